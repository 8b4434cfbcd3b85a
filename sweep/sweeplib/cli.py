"""sweep: run the bench's programs over cases x settings x seeds, and judge them.

    sweep grid GRIDFILE > MANIFEST          expand a grid into a manifest
    sweep one MANIFEST LINE                 make, reconstruct and score one run
    sweep run --local [-j N] MANIFEST       all runs through GNU parallel
    sweep run --slurm MANIFEST [--submit]   an sbatch job array, one task per line
    sweep summary MANIFEST                  tables, plots and an HTML report

The manifest holds one run per line and nothing else, so line K is run K
(exactly what SLURM_ARRAY_TASK_ID or GNU parallel's {#} gives). A line is
tab-separated key=value fields; every run can be repeated on its own from its
line alone. Runs live in ROOT/runs/NNNN (ROOT: the manifest's folder unless
--root says otherwise); a run is done when ROOT/runs/NNNN/record.txt exists,
and that file is only ever renamed into place whole.

Python 3 standard library only: the same files run on a cluster's nodes.
"""

import argparse
import csv
import os
import sys

from .common import EXIT_USAGE, PROG, SweepError, bin_dir_of, sweep_root, warn
from .manifest import manifest_entry, read_manifest
from .grid import cmd_grid
from .one import checkpoint_interval, cmd_one
from .local import run_local
from .slurm import SIGNAL_BEFORE, run_slurm, sbatch_script
from .summary import (HEADLINE, collect, markdown_tables, paired_differences, problem_runs,
                      summarise, write_csv)
from .plots import plot_convergence, plot_scores
from .report import write_report


def cmd_run(args):
    # parallel reads -j 0 as "every line at once".
    if args.jobs < 1 or (args.threads is not None and args.threads < 1):
        raise SweepError("-j and --threads must be at least 1")
    checkpoint_interval(args.checkpoint_every)
    if args.signal_before < 0:
        raise SweepError(f"--signal-before {args.signal_before} is below 0")
    lines = read_manifest(args.manifest)
    for number, line in enumerate(lines, 1):
        manifest_entry(line, number)
    root = sweep_root(args)
    bin_dir = bin_dir_of(args)
    if args.slurm:
        sbatch_script(args, len(lines), root, bin_dir)  # refuses what a directive cannot carry
    os.makedirs(os.path.join(root, "runs"), exist_ok=True)
    if args.local:
        return run_local(args, len(lines), root, bin_dir)
    return run_slurm(args, len(lines), root, bin_dir)


def cmd_summary(args):
    root = sweep_root(args)
    out_dir = os.path.abspath(args.out or os.path.join(root, "summary"))
    os.makedirs(out_dir, exist_ok=True)
    runs = collect(args.manifest, root)
    settings, rows = summarise(runs)
    paired = paired_differences(runs, settings)
    text = markdown_tables(runs, rows, paired)
    with open(os.path.join(out_dir, "summary.md"), "w") as f:
        f.write(text)
    write_csv(os.path.join(out_dir, "summary.csv"), rows)
    with open(os.path.join(out_dir, "failed.csv"), "w", newline="") as f:
        keys = ["run", "setting", "case", "run_seed", "status", "stage", "exit", "message"]
        writer = csv.DictWriter(f, fieldnames=keys)
        writer.writeheader()
        writer.writerows(problem_runs(runs))
    if args.plot:
        keys = args.plot.split(",")
    else:
        present = {r["score"] for r in rows if r["n"]}
        keys = [k for k in HEADLINE + ["best", "score_rnmp"] if k in present]
    score_plots = plot_scores(runs, settings, keys, out_dir)
    convergence_plots = plot_convergence(runs, settings, out_dir)
    write_report(os.path.join(out_dir, "report.html"), args.manifest, runs, settings, rows,
                 score_plots, convergence_plots, paired)
    sys.stdout.write(text)
    warn(f"summary in {out_dir}: summary.md, summary.csv, failed.csv, report.html")
    return 0


def add_run_parser(sub, common, programs, retry, checkpoint):
    """`sweep run`: the options of both launchers."""
    r = sub.add_parser("run", help="every line, through GNU parallel or a Slurm job array")
    r.add_argument("manifest")
    how = r.add_mutually_exclusive_group(required=True)
    how.add_argument("--local", action="store_true", help="GNU parallel on this machine")
    how.add_argument("--slurm", action="store_true", help="write an sbatch array script")
    r.add_argument("-j", "--jobs", type=int, default=os.cpu_count() or 1,
                   help="--local: runs at once (default: all CPUs)")
    r.add_argument("--threads", type=int, help="--local: threads per run (default 1)")
    r.add_argument("--joblog", help="--local: GNU parallel's joblog "
                   "(default: a new file in ROOT/joblogs/)")
    r.add_argument("--submit", action="store_true", help="--slurm: submit with sbatch")
    r.add_argument("--script", help="--slurm: script to write (default ROOT/sweep.sbatch)")
    r.add_argument("--limit", type=int, default=8, help="--slurm: tasks at once (%%L)")
    r.add_argument("--cpus-per-task", type=int, default=1, help="--slurm: threads per run")
    r.add_argument("--time", help="--slurm: time limit per task")
    r.add_argument("--mem", help="--slurm: memory per task")
    r.add_argument("--partition", help="--slurm: partition")
    r.add_argument("--job-name", default="sweep", help="--slurm: job name")
    r.add_argument("--sbatch-option", action="append", default=[],
                   help="--slurm: one more #SBATCH line, e.g. --sbatch-option=--qos=short")
    r.add_argument("--signal-before", type=int, default=SIGNAL_BEFORE,
                   help="--slurm: SIGUSR1 (a checkpoint) this many seconds before the time "
                   f"limit (default {SIGNAL_BEFORE}; 0: none)")
    common(r)
    programs(r)
    retry(r)
    checkpoint(r)
    r.set_defaults(func=cmd_run)


HELP = """\
usage: sweep COMMAND [OPTIONS] ARGUMENTS

Runs the bench's programs over cases x settings x seeds, and judges them.
A run lives in ROOT/runs/NNNN (ROOT: the manifest's folder, or --root) and is
done when its record.txt exists. A run that was stopped (a kill, SIGTERM, a
Slurm requeue or preemption) goes on from its checkpoint when made again.

Commands
  sweep grid GRIDFILE > MANIFEST       expand a grid into one run per line
  sweep one MANIFEST LINE              make, reconstruct and score one line
  sweep run --local MANIFEST           every line through GNU parallel
  sweep run --slurm MANIFEST           an sbatch job array, one task per line
  sweep summary MANIFEST               summary.md, summary.csv, failed.csv,
                                       plots and report.html in ROOT/summary
  sweep -h | --help                    this text; sweep COMMAND -h: one command

Options of one, run and summary
  --root DIR            folder of runs/ and summary/ (default: the manifest's)
Options of one and run
  --bin DIR             folder of spherecast, voxelbreed, sinoforge, truthscore
                        (default: $SWEEP_BIN, else beside sweep, its build,
                        or PATH)
  --retry-failed        make runs again whose record says failed
                        (default: skip them, as done)
  --checkpoint-every S  the reconstruction's checkpoint interval in seconds
                        (default: the program's, 300)
Options of one
  --threads N           voxelbreed -j (default: $SWEEP_THREADS, else
                        $SLURM_CPUS_PER_TASK, else 1)
Options of run --local
  -j, --jobs N          runs at once, at least 1 (default: every CPU)
  --threads N           threads per run (default 1)
  --joblog FILE         GNU parallel's joblog (default: a new file in
                        ROOT/joblogs/)
  Each finished run is reported on standard error (done/total, failures so
  far, time left); on a terminal, one status line updates in place.
Options of run --slurm
  --submit              submit the script with sbatch (default: only write it)
  --script FILE         the script to write (default ROOT/sweep.sbatch)
  --limit N             array tasks at once (default 8)
  --cpus-per-task N     threads per run (default 1)
  --time T, --mem M, --partition P
                        their #SBATCH lines (default: none)
  --job-name NAME       the job's name (default sweep)
  --sbatch-option=OPT   one more #SBATCH line, e.g. --sbatch-option=--qos=low
  --signal-before S     SIGUSR1 S seconds before the time limit: the run
                        writes its checkpoint and goes on (default 180; 0: none)
Options of summary
  --out DIR             folder to write (default ROOT/summary)
  --plot KEY,KEY...     record keys to plot against the setting (default: best
                        and the main scores present)

Grid files (one key and its values per line, # starts a comment)
  program 3d|2d; size N...; case_seeds and run_seeds (A..B for a range);
  3D: mode z|three-axis; 2D: circles K..., views V (default 4), noise PERCENT;
  fixed OPTIONS; sweep OPTION V1 V2...; setting NAME OPTIONS...
  3D options are voxelbreed's but -s -i -o -l -j (the runner sets those);
  2D settings are NAME=VALUE of parameters.t, plan=C:R,... or
  projector=exact|fast.

Exit status: 0 done; 1 a run failed (or was corrupt); 2 a bad command line,
grid or manifest (nothing written); 3 (sweep one) skipped, done before;
130, 143 (sweep one) stopped by SIGINT, SIGTERM: no record, made again later.

Example
  sweep grid population.grid > population.txt
  sweep run --local -j 6 population.txt
  sweep summary population.txt        # then open summary/report.html
"""


def parser():
    p = argparse.ArgumentParser(prog=PROG, description=__doc__.split("\n\n")[0])
    sub = p.add_subparsers(dest="command", required=True)

    g = sub.add_parser("grid", help="expand a grid file into a manifest on standard output")
    g.add_argument("gridfile")
    g.set_defaults(func=cmd_grid)

    def common(q):
        q.add_argument("--root", help="folder of runs/ and summary/ (default: the manifest's)")

    def retry(q):
        q.add_argument("--retry-failed", action="store_true",
                       help="make runs again whose record says failed (default: skip them)")

    def checkpoint(q):
        q.add_argument("--checkpoint-every", metavar="SECONDS",
                       help="the reconstruction's checkpoint interval (default: the "
                       "program's, 300 s)")

    def programs(q):
        q.add_argument("--bin", help="folder of spherecast, voxelbreed, sinoforge, truthscore "
                       "(default: $SWEEP_BIN, else beside sweep, its build, or PATH)")

    o = sub.add_parser("one", help="make, reconstruct and score one manifest line")
    o.add_argument("manifest")
    o.add_argument("line", help="1-based line number")
    o.add_argument("--threads", help="voxelbreed -j (default: $SWEEP_THREADS, "
                   "$SLURM_CPUS_PER_TASK, else 1)")
    common(o)
    programs(o)
    retry(o)
    checkpoint(o)
    o.set_defaults(func=cmd_one)

    add_run_parser(sub, common, programs, retry, checkpoint)

    s = sub.add_parser("summary", help="tables, plots and report.html from the records")
    s.add_argument("manifest")
    s.add_argument("--out", help="folder to write (default ROOT/summary)")
    s.add_argument("--plot", help="comma-separated record keys to plot against the "
                   "setting (default: best and the main scores present)")
    common(s)
    s.set_defaults(func=cmd_summary)
    return p


def main(argv):
    if not argv:
        sys.stderr.write(HELP)
        return EXIT_USAGE
    if argv[0] in ("-h", "--help"):
        sys.stdout.write(HELP)
        return 0
    args = parser().parse_args(argv)
    try:
        return args.func(args)
    except SweepError as e:
        warn(str(e))
        return EXIT_USAGE
    except BrokenPipeError:
        # The reader of standard output went away (sweep grid | head).
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 1
