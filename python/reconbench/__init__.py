"""The reconstruction bench on numpy arrays.

3D: spheres are an (k, 4) integer array of x, y, z, r; projections are an
int32 array of shape (3, n, n) in the projections files' layout (block 0
along z at [0, x, y]; with axes "zyx" block 1 along y at [1, x, z] and
block 2 along x at [2, y, z]); a voxel volume is an (n, n, n) bool array
indexed [x, y, z].

2D: a pipe configuration is a Pipe (circles: (k, 3) floats of x, y, r, the
wall first, then the bore, then the inclusions; and the attenuation of the
wall and of the inclusions); projections are one row of pic_size bins per
angle.

The 3D model keeps its state per thread, so 3D calls of several Python
threads run at once, each with the GIL released and each as it would alone.
The 2D side keeps its picture size process-wide: its cases, reconstructions
and scores run one after the other.
"""

from dataclasses import dataclass, field
import math
import os

import numpy as np

from . import _core

__all__ = [
    "voxelise", "project", "read_projections", "project_volume", "fitness", "make_case", "reconstruct",
    "Reconstruction", "LOG_DTYPE", "Pipe", "project_pipe", "score2d", "score3d",
    "make_pipe_case", "reconstruct_pipe", "PipeReconstruction", "PIPE_LOG_DTYPE",
]

# The columns of voxelbreed's convergence log (-l).
LOG_DTYPE = np.dtype([
    ("iteration", np.int32), ("evaluations", np.int64), ("best", np.int32),
    ("mean", np.float64), ("worst", np.int32), ("spheres_best", np.int32),
    ("spheres_best_pruned", np.int32), ("spheres_mean", np.float64), ("seconds", np.float64),
])


def voxelise(spheres, n):
    """The (n, n, n) bool volume of the spheres, drawn as the programs draw them."""
    return _core.voxelise(spheres, int(n))


def project(spheres, n, axes="z"):
    """The int32 (3, n, n) projections of the spheres: axes "z" or "zyx"."""
    return _core.project(spheres, int(n), axes)


def project_volume(volume, axes="z"):
    """The int32 (3, n, n) projections of an (n, n, n) volume of zeros and ones."""
    return _core.project_volume(volume, axes)


def fitness(spheres, projections, axes=None):
    """voxelbreed's fitness of the spheres: the sum of absolute projection
    differences. axes None: "z" when the three blocks are equal, else "zyx"."""
    return _core.fitness(spheres, projections, axes)


def make_case(seed, n=50, axes="z", noise=None, noise_seed=None):
    """spherecast's case for -s seed -p n -a 1|3 [--noise MODEL
    [--noise-seed K]]: (spheres, projections). noise "gaussian:SIGMA" or
    "poisson:I0[:MU]" makes the projections noisy as spherecast's projections
    file is; project(spheres, n, axes) gives the noise-free ones."""
    if axes not in ("z", "zyx"):
        raise ValueError(f'axes must be "z" or "zyx", not {axes!r}')
    if noise is not None and not isinstance(noise, str):
        raise TypeError(f"noise must be a text such as 'gaussian:2', not {type(noise).__name__}")
    if noise_seed is not None:
        noise_seed = _seed(noise_seed)
    return _core.make_case(_seed(seed), int(n), axes, noise, noise_seed)


def read_projections(path):
    """A projections file (text, .npy or TIFF) as voxelbreed reads it:
    (projections, axes). OSError when it cannot be opened or read,
    ValueError when voxelbreed would refuse what it holds."""
    return _core.read_projections(os.fspath(path))


@dataclass
class Reconstruction:
    """What reconstruct returns. stop_reason: "done" (iterations, epsilon or
    budget reached), "callback", "time" or "interrupt" (Ctrl-C)."""
    spheres: np.ndarray
    fitness: int
    log: object  # structured array of LOG_DTYPE, or a pandas DataFrame
    iterations: int
    evaluations: int
    stop_reason: str
    interrupted: bool
    output: str = field(repr=False)  # what voxelbreed would print on standard output
    warnings: list = field(default_factory=list)  # its lines on standard error


# reconstruct's options: voxelbreed's option letters beside them.
_OPTIONS = {
    "population": "-p", "epsilon": "-e", "iterations": "-m", "crossover": "-1",
    "mutate_count": "-2", "mutate_move": "-3", "mutate_resize": "-4", "cap": "-c",
    "islands": "-k",
}


def reconstruct(projections, seed, tuned=True, budget=None, time_limit=None, threads=0,
                callback=None, axes=None, checkpoint=None, resume=None, checkpoint_every=300.0,
                **options):
    """voxelbreed's search in this process, with voxelbreed -s seed [-t] and
    the options population, epsilon, iterations, crossover, mutate_count,
    mutate_move, mutate_resize, cap and islands (-p -e -m -1 -2 -3 -4 -c -k).

    budget: fitness evaluations (-b); time_limit: seconds from the initial
    population (as --time counts them), the run stops after the iteration
    that reaches it; threads: scoring threads (-j, 0: every CPU). callback(row) gets each log row (a record of LOG_DTYPE) as
    it is made; a true return value stops the run there, which then ends
    as a normal one does. Ctrl-C does the same, as SIGINT does to
    voxelbreed, and the result says interrupted (in the main thread; a run
    in another thread stops by its callback).

    checkpoint: a file that keeps the run's state as voxelbreed
    --checkpoint FILE keeps it (after the initial population, every
    checkpoint_every seconds and at the end); resume: a checkpoint to go on
    from, as voxelbreed --resume FILE. The two programs' checkpoints are
    one format: either resumes the other's, with the same options."""
    unknown = sorted(set(options) - set(_OPTIONS))
    if unknown:
        raise TypeError(f"reconstruct() got unknown options {unknown}; known: {sorted(_OPTIONS)}")
    o = _core.SearchOptions()
    o.population = _whole(options.get("population", 0), "population")
    o.epsilon = _whole(options.get("epsilon", 0), "epsilon")
    o.iterations = _whole(options.get("iterations", 0), "iterations")
    o.crossover = _real(options.get("crossover", 0), "crossover")
    o.count = _real(options.get("mutate_count", 0), "mutate_count")
    o.move = _real(options.get("mutate_move", 0), "mutate_move")
    o.resize = _real(options.get("mutate_resize", 0), "mutate_resize")
    o.cap = _whole(options.get("cap", 0), "cap")
    o.islands = _whole(options.get("islands", 0), "islands")
    row_callback = _row_callback(callback, LOG_DTYPE)
    limit = _time_limit(time_limit)
    b = 0 if budget is None else _whole(budget, "budget")
    if budget is not None and b <= 0:
        raise ValueError(f"budget must be positive, not {budget}")
    o.checkpoint = "" if checkpoint is None else os.fspath(checkpoint)
    o.resume = "" if resume is None else os.fspath(resume)
    o.checkpoint_every = _real(checkpoint_every, "checkpoint_every")
    if not o.checkpoint_every > 0:
        raise ValueError(f"checkpoint_every must be positive, not {checkpoint_every}")
    r = _core.reconstruct(projections, _seed(seed), bool(tuned), b, limit,
                          _whole(threads, "threads"), row_callback, axes, o)
    r["log"] = _log_table(r["log"])
    return Reconstruction(**r)


def _log_table(rows, dtype=LOG_DTYPE):
    table = np.array(rows, dtype=dtype)
    try:
        import pandas
    except ImportError:
        return table
    return pandas.DataFrame(table)


@dataclass
class Pipe:
    """A 2D pipe configuration: circles (k, 3) of x, y, r (wall, bore,
    inclusions) and the attenuation of the wall ring and of the inclusions."""
    circles: np.ndarray
    lac_cyl: float = 1.0
    lac_circ: float = 1.0


def project_pipe(configuration, angles, pic_size, exact=True):
    """The (len(angles), pic_size) parallel-beam projections of a Pipe at
    angles in degrees: exact angle by angle, as sinoforge's generator makes
    a case; exact=False with its reconstruction's fast projector."""
    if not isinstance(configuration, Pipe):
        raise TypeError("configuration must be a reconbench.Pipe")
    return _core.project_pipe(configuration.circles, float(configuration.lac_cyl),
                              float(configuration.lac_circ), angles, int(pic_size), bool(exact))


# The angles of a missing init.t.
_DEFAULT_ANGLES = (0.0, 45.0, 90.0, 135.0)


def make_pipe_case(seed, circles=6, angles=None, pic_size=100, noise_perc=15.0,
                   lac_cyl=1.0, lac_circ=1.0, min_radius=5.0, configuration=None, noise=None,
                   noise_seed=None):
    """The generator's case for sinoforge -r -c circles -s seed [-m min_radius]
    with an init.t of these angles, PIC_SIZE, NOISE_PERC (None: no such
    line) and coefficients: (Pipe, projections), projections one row of
    pic_size bins per angle, as proj.txt holds them. The defaults are those
    of a missing init.t (angles None: 0, 45, 90 and 135 degrees).
    configuration: a Pipe of one's own instead of a random one (--circles),
    which must be valid. noise "gaussian:SIGMA" or
    "poisson:I0[:MU]" (--noise, --noise-seed) is added after NOISE_PERC's."""
    user = None
    if configuration is not None:
        if not isinstance(configuration, Pipe):
            raise TypeError("configuration must be a reconbench.Pipe")
        user = configuration.circles
    if noise is not None and not isinstance(noise, str):
        raise TypeError(f"noise must be a text such as 'gaussian:2', not {type(noise).__name__}")
    perc = None if noise_perc is None else _real(noise_perc, "noise_perc")
    if angles is None:
        angles = np.array(_DEFAULT_ANGLES)
    circles_, views, _clean = _core.make_pipe_case(
        _seed(seed), _whole32(circles, "circles"), user, angles,
        _whole32(pic_size, "pic_size"), perc,
        _real(lac_cyl, "lac_cyl"), _real(lac_circ, "lac_circ"), _real(min_radius, "min_radius"),
        noise, None if noise_seed is None else _seed(noise_seed))
    return Pipe(circles_, float(lac_cyl), float(lac_circ)), views


# The columns of sinoforge's convergence log (out/log.csv).
PIPE_LOG_DTYPE = np.dtype([
    ("generation", np.int32), ("evaluations", np.int64), ("best", np.float64),
    ("mean", np.float64), ("worst", np.float64), ("inclusions_best", np.int32),
    ("seconds", np.float64),
])


@dataclass
class PipeReconstruction:
    """What reconstruct_pipe returns: the best configuration, its value
    (sinoforge's "best value"), the log (PIPE_LOG_DTYPE, or a pandas
    DataFrame), the generations run, the evaluations, stop_reason ("done",
    "callback", "time", "interrupt"), interrupted, output (what sinoforge
    prints on standard output but its timing report) and warnings."""
    configuration: Pipe
    fitness: float
    log: object
    generations: int
    evaluations: int
    stop_reason: str
    interrupted: bool
    output: str = field(repr=False)
    warnings: list = field(default_factory=list)


def reconstruct_pipe(measured, angles, seed, tuned=False, exact=False, lac_cyl=1.0, lac_circ=1.0,
                     plan=((3, 100), (4, 100)), penalty=None, max_iter=1000, target=0.0,
                     p_cross=0.25, p_count=0.01, p_move=0.01, p_size=0.01, proj_weight=0.0025,
                     penalty_weight=0.2, generation=None, time_limit=None, callback=None):
    """sinoforge's reconstruction in this process: measured holds one row of
    pic_size bins per angle (toReconstruct_filter_o.t), angles, exact
    (PROJECTOR = EXACT) and the coefficients are its init.t; plan pairs of
    (circles, repetitions) are conf.txt, penalty penalty.t, and max_iter ...
    penalty_weight, seed and tuned the ten values of parameters.t.
    generation: what out/init.t gives the starting population, a dict of
    angles, pic_size and noise_perc (None: a missing out/init.t, four views
    with 15 % noise in a picture of 100). The starting population is drawn
    and rounded as sinoforge's, in an empty out/. callback(row) gets every
    log row (PIPE_LOG_DTYPE); a true value stops the run, as Ctrl-C does."""
    o = _core.PipeOptions()
    pairs = [tuple(p) for p in plan]
    if any(len(p) != 2 for p in pairs):
        raise ValueError("plan must be pairs of (circles, repetitions)")
    o.circle_counts = [_whole32(c, "plan circles") for c, _ in pairs]
    o.repetitions = [_whole32(r, "plan repetitions") for _, r in pairs]
    o.penalty = penalty
    o.max_iter = _whole32(max_iter, "max_iter")
    o.target = _real(target, "target")
    o.p_cross = _real(p_cross, "p_cross")
    o.p_count = _real(p_count, "p_count")
    o.p_move = _real(p_move, "p_move")
    o.p_size = _real(p_size, "p_size")
    o.proj_weight = _real(proj_weight, "proj_weight")
    o.penalty_weight = _real(penalty_weight, "penalty_weight")
    o.tuned = bool(tuned)
    o.exact = bool(exact)
    o.lac_cyl = _real(lac_cyl, "lac_cyl")
    o.lac_circ = _real(lac_circ, "lac_circ")
    if generation is not None:
        unknown = sorted(set(generation) - {"angles", "pic_size", "noise_perc"})
        if unknown:
            raise TypeError(f"generation got unknown keys {unknown}")
        o.generation_angles = generation.get("angles", np.array(_DEFAULT_ANGLES))
        o.generation_pic_size = _whole32(generation.get("pic_size", 100), "generation pic_size")
        noise_perc = generation.get("noise_perc")
        o.generation_noise = None if noise_perc is None else _real(noise_perc, "noise_perc")
    row_callback = _row_callback(callback, PIPE_LOG_DTYPE)
    limit = _time_limit(time_limit)
    r = _core.reconstruct_pipe(measured, angles, _seed(seed), limit, row_callback, o)
    configuration = Pipe(r.pop("circles"), r.pop("lac_cyl"), r.pop("lac_circ"))
    r["log"] = _log_table(r["log"], PIPE_LOG_DTYPE)
    return PipeReconstruction(configuration=configuration, **r)


def score2d(truth, result, measured, angles, pic_size, penalty=None, proj_weight=None,
            penalty_weight=None):
    """truthscore 2d's scores of the Pipe result against the Pipe truth, as a
    dict with its keys: measured holds one row of pic_size bins per angle;
    both are scored with the truth's coefficients; penalty (the penalty
    table) and the weights default to the reconstruction's."""
    for name, pipe in (("truth", truth), ("result", result)):
        if not isinstance(pipe, Pipe):
            raise TypeError(f"{name} must be a reconbench.Pipe")
    extra = {}
    if proj_weight is not None:
        extra["proj_weight"] = _real(proj_weight, "proj_weight")
    if penalty_weight is not None:
        extra["penalty_weight"] = _real(penalty_weight, "penalty_weight")
    pairs = _core.score2d(truth.circles, float(truth.lac_cyl), float(truth.lac_circ),
                          result.circles, measured, angles, int(pic_size), penalty, **extra)
    return {key: _value(text) for key, text in pairs}


def score3d(truth, result, projections, axes=None):
    """truthscore's 3D scores of result against truth, as a dict with its keys."""
    return {key: _value(text) for key, text in _core.score3d(truth, result, projections, axes)}


def _value(text):
    try:
        return int(text)
    except ValueError:
        pass
    try:
        return float(text)
    except ValueError:
        return text


def _seed(seed):
    """A seed as the programs take it: a whole number from -2^31 to 2^32 - 1,
    taken modulo 2^32."""
    if isinstance(seed, bool) or not isinstance(seed, (int, np.integer)):
        raise TypeError(f"seed must be a whole number, not {type(seed).__name__}")
    seed = int(seed)
    if not -2**31 <= seed < 2**32:
        raise ValueError(f"seed {seed} is outside -2147483648 ... 4294967295")
    return seed % 2**32


def _row_callback(callback, dtype):
    """The callback as the run calls it, with a row's values: it gets them
    as one record of dtype. None stays None."""
    if callback is None:
        return None
    if not callable(callback):
        raise TypeError("callback must be callable")
    return lambda values: callback(np.array([values], dtype=dtype)[0])


def _time_limit(value):
    """Seconds, more than 0; None: no limit (0 for the run)."""
    if value is None:
        return 0.0
    limit = _real(value, "time_limit")
    if limit <= 0:
        raise ValueError(f"time_limit must be positive, not {value}")
    return limit


def _whole(value, name):
    if isinstance(value, bool) or not isinstance(value, (int, np.integer)):
        raise TypeError(f"{name} must be a whole number, not {type(value).__name__}")
    value = int(value)
    if not -2**63 <= value < 2**63:
        raise ValueError(f"{name} {value} is too large")
    return value


def _whole32(value, name):
    value = _whole(value, name)
    if not -2**31 <= value < 2**31:
        raise ValueError(f"{name} {value} is outside -2147483648 ... 2147483647")
    return value


def _real(value, name):
    if isinstance(value, bool) or not isinstance(value, (int, float, np.integer, np.floating)):
        raise TypeError(f"{name} must be a number, not {type(value).__name__}")
    value = float(value)
    if not math.isfinite(value):
        raise ValueError(f"{name} must be finite, not {value}")
    return value
