"""The stages of one 3D or 2D run: the case, the reconstruction and the scores,
and the reading of what the programs print and write."""

import csv
import os
import re
import shlex
import shutil
import struct
import time
import zlib

from .common import SweepError
from .manifest import MODES_3D, OTHER_2D, PARAMETERS_2D
from .grid import check_3d_options
from .run import CHECKPOINT_FILE, RunFailed, checkpoint_options, find_program


def count_values(path):
    with open(path) as f:
        return f.read().split()


def check_three_axis(path, size):
    """spherecast -a 3 writes N, the 3 N^2 values of the three views, then the
    trailer "axes zyx 1". The message says what the file holds instead."""
    values = count_values(path)
    name = os.path.basename(path)
    if not values or values[0] != str(size):
        found = f"N = {values[0]!r}" if values else "nothing"
        raise RunFailed("case", -1, f"{name} starts with {found}, not the run's size {size}")
    trailer = values[-3:] == ["axes", "zyx", "1"]
    body = len(values) - 1 - (3 if trailer else 0)
    if trailer and body == 3 * size * size:
        return
    raise RunFailed("case", -1, f"{name} holds {body} values after N and "
                    f"{'the' if trailer else 'no'} trailer 'axes zyx 1'; a three-axis case "
                    f"holds 3 N^2 = {3 * size * size} values and the trailer")


def read_3d_output(path):
    """Best fitness and iteration count from voxelbreed's standard output."""
    best, iterations = None, 0
    with open(path, errors="replace") as f:
        for line in f:
            m = re.match(r"iteration: (\d+) - best fitness: (\S+) ", line)
            if m:
                iterations, best = int(m.group(1)), m.group(2)
            elif best is None:
                m = re.match(r"best fitness: (\S+)", line)
                if m:
                    best = m.group(1)
    return best, iterations


def read_2d_output(path):
    """Best value and generation count from the 2D driver's standard output."""
    best, iterations = None, None
    with open(path, errors="replace") as f:
        lines = f.read().splitlines()
    for i, line in enumerate(lines):
        m = re.fullmatch(r"best value: (\S+)", line)
        if m and i + 1 < len(lines):
            n = re.fullmatch(r"iter: (\d+)", lines[i + 1])
            if n:
                best, iterations = m.group(1), int(n.group(1))
    return best, iterations


def last_log_row(path, program):
    """The last row of a run's CSV log as a dict. Both reconstructions write
    their log as they go, row by row, so a run that ended well has at least
    one row."""
    name = os.path.basename(path)
    try:
        with open(path, newline="") as f:
            rows = list(csv.DictReader(f))
    except OSError as e:
        raise RunFailed("reconstruct", 0, f"{program} left no log '{name}': {e.strerror}")
    if not rows or not rows[-1].get("evaluations"):
        raise RunFailed("reconstruct", 0, f"{program}'s log '{name}' holds no rows")
    return rows[-1]


def parse_scores(text):
    """truthscore's key=value line."""
    scores = {}
    for word in text.split():
        key, sep, value = word.partition("=")
        if not sep or not key:
            raise ValueError(f"'{word}' is not key=value")
        scores[key] = value
    if not scores:
        raise ValueError("no scores printed")
    return scores


def png_bytes(width, height, rows):
    """An 8-bit grey PNG from rows of bytes."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    raw = b"".join(b"\0" + bytes(r) for r in rows)
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def pgm_to_png(pgm_path, png_path):
    """The driver's raw PGM (P5, maxval 255) as a PNG a browser shows."""
    with open(pgm_path, "rb") as f:
        data = f.read()
    m = re.match(rb"P5\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
    if not m or int(m.group(3)) != 255:
        raise ValueError(f"'{pgm_path}' is not a P5 PGM of maxval 255")
    w, h = int(m.group(1)), int(m.group(2))
    pixels = data[m.end():m.end() + w * h]
    if len(pixels) != w * h:
        raise ValueError(f"'{pgm_path}' is short")
    with open(png_path, "wb") as f:
        f.write(png_bytes(w, h, [pixels[y * w:(y + 1) * w] for y in range(h)]))


def score(run, mode, files, fields):
    """truthscore's scores into fields (score_KEY), and its pictures into
    pictures/ (MODE_truth.png, ...). Without a truthscore the run stays
    unscored, and the record says so."""
    path = find_program("truthscore", run.bin_dir)
    if path is None:
        fields["scored"] = "no truthscore"
        return
    os.makedirs(os.path.join(run.folder, "pictures"), exist_ok=True)
    out = run.call("score", [path, mode] + files + ["--png", os.path.join("pictures", mode)])
    try:
        with open(out) as f:
            scores = parse_scores(f.read())
    except ValueError as e:
        raise RunFailed("score", 0, f"truthscore printed no key=value line: {e}")
    fields["scored"] = "yes"
    for key, value in scores.items():
        fields["score_" + key] = value


def threads_wanted(args):
    for value in (args.threads, os.environ.get("SWEEP_THREADS"),
                  os.environ.get("SLURM_CPUS_PER_TASK")):
        if value not in (None, ""):
            try:
                n = int(value)
            except ValueError:
                raise SweepError(f"thread count '{value}' is not a whole number")
            if n < 1:
                raise SweepError(f"thread count {n} is below 1")
            return n
    return 1


def run_3d(run, entry, threads, fields):
    size = int(entry["size"])
    options = shlex.split(entry["options"])
    try:
        check_3d_options(options, "options")
    except SweepError as e:
        raise RunFailed("options", -1, str(e).removeprefix("options: "))
    # 1. The case: the truth and its projections (kept from before when the
    # run is resumed).
    if not run.resume:
        spherecast = run.program("spherecast", "case")
        argv = [spherecast, "-s", entry["case_seed"], "-p", str(size),
                "-o", "projections.txt", "-c", "truth_conf.txt"]
        if entry["mode"] != "z":
            argv += ["-a", MODES_3D[entry["mode"]]]
        run.call("case", argv)
        if entry["mode"] != "z":
            check_three_axis(os.path.join(run.folder, "projections.txt"), size)
    # 2. The reconstruction, with its log, and its checkpoint when it keeps one.
    voxelbreed = run.program("voxelbreed", "reconstruct")
    argv = [voxelbreed, "-s", entry["run_seed"], "-i", "projections.txt",
            "-o", "result_conf.txt", "-l", "log.csv", "-j", str(threads)] + options
    if run.checkpoints:
        argv += checkpoint_options(run, CHECKPOINT_FILE)
    start = time.monotonic()
    out = run.call("reconstruct", argv, checkpointing=run.checkpoints)
    fields["recon_seconds"] = f"{time.monotonic() - start:.3f}"
    fields["threads"] = threads
    best, iterations = read_3d_output(out)
    if best is None:
        raise RunFailed("reconstruct", 0, "voxelbreed printed no best fitness")
    fields["best"], fields["iterations"] = best, iterations
    row = last_log_row(os.path.join(run.folder, "log.csv"), "voxelbreed")
    fields["evaluations"], fields["log"] = row["evaluations"], "log.csv"
    # 3. Scores and pictures.
    score(run, "3d", ["truth_conf.txt", "result_conf.txt", "projections.txt"], fields)


def write_2d_case(folder, entry):
    """init.t of the case: picture size, views spread evenly over 180 degrees,
    and noise only when the grid asks for it."""
    views = int(entry["views"])
    if views < 2:
        raise RunFailed("case", -1, f"views {views}: the 2D programs need at least 2")
    lines = [f"PIC_SIZE = {entry['size']}", f"PROJ_NUM = {views}"]
    lines += [f"PROJ_ANGLE = {180 * k / views:g}" for k in range(views)]
    if entry["noise"] != "":
        lines.append(f"NOISE_PERC = {entry['noise']}")
    return "\n".join(lines) + "\n"


def settings_2d(entry):
    """parameters.t (the run seed ninth), conf.txt (or None) and init.t lines
    for the reconstruction."""
    values = dict(PARAMETERS_2D)
    plan, projector = None, None
    for word in shlex.split(entry["options"]):
        name, sep, value = word.partition("=")
        if not sep or (name not in values and name not in OTHER_2D):
            raise RunFailed("options", -1, f"unknown 2D setting '{word}'")
        # parameters.t is read value by value: a value holding a space would
        # shift every value after it.
        if not value or any(c.isspace() for c in value):
            raise RunFailed("options", -1, f"2D setting '{word}' is not one value")
        if name == "plan":
            try:
                pairs = [p.split(":") for p in value.split(",")]
                plan = [(int(c), int(r)) for c, r in pairs]
            except ValueError:
                raise RunFailed("options", -1, f"plan '{value}' is not C:R,C:R...")
        elif name == "projector":
            if value.lower() not in ("exact", "fast"):
                raise RunFailed("options", -1, f"projector '{value}' is not exact or fast")
            projector = value.upper()
        else:
            values[name] = value
    parameters = " ".join(values[name] for name, _ in PARAMETERS_2D) + f" {entry['run_seed']}\n"
    conf = None
    if plan:
        conf = (f"{len(plan)}\n" + " ".join(str(c) for c, _ in plan) + "\n" +
                " ".join(str(r) for _, r in plan) + "\n")
    init_extra = f"PROJECTOR = {projector}\n" if projector else ""
    return parameters, conf, init_extra


def write_text(path, text):
    with open(path, "w") as f:
        f.write(text)


def run_2d(run, entry, fields):
    sinoforge = run.program("sinoforge", "case")
    parameters, conf, init_extra = settings_2d(entry)
    case = os.path.join(run.folder, "case")
    recon = os.path.join(run.folder, "recon")
    # A resumed run keeps its case and recon/ as the stopped one left them.
    if not run.resume:
        # 1. The case: a seeded random pipe of K circles and its projections.
        os.makedirs(case)
        init = write_2d_case(case, entry)
        write_text(os.path.join(case, "init.t"), init)
        try:
            run.call("case", [sinoforge, "-r", "-c", entry["circles"], "-w", "case",
                              "-s", entry["case_seed"]])
        except RunFailed as e:
            if e.status == 255:  # no room for the inclusions in the pipe drawn
                e.message += "; this case seed draws the same pipe every time: try another"
            raise
        # 2. The reconstruction in recon/, which holds an empty out/.
        os.makedirs(os.path.join(recon, "out"))
        shutil.copyfile(os.path.join(case, "proj.txt"),
                        os.path.join(recon, "toReconstruct_filter_o.t"))
        for folder in (recon, os.path.join(recon, "out")):
            write_text(os.path.join(folder, "init.t"), init + init_extra)
        write_text(os.path.join(recon, "parameters.t"), parameters)
        if conf:
            write_text(os.path.join(recon, "conf.txt"), conf)
    argv = [sinoforge]
    if run.checkpoints:
        # The driver changes into out/ and back: the checkpoint's path is whole.
        argv += checkpoint_options(run, os.path.join(os.path.abspath(run.folder),
                                                     CHECKPOINT_FILE))
    start = time.monotonic()
    out = run.call("reconstruct", argv, cwd=recon, checkpointing=run.checkpoints)
    fields["recon_seconds"] = f"{time.monotonic() - start:.3f}"
    best, iterations = read_2d_output(out)
    if best is None:
        raise RunFailed("reconstruct", 0, "sinoforge printed no best value")
    fields["best"], fields["iterations"] = best, iterations
    row = last_log_row(os.path.join(recon, "out", "log.csv"), "sinoforge")
    fields["evaluations"], fields["log"] = row["evaluations"], "recon/out/log.csv"
    # 3. Scores and truthscore's pictures of the driver's best configuration;
    # without truthscore, the driver's own picture as PNG.
    result = "recon/out/result.txt"
    if not os.path.isfile(os.path.join(run.folder, result)):
        raise RunFailed("reconstruct", 0, "sinoforge wrote no out/result.txt")
    fields["result"] = result
    score(run, "2d", ["case/origin.txt", result, "recon/init.t",
                      "recon/toReconstruct_filter_o.t"], fields)
    if fields["scored"] != "yes":
        pictures = os.path.join(run.folder, "pictures")
        os.makedirs(pictures, exist_ok=True)
        pgm_to_png(os.path.join(recon, "out", "result.pgm"),
                   os.path.join(pictures, "result.png"))
