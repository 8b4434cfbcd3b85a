"""Helpers shared by the sweep tests: where the tool and the programs are,
running the tool, reading records, and tiny grids that run in well under a
second per run."""

import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import types
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.abspath(os.environ.get("SWEEP_SCRIPT") or os.path.join(HERE, "..", "sweep"))
BIN = os.environ.get("SWEEP_BIN", "")

# Exit status that CTest reports as a skip (SKIP_RETURN_CODE in CMakeLists.txt).
SKIP = 77


def skip_unless(condition, why):
    """Ends the whole test file as skipped when a tool is truly not there."""
    if not condition:
        print(f"[  SKIPPED ] {why}")
        sys.exit(SKIP)


def load_sweep():
    """The tool's package of modules (tool.grid, tool.summary, ...), for their
    pure functions, found as the entry point finds it."""
    module = types.ModuleType("sweep_tool")
    module.__file__ = SCRIPT
    with open(SCRIPT) as f:
        exec(compile(f.read(), SCRIPT, "exec"), module.__dict__)
    return module.sweeplib


def sweep(*args, timeout=300, env=None, check=None):
    """Runs the tool; returns the CompletedProcess (text output). TIMEOUT is
    a ceiling for a run that hangs, wide enough for a sanitizer build under a
    parallel ctest."""
    full_env = dict(os.environ)
    if BIN:
        full_env["SWEEP_BIN"] = BIN
    full_env.update(env or {})
    done = subprocess.run([sys.executable, SCRIPT] + [str(a) for a in args],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          timeout=timeout, env=full_env, stdin=subprocess.DEVNULL)
    if check is not None and done.returncode != check:
        raise AssertionError(f"sweep {' '.join(map(str, args))} exited {done.returncode}, "
                             f"wanted {check}\nstdout:\n{done.stdout}\nstderr:\n{done.stderr}")
    return done


def has_program(name):
    return bool(BIN) and os.access(os.path.join(BIN, name), os.X_OK)


def parse_fields(line):
    fields = {}
    for part in line.rstrip("\n").split("\t"):
        key, _, value = part.partition("=")
        fields[key] = value
    return fields


def read_records(root):
    """Every complete record under ROOT/runs, by run name."""
    records = {}
    runs = os.path.join(root, "runs")
    for name in sorted(os.listdir(runs)):
        path = os.path.join(runs, name, "record.txt")
        if os.path.isfile(path):
            with open(path) as f:
                text = f.read()
            assert text.endswith("\n") and text.count("\n") == 1, path
            records[name] = parse_fields(text)
    return records


def without_times(record, also=()):
    """A record less what differs between two makings of the same run."""
    return {k: v for k, v in record.items() if not k.endswith("seconds") and k not in also}


def session_members(sid):
    """Every process of session SID (the launcher, parallel and their jobs,
    which GNU parallel puts into process groups of their own)."""
    members = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[3]) == sid and fields[0] != "Z":
                members.append(int(entry))
    return members


def kill_session(sid):
    """SIGKILL to each process of the session we started, as a machine that
    goes down would; bounded."""
    for _ in range(50):
        members = session_members(sid)
        if not members:
            return
        for pid in members:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        time.sleep(0.1)
    raise AssertionError(f"processes of session {sid} survive SIGKILL: {session_members(sid)}")


def log_rows(path):
    """The rows of a run's CSV log below its header; 0 while it is not there."""
    try:
        with open(path) as f:
            return max(f.read().count("\n") - 1, 0)
    except FileNotFoundError:
        return 0


def png_parts(path):
    """Width, height, bit depth and colour type of a PNG, and its pixel
    stream (the IDAT chunks decompressed, filter bytes and all)."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    width, height, depth, colour = struct.unpack(">IIBB", data[16:26])
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if kind == b"IDAT":
            idat += data[pos + 8:pos + 8 + length]
        pos += 12 + length
    return width, height, depth, colour, zlib.decompress(idat)


def same_files(test, a, b, names):
    for name in names:
        with open(os.path.join(a, name), "rb") as x, open(os.path.join(b, name), "rb") as y:
            test.assertEqual(x.read(), y.read(), f"{a} {name}")


# The 2D driver's timing report: whole seconds of this process, the one line
# of its standard output that may differ after a resumption.
TIMING_2D = re.compile(rb"^\w+ time: \d+ sec  --  \d\d:\d\d:\d\d\n", re.M)


def same_2d_run(test, a, b):
    """Two makings of one 2D run: the case, the driver's files and its
    standard output byte for byte, the log but for its seconds column."""
    same_files(test, a, b, ["case/origin.txt", "case/proj.txt", "recon/out/result.txt",
                            "recon/out/result.pgm", "recon/out/circles_g.t"])
    outputs, logs = [], []
    for folder in (a, b):
        with open(os.path.join(folder, "reconstruct.out"), "rb") as f:
            outputs.append(TIMING_2D.sub(b"", f.read()))
        with open(os.path.join(folder, "recon", "out", "log.csv")) as f:
            logs.append([line.rsplit(",", 1)[0] for line in f.read().splitlines()])
    test.assertEqual(outputs[0], outputs[1], f"{a} reconstruct.out")
    test.assertEqual(logs[0], logs[1], f"{a} recon/out/log.csv")


TINY_3D = """\
# Population size on two tiny cases; one run seed.
program 3d
size 20
case_seeds 101 102
run_seeds 7
fixed -m 30 -1 0.5 -2 0.2 -3 0.3 -4 0.3
sweep -p 10 30
"""

# Three inclusions, from case seed 11.
TINY_2D = """\
program 2d
size 64
circles 5
views 4
case_seeds 11
run_seeds 3
fixed max_iter=60 plan=5:20
sweep p_cross 0.1 0.5
"""


def write_manifest(folder, grid_text, name="manifest.txt"):
    """The manifest of a grid, made by `sweep grid`."""
    grid = os.path.join(folder, name + ".grid")
    with open(grid, "w") as f:
        f.write(grid_text)
    done = sweep("grid", grid, check=0)
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write(done.stdout)
    return path


class TempDirTest(unittest.TestCase):
    """A fresh folder per test, removed afterwards."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="sweep-test-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)


class ManifestTest(TempDirTest):
    """A fresh folder with the manifest of GRID (self.manifest; TINY_3D
    unless the class says otherwise) and its lines (self.lines)."""

    GRID = TINY_3D

    def setUp(self):
        super().setUp()
        self.manifest = write_manifest(self.dir, self.GRID)
        with open(self.manifest) as f:
            self.lines = f.read().splitlines()
