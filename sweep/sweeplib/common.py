"""What every part of the sweep shares: its name, its exit statuses, its errors and
how a number is read."""

import math
import os
import re
import signal
import sys


PROG = "sweep"

# Exit statuses of `sweep one` (and of the sbatch task, where skipped counts
# as success).
EXIT_OK = 0        # the run was made now; its record says status=ok
EXIT_FAILED = 1    # the run was made now and failed; its record says why
EXIT_USAGE = 2     # bad command line or manifest: no record written
EXIT_SKIPPED = 3   # the run's record already exists (or another process holds it)
# 130, 143: stopped by SIGINT or SIGTERM, no record; made again, the run goes
# on from its checkpoint.
EXIT_STOPPED = (128 + signal.SIGINT, 128 + signal.SIGTERM)


class SweepError(Exception):
    """A mistake in a grid, a manifest or a command line: reported, no record."""


def warn(message):
    print(f"{PROG}: {message}", file=sys.stderr)


INT_RE = re.compile(r"[+-]?\d+")
# The bench's own whole-number options also take an exponent form whose
# value is whole ("1e6", "2.5e5"), as the programs read them.
WHOLE_EXP_RE = re.compile(r"[+-]?\d+(\.\d+)?[eE][+-]?\d+")
REAL_RE = re.compile(r"[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?")


def number_of_kind(text, kind):
    """Whether TEXT is wholly one number of KIND (integer: a C int; real: a
    finite decimal number), as a program reading it would take it whole."""
    if kind == "integer":
        return INT_RE.fullmatch(text) is not None and -2**31 <= int(text) < 2**31
    if kind == "whole":
        if INT_RE.fullmatch(text):
            return -2**63 <= int(text) < 2**63
        if not WHOLE_EXP_RE.fullmatch(text):
            return False
        value = float(text)
        return math.isfinite(value) and value == math.floor(value) and abs(value) < 2**63
    return REAL_RE.fullmatch(text) is not None and math.isfinite(float(text))


# The entry point's path as it was called (links not resolved): the command
# that GNU parallel and the Slurm script run, and the folder where an
# installed sweep finds the programs beside it. The entry point sets it.
SCRIPT = None


def script_path():
    return SCRIPT


class Corrupt(Exception):
    """A file of a run that the sweep cannot read: reported, left as it is."""


def sweep_root(args):
    root = args.root or os.path.dirname(os.path.abspath(args.manifest))
    return os.path.abspath(root)


def bin_dir_of(args):
    folder = args.bin or os.environ.get("SWEEP_BIN") or ""
    return os.path.abspath(folder) if folder else ""
