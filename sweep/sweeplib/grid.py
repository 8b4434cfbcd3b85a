"""The grid file and its expansion into manifest lines, with the check of a
setting's words against what voxelbreed or the 2D driver reads."""

import math
import re
import shlex
import sys

from .common import INT_RE, SweepError, number_of_kind
from .manifest import (FIELDS_2D, FIELDS_3D, MAX_GRID_BYTES, MAX_RUNS, MODES_3D, OTHER_2D,
                       PARAMETERS_2D, SEED_MAX, SEED_MIN, format_line)


# voxelbreed's options as its scan reads them: a word that begins with '-'
# names the option by its second character alone ("-oX" is -o), a value
# letter takes the next word whatever it is, and a word that is no option is
# skipped. The grid is checked by the same rule, so that no spelling of an
# option the runner sets slips through, and every word of a setting does what
# it says: an option voxelbreed knows, with a value of the kind it reads.
OWNED_3D = {"s": "the run seed", "i": "the projections file", "o": "the result file",
            "l": "the log", "j": "the thread count",
            "q": "the standard output the sweep reads"}
FLAGS_3D = {"t"}
VALUES_3D = {"p": "integer", "e": "integer", "m": "integer", "1": "real", "2": "real",
             "3": "real", "4": "real", "b": "whole", "c": "whole", "k": "whole"}
# Long options: those that would set what the runner sets, ask for help or
# silence the standard output the runner reads are refused like -s and -?.
OWNED_LONG_3D = {"seed": "the run seed", "input": "the projections file",
                 "output": "the result file", "log": "the log", "threads": "the thread count",
                 "checkpoint": "the run's checkpoint", "resume": "the run's checkpoint",
                 "checkpoint-every": "the checkpoint's interval (sweep --checkpoint-every)",
                 "help": "the help text, not a run", "quiet": "the standard output the sweep reads"}
FLAGS_LONG_3D = {"tuned", "progress"}
VALUES_LONG_3D = {"budget": "whole", "cap": "whole", "islands": "whole", "time": "real"}


def check_3d_options(words, where):
    """Refuses what voxelbreed would not read as the grid says."""
    known_long = sorted(FLAGS_LONG_3D | set(VALUES_LONG_3D))
    i = 0
    while i < len(words):
        word = words[i]
        if word.startswith("--"):
            name, eq, value = word[2:].partition("=")
            if name in OWNED_LONG_3D:
                raise SweepError(f"{where}: option {word} sets {OWNED_LONG_3D[name]}, which "
                                 "the sweep sets for every run")
            if name in FLAGS_LONG_3D:
                if eq:
                    raise SweepError(f"{where}: option --{name} takes no value")
                i += 1
                continue
            if name not in VALUES_LONG_3D:
                raise SweepError(f"{where}: unknown long option '{word}'; voxelbreed's long "
                                 f"options in a grid: {', '.join('--' + n for n in known_long)}")
            if not eq:
                if i + 1 == len(words):
                    raise SweepError(f"{where}: option {word} needs a value")
                value = words[i + 1]
                i += 1
            if not number_of_kind(value, VALUES_LONG_3D[name]):
                raise SweepError(f"{where}: --{name} '{value}' is not "
                                 f"{'a number' if VALUES_LONG_3D[name] == 'real' else 'a whole number'}")
            i += 1
            continue
        if not word.startswith("-") or word == "-":
            raise SweepError(f"{where}: '{word}' is no option nor an option's value "
                             "(voxelbreed would skip it)")
        letter = word[1]
        if letter in OWNED_3D:
            what = word if word == "-" + letter else f"{word} (read as -{letter})"
            if letter == "q":
                raise SweepError(f"{where}: option {what} would silence {OWNED_3D[letter]}")
            raise SweepError(f"{where}: option {what} is set by the sweep for every run")
        if letter in FLAGS_3D:
            i += 1
            continue
        if letter not in VALUES_3D:
            what = "asks for the help text, not a run" if letter in "?h" else \
                "is an option voxelbreed does not know"
            raise SweepError(f"{where}: '{word}' {what}; voxelbreed's options in a grid: "
                             f"-{' -'.join(sorted(FLAGS_3D | set(VALUES_3D)))}")
        if i + 1 == len(words):
            raise SweepError(f"{where}: option {word} needs a value")
        value, kind = words[i + 1], VALUES_3D[letter]
        if not number_of_kind(value, kind):
            raise SweepError(f"{where}: -{letter} '{value}' is not "
                             f"{'a number' if kind == 'real' else 'a whole number'}")
        i += 2


def check_2d_settings(words, where):
    """Every 2D setting NAME=VALUE, its value one number of the kind the driver
    reads there (parameters.t: max_iter an integer, the others reals), a plan
    of C:R pairs or a projector."""
    known = {name for name, _ in PARAMETERS_2D} | OTHER_2D
    for word in words:
        name, sep, value = word.partition("=")
        if not sep or name not in known:
            raise SweepError(f"{where}: 2D settings are NAME=VALUE with NAME one of "
                             f"{', '.join(sorted(known))}; got '{word}'")
        if name == "plan":
            if not re.fullmatch(r"\d+:\d+(,\d+:\d+)*", value) or \
                    any(int(n) < 1 or int(n) >= 2**31 for n in re.split("[:,]", value)):
                raise SweepError(f"{where}: plan '{value}' is not C:R,C:R... "
                                 "(circle counts and repetitions, whole numbers from 1)")
        elif name == "projector":
            if value.lower() not in ("exact", "fast"):
                raise SweepError(f"{where}: projector '{value}' is not exact or fast")
        else:
            kind = "integer" if name == "max_iter" else "real"
            if not number_of_kind(value, kind):
                raise SweepError(f"{where}: {name} '{value}' is not "
                                 f"{'a whole number' if kind == 'integer' else 'a number'}")


def check_options(program, words, where):
    if program == "3d":
        check_3d_options(words, where)
    else:
        check_2d_settings(words, where)


def read_text_bounded(path, limit, what):
    """The text of a file of at most LIMIT bytes, as UTF-8."""
    try:
        with open(path, "rb") as f:
            data = f.read(limit + 1)
    except OSError as e:
        raise SweepError(f"cannot read '{path}': {e.strerror}")
    if len(data) > limit:
        raise SweepError(f"{what} '{path}' is larger than {limit} bytes")
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError as e:
        line = data[:e.start].count(b"\n") + 1
        raise SweepError(f"{path}:{line}: not UTF-8 text")


def read_grid(path):
    """The grid's keys; `setting` and `sweep` lines are kept in their order."""
    text = read_text_bounded(path, MAX_GRID_BYTES, "grid file")
    grid = {"settings": [], "sweeps": []}
    single = {"program", "size", "mode", "circles", "views", "noise", "case_seeds",
              "run_seeds", "fixed"}
    for number, raw in enumerate(text.splitlines(), 1):
        where = f"{path}:{number}"
        try:
            words = shlex.split(raw, comments=True)
        except ValueError as e:
            raise SweepError(f"{where}: {e} (an unclosed quote?)")
        if not words:
            continue
        key, values = words[0], words[1:]
        if key == "setting":
            if len(values) < 1:
                raise SweepError(f"{where}: setting NAME OPTIONS...")
            grid["settings"].append((values[0], values[1:], where))
        elif key == "sweep":
            if len(values) < 2:
                raise SweepError(f"{where}: sweep OPTION VALUE...")
            grid["sweeps"].append((values[0], values[1:], where))
        elif key in single:
            if key in grid:
                raise SweepError(f"{where}: '{key}' given twice")
            if not values and key != "fixed":
                raise SweepError(f"{where}: '{key}' has no values")
            grid[key] = (values, where)
        else:
            raise SweepError(f"{where}: unknown key '{key}'")
    return grid


def grid_settings(grid, program):
    """(name, option words) for every setting: named ones, then the product of
    the sweep lines; one setting 'default' when there is neither."""
    settings = []
    for name, words, where in grid["settings"]:
        if any(ord(c) < 32 or c == "\x7f" for c in name):
            raise SweepError(f"{where}: setting name {name!r} holds a control character")
        check_options(program, words, where)
        settings.append((name, words))
    combos = [[]]
    for option, values, where in grid["sweeps"]:
        if program == "3d":
            choices = [[option, v] for v in values]
        else:
            choices = [[f"{option}={v}"] for v in values]
        for words in choices:
            check_options(program, words, where)
        if len(combos) * len(choices) > MAX_RUNS:
            raise SweepError(f"{where}: more than {MAX_RUNS} settings")
        combos = [c + w for c in combos for w in choices]
    if grid["sweeps"]:
        settings.extend((" ".join(c), c) for c in combos)
    if not settings:
        settings.append(("default", []))
    names = [name for name, _ in settings]
    if len(set(names)) != len(names):
        raise SweepError("two settings have the same name")
    return settings


def integer_ranges(words, what):
    """Integers, with A..B for an inclusive range, as ranges (nothing expanded)."""
    ranges = []
    for word in words:
        m = re.fullmatch(r"([+-]?\d+)\.\.([+-]?\d+)", word)
        if m:
            a, b = int(m.group(1)), int(m.group(2))
            ranges.append(range(a, b + 1) if a <= b else range(a, b - 1, -1))
        elif INT_RE.fullmatch(word):
            ranges.append(range(int(word), int(word) + 1))
        else:
            raise SweepError(f"{what}: '{word}' is not a whole number")
    return ranges


def key_values(grid, path, key, default=None):
    """The values of KEY in the grid; DEFAULT when it is not there, which
    None refuses."""
    if key not in grid:
        if default is None:
            raise SweepError(f"{path}: '{key}' is missing")
        return default
    return grid[key][0]


def counted_ranges(grid, path, key, default=None):
    """KEY's integers as ranges, and how many they are."""
    ranges = integer_ranges(key_values(grid, path, key, default), key)
    return ranges, sum(len(r) for r in ranges)


def size_and_seed_axes(grid, path, program):
    """The sizes, case seeds and run seeds, checked, as ranges; and their counts."""
    sizes, count = counted_ranges(grid, path, "size")
    counts = [count]
    smallest = 10 if program == "3d" else 1
    for r in sizes:
        if len(r) and min(r) < smallest:
            raise SweepError(f"{path}: size {min(r)}: sizes start at {smallest}"
                             + (" (spherecast and voxelbreed need N >= 10)"
                                if program == "3d" else ""))
    case_ranges, count = counted_ranges(grid, path, "case_seeds")
    counts.append(count)
    run_ranges, count = counted_ranges(grid, path, "run_seeds")
    counts.append(count)
    for r in case_ranges + run_ranges:
        for seed in (r[0], r[-1]):
            if not SEED_MIN <= seed <= SEED_MAX:
                raise SweepError(f"{path}: seed {seed} is outside {SEED_MIN} ... {SEED_MAX}")
    return {"size": sizes, "case_seeds": case_ranges, "run_seeds": run_ranges}, counts


def case_axes_3d(grid, path):
    """The modes, checked; and their count."""
    for key in ("circles", "views", "noise"):
        if key in grid:
            raise SweepError(f"{path}: '{key}' is a 2D key")
    modes = key_values(grid, path, "mode", ["z"])
    for mode in modes:
        if mode not in MODES_3D:
            raise SweepError(f"{path}: mode must be z or three-axis, not '{mode}'")
    return {"mode": modes}, [len(modes)]


def case_axes_2d(grid, path):
    """The circle counts and view counts as ranges and the noise levels,
    checked; and their counts."""
    if "mode" in grid:
        raise SweepError(f"{path}: 'mode' is a 3D key")
    circle_ranges, circles = counted_ranges(grid, path, "circles")
    view_ranges, views = counted_ranges(grid, path, "views", ["4"])
    for r in view_ranges:
        if len(r) and min(r) < 2:
            raise SweepError(f"{path}: views {min(r)}: the 2D programs need at least 2")
    for r in circle_ranges:
        if len(r) and min(r) < 1:
            raise SweepError(f"{path}: circles {min(r)}: counts start at 1")
    noise = key_values(grid, path, "noise", [""])
    for z in noise:
        if z != "" and not number_of_kind(z, "real"):
            raise SweepError(f"{path}: noise '{z}' is not a number")
    return {"circles": circle_ranges, "views": view_ranges, "noise": noise}, \
        [circles, views, len(noise)]


def check_run_count(grid, path, counts):
    """Refuses a grid of more than MAX_RUNS runs: the product of the case
    axes' COUNTS and the number of settings, before any is expanded."""
    settings_count = len(grid["settings"]) + (math.prod(len(v) for _, v, _ in grid["sweeps"])
                                              if grid["sweeps"] else 0)
    total = math.prod(counts + [max(settings_count, 1)])
    if total > MAX_RUNS:
        raise SweepError(f"{path}: {total} runs; a grid makes at most {MAX_RUNS}")


def expanded(ranges):
    return [n for r in ranges for n in r]


def grid_cases(program, axes):
    """The cases, one at a time, as a manifest line's case fields."""
    sizes, case_seeds = expanded(axes["size"]), expanded(axes["case_seeds"])
    if program == "3d":
        return ({"size": n, "mode": m, "case_seed": s}
                for n in sizes for m in axes["mode"] for s in case_seeds)
    circles, views = expanded(axes["circles"]), expanded(axes["views"])
    return ({"size": n, "circles": c, "views": v, "noise": z, "case_seed": s}
            for n in sizes for c in circles for v in views for z in axes["noise"]
            for s in case_seeds)


def expand_grid(path):
    """The manifest lines of a grid, one at a time: for each case, each run
    seed, each setting. Everything is checked, and the count bounded, before
    the first line."""
    grid = read_grid(path)
    program = " ".join(key_values(grid, path, "program"))
    if program not in ("3d", "2d"):
        raise SweepError(f"{path}: program must be 3d or 2d")
    # The runs: sizes x (modes | circles x views x noise) x case seeds x run
    # seeds x settings, each factor counted from its ranges.
    axes, counts = size_and_seed_axes(grid, path, program)
    cases, case_counts = (case_axes_3d if program == "3d" else case_axes_2d)(grid, path)
    axes.update(cases)
    check_run_count(grid, path, counts + case_counts)
    fixed = key_values(grid, path, "fixed", [])
    check_options(program, fixed, f"{path}: fixed")
    settings = grid_settings(grid, program)
    run_seeds = expanded(axes["run_seeds"])
    shared = sorted(set(expanded(axes["case_seeds"])) & set(run_seeds))
    if shared:
        raise SweepError(f"{path}: seeds {' '.join(map(str, shared))} are both case and "
                         "run seeds; keep them distinct")
    order = FIELDS_3D if program == "3d" else FIELDS_2D
    for case in grid_cases(program, axes):
        for run_seed in run_seeds:
            for name, words in settings:
                fields = {"program": program, **case, "setting": name,
                          "options": shlex.join(fixed + words), "run_seed": run_seed}
                yield format_line({k: fields[k] for k in order})


def cmd_grid(args):
    lines = expand_grid(args.gridfile)
    # The first line is asked for before anything is printed, so a refused
    # grid prints nothing.
    first = next(lines, None)
    if first is None:
        return 0
    out = sys.stdout
    out.write(first + "\n")
    for line in lines:
        out.write(line + "\n")
    return 0
