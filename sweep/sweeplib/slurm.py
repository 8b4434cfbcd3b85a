"""`sweep run --slurm`: the sbatch job array script, one task per line, and its
submission."""

import os
import shlex
import shutil
import subprocess

from .common import EXIT_SKIPPED, SweepError, script_path


# The Slurm task's SIGUSR1 comes this many seconds before its time limit
# (Slurm may send it up to a minute early), so that the iteration in progress
# can end and the checkpoint be written before the limit's SIGTERM.
SIGNAL_BEFORE = 180


def one_command(args, root, bin_dir, threads):
    """The `sweep one` command line that the Slurm script runs; the line number follows."""
    argv = [script_path(), "one", "--threads", threads, "--root", root]
    if args.retry_failed:
        argv.append("--retry-failed")
    if args.checkpoint_every:
        argv += ["--checkpoint-every", args.checkpoint_every]
    if bin_dir:
        argv += ["--bin", bin_dir]
    return argv + [os.path.abspath(args.manifest)]


def directive_value(what, value, path=False):
    """A value for an #SBATCH line, refused where sbatch would not read it
    back whole: sbatch ends a directive's value at white space or '#', reads
    quotes and backslashes itself, and a line end would end the directive and
    start a line of the script. A path (--chdir) also goes without '%', which
    Slurm reads as a file name pattern there."""
    bad = [c for c in value if ord(c) < 32 or ord(c) == 127 or c.isspace() or c in "\"'\\#"]
    if path:
        bad += [c for c in value if c == "%"]
    if not value or bad:
        why = "is empty" if not value else f"holds {', '.join(sorted({repr(c) for c in bad}))}"
        raise SweepError(f"{what} {value!r} {why}, which an #SBATCH line cannot carry"
                         + ("; use a folder without them (--root)" if path else ""))
    return value


def sbatch_script(args, count, root, bin_dir):
    """The job array: task K makes manifest line K. The logs' paths are
    relative to --chdir, so the root appears in one directive only."""
    limit = args.limit
    logs = os.path.join(root, "slurm-logs")
    lines = ["#!/bin/bash",
             f"#SBATCH --job-name={directive_value('--job-name', args.job_name)}",
             f"#SBATCH --array=1-{count}%{limit}",
             "#SBATCH --ntasks=1",
             f"#SBATCH --cpus-per-task={args.cpus_per_task}",
             "#SBATCH --output=slurm-logs/task-%a.out",
             "#SBATCH --error=slurm-logs/task-%a.err",
             f"#SBATCH --chdir={directive_value('the sweep folder', root, path=True)}",
             # A requeued or preempted task starts again and goes on from its
             # checkpoint; its logs keep what each start wrote.
             "#SBATCH --requeue",
             "#SBATCH --open-mode=append"]
    if args.signal_before:
        lines.append(f"#SBATCH --signal=B:USR1@{args.signal_before}")
    if args.time:
        lines.append(f"#SBATCH --time={directive_value('--time', args.time)}")
    if args.mem:
        lines.append(f"#SBATCH --mem={directive_value('--mem', args.mem)}")
    if args.partition:
        lines.append(f"#SBATCH --partition={directive_value('--partition', args.partition)}")
    for option in args.sbatch_option:
        if not option.startswith("-"):
            raise SweepError(f"--sbatch-option {option!r} is not an sbatch option")
        lines.append(f"#SBATCH {directive_value('--sbatch-option', option)}")
    # Every word quoted for the shell, except the thread count, which the
    # shell takes from the task's environment.
    words = one_command(args, root, bin_dir, '"$threads"')
    command = " ".join(w if w == '"$threads"' else shlex.quote(w) for w in words)
    lines += ["",
              "# SIGUSR1, which Slurm sends this shell ahead of the time limit, asks the",
              "# run for a checkpoint (sweep one passes it to the reconstruction). SIGTERM",
              "# (a requeue, a preemption, the limit) reaches the run's programs too: the",
              "# reconstruction writes its checkpoint and ends. The shell waits for the",
              "# run either way, since the task's other processes die with the shell.",
              "pid=",
              """trap '[ -n "$pid" ] && kill -USR1 "$pid" 2>/dev/null' USR1""",
              "trap ':' TERM INT",
              "",
              "# One manifest line per array task; its threads are the CPUs Slurm gave it.",
              'threads="${SLURM_CPUS_PER_TASK:-1}"',
              f'{command} "$SLURM_ARRAY_TASK_ID" &',
              "pid=$!",
              "# A trapped signal ends wait early: wait again while the run goes on,",
              "# then once more for its status, which the shell keeps.",
              'wait "$pid"',
              'while kill -0 "$pid" 2>/dev/null; do wait "$pid"; done',
              'wait "$pid"',
              "status=$?",
              f"# {EXIT_SKIPPED}: the run was done before; nothing failed.",
              f'if [ "$status" -eq {EXIT_SKIPPED} ]; then status=0; fi',
              'exit "$status"', ""]
    return "\n".join(lines), logs


def run_slurm(args, count, root, bin_dir):
    if args.limit < 1 or args.cpus_per_task < 1:
        raise SweepError("--limit and --cpus-per-task must be at least 1")
    text, logs = sbatch_script(args, count, root, bin_dir)
    path = os.path.abspath(args.script or os.path.join(root, "sweep.sbatch"))
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, 0o755)
    if not args.submit:
        print(path)
        return 0
    sbatch = shutil.which("sbatch")
    if sbatch is None:
        raise SweepError(f"sbatch not found on PATH; the script is {path}")
    os.makedirs(logs, exist_ok=True)
    done = subprocess.run([sbatch, "--parsable", path], stdout=subprocess.PIPE,
                          stdin=subprocess.DEVNULL, text=True)
    if done.returncode != 0:
        raise SweepError(f"sbatch exited {done.returncode} for {path}")
    print(done.stdout.strip().split(";")[0])
    return 0
