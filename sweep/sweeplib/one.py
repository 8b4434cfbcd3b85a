"""`sweep one`: make one manifest line's run, going on from its checkpoint when
an earlier making was stopped, and write its record."""

import os
import re
import shutil
import stat
import time

from .common import (Corrupt, EXIT_FAILED, EXIT_OK, EXIT_SKIPPED, SweepError, bin_dir_of,
                     number_of_kind, sweep_root, warn)
from .manifest import manifest_entry, manifest_lines, run_name
from .records import claim, write_record
from .run import (CHECKPOINT_FILE, RESUMES_FILE, Run, RunFailed, Signals, Stopped, count_resumes,
                  keeps_checkpoints, note_resume)
from .stages import run_2d, run_3d, threads_wanted


# What the runner makes in a run's folder; an unfinished run (no record, lock
# free) is made again after these are removed, and nothing else in the folder
# is touched. A link of one of these names is removed, never followed.
RUNNER_FILES = ["record.txt", "case.out", "case.err", "reconstruct.out", "reconstruct.err",
                "score.out", "score.err", "projections.txt", "truth_conf.txt",
                "result_conf.txt", "log.csv", CHECKPOINT_FILE, RESUMES_FILE]
RUNNER_FOLDERS = ["case", "recon"]
RUNNER_PICTURES = re.compile(r"(2d|3d)_.*\.(png|pgm)|result\.png")
# A temporary of a program's whole-file write that a kill left behind
# (".NAME.tmp-PID-N"), or of the record's.
RUNNER_TEMPORARIES = re.compile(r"record\.txt\.tmp\..*|\.(" + "|".join(
    re.escape(n) for n in RUNNER_FILES) + r")\.tmp-\d+-\d+")
# What a resumed run keeps: its case, the reconstruction's checkpoint and
# log (3D) or its whole folder (2D), and the count of resumptions.
RESUME_KEEPS = {"3d": {"case.out", "case.err", "projections.txt", "truth_conf.txt", "log.csv",
                       CHECKPOINT_FILE, RESUMES_FILE},
                "2d": {"case.out", "case.err", "case", "recon", CHECKPOINT_FILE, RESUMES_FILE}}
RECONSTRUCTIONS = {"3d": "voxelbreed", "2d": "sinoforge"}


def clear_runner_files(folder, keep=()):
    """Removes what an earlier making of the run left, except the names in
    KEEP; keeps anything else."""
    def remove(path):
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path)
        elif os.path.lexists(path):
            os.unlink(path)
    for name in RUNNER_FILES + RUNNER_FOLDERS:
        if name not in keep:
            remove(os.path.join(folder, name))
    for name in os.listdir(folder):
        if RUNNER_TEMPORARIES.fullmatch(name):
            remove(os.path.join(folder, name))
    pictures = os.path.join(folder, "pictures")
    if os.path.islink(pictures) or (os.path.lexists(pictures) and not os.path.isdir(pictures)):
        os.unlink(pictures)
    elif os.path.isdir(pictures):
        for name in os.listdir(pictures):
            if RUNNER_PICTURES.fullmatch(name):
                remove(os.path.join(pictures, name))


def holds_link(path):
    """Whether PATH is a link, or a folder with a link anywhere inside it."""
    if os.path.islink(path):
        return True
    for here, folders, files in os.walk(path):  # never into a linked folder
        if any(os.path.islink(os.path.join(here, name)) for name in folders + files):
            return True
    return False


def has_checkpoint(folder, program):
    """Whether the run's folder holds a checkpoint, a regular file, and none
    of what a resumed run keeps is a link or holds one (which it would
    follow: the 2D driver cuts back and appends to recon/out/log.csv)."""
    try:
        if not stat.S_ISREG(os.lstat(os.path.join(folder, CHECKPOINT_FILE)).st_mode):
            return False
    except FileNotFoundError:
        return False
    return not any(holds_link(os.path.join(folder, name)) for name in RESUME_KEEPS[program])


def one_line(text):
    return " ".join(text.split())


def make_run(run, entry, threads):
    """The run's outcome and results; every failure becomes a failed outcome.
    Stopped (SIGINT, SIGTERM) goes through: a stopped run gets no outcome."""
    results = {}
    try:
        if entry["program"] == "3d":
            run_3d(run, entry, threads, results)
        else:
            run_2d(run, entry, results)
        outcome = {"status": "ok", "stage": "", "exit": 0, "message": ""}
    except RunFailed as e:
        outcome = {"status": "failed", "stage": e.stage, "exit": e.status,
                   "message": one_line(e.message)}
    except (OSError, ValueError) as e:
        outcome = {"status": "failed", "stage": "sweep", "exit": -1, "message": one_line(str(e))}
    return outcome, results


def checkpoint_interval(text):
    """--checkpoint-every: a number of seconds above 0, kept as typed."""
    if text is None:
        return None
    if not number_of_kind(text, "real") or float(text) <= 0:
        raise SweepError(f"--checkpoint-every '{text}' is not a number of seconds above 0")
    return text


def cmd_one(args):
    Signals.install()
    try:
        number = int(args.line)
    except ValueError:
        raise SweepError(f"line '{args.line}' is not a whole number")
    # Streamed: only line NUMBER is kept, and the count, which names the run.
    count, wanted = 0, None
    for count, line in enumerate(manifest_lines(args.manifest), 1):
        if count == number:
            wanted = line
    if wanted is None:
        raise SweepError(f"line {number}: the manifest has lines 1 ... {count}")
    entry = manifest_entry(wanted, number)
    threads = threads_wanted(args)
    every = checkpoint_interval(args.checkpoint_every)
    runs = os.path.join(sweep_root(args), "runs")
    os.makedirs(runs, exist_ok=True)
    name = run_name(number, count)
    try:
        lock = claim(runs, name, entry, args.retry_failed)
    except Corrupt as e:
        warn(f"run {name}: {e}; left alone (remove it to make the run again)")
        return EXIT_FAILED
    if lock is None:
        return EXIT_SKIPPED
    # A folder without a record is an unfinished run: it goes on from its
    # checkpoint when there is one, else it is made again from scratch, over
    # the runner's own files only. A failed run made again starts afresh.
    folder = os.path.join(runs, name)
    bin_dir = bin_dir_of(args)
    checkpoints = keeps_checkpoints(RECONSTRUCTIONS[entry["program"]], bin_dir)
    resume = False
    if os.path.isdir(folder):
        unfinished = not os.path.lexists(os.path.join(folder, "record.txt"))
        resume = unfinished and checkpoints and has_checkpoint(folder, entry["program"])
        clear_runner_files(folder, RESUME_KEEPS[entry["program"]] if resume else ())
    else:
        os.makedirs(folder)
    if resume:
        note_resume(folder)
    run = Run(folder, bin_dir, checkpoints, resume, every)
    start = time.monotonic()
    try:
        outcome, results = make_run(run, entry, threads)
    except Stopped as e:
        lock.close()
        there = checkpoints and has_checkpoint(folder, entry["program"])
        warn(f"run {name} stopped by {e}: no record; the next making "
             + (f"goes on from its {CHECKPOINT_FILE}" if there else "starts it again"))
        return 128 + e.signal
    fields = {"run": name, **entry, **outcome, **results, "resumed": count_resumes(folder),
              "seconds": f"{time.monotonic() - start:.3f}"}
    write_record(os.path.join(folder, "record.txt"), fields)
    lock.close()
    if outcome["status"] != "ok":
        warn(f"run {name} failed in {outcome['stage']}: {outcome['message']}")
        return EXIT_FAILED
    return EXIT_OK
