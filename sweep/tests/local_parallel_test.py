"""`sweep run --local`: a real sweep through GNU parallel, its joblog, and
resuming after the whole sweep was killed midway: every line done once."""

import os
import re
import shutil
import subprocess
import sys
import time
import unittest

from sweeptest import (BIN, SCRIPT, ManifestTest, kill_session, parse_fields, read_records,
                       skip_unless, sweep, without_times)

# Twelve runs of a few tenths of a second each.
GRID = """\
program 3d
size 32
case_seeds 101..103
run_seeds 7 8
fixed -m 300 -1 0.5 -2 0.2 -3 0.3 -4 0.3
sweep -p 20 40
"""


def joblog(path):
    """Exit value by line number."""
    with open(path) as f:
        rows = [l.split("\t") for l in f.read().splitlines()[1:]]
    return {int(r[-1].rsplit(" ", 1)[1]): int(r[6]) for r in rows}


class LocalSweep(ManifestTest):
    GRID = GRID

    def test_every_line_recorded_once_and_failures_counted(self):
        failing = self.lines[0].replace("size=32", "size=5")
        with open(self.manifest, "a") as f:
            f.write(failing + "\n")
        done = sweep("run", "--local", "-j", "3", self.manifest, check=1)
        self.assertIn("13 runs: 12 made, 0 skipped (done before), 1 failed", done.stderr)
        records = read_records(self.dir)
        self.assertEqual(len(records), 13)
        for number, line in enumerate(self.lines + [failing], 1):
            record = records[f"{number:04d}"]
            self.assertEqual({k: record[k] for k in parse_fields(line)}, parse_fields(line))
            self.assertEqual(record["status"], "ok" if number <= 12 else "failed")
        # Each sweep writes a joblog of its own, named on its last line.
        path = re.search(r"; joblog (.+)$", done.stderr, re.M).group(1)
        self.assertEqual(os.path.dirname(path), os.path.join(self.dir, "joblogs"))
        statuses = joblog(path)
        self.assertEqual(statuses, {**{k: 0 for k in range(1, 13)}, 13: 1})
        # Again: nothing is made twice; a failed run is done too, unless asked.
        again = os.path.join(self.dir, "again")
        done = sweep("run", "--local", "-j", "3", "--joblog", again, self.manifest, check=0)
        self.assertIn("13 runs: 0 made, 13 skipped (done before), 0 failed", done.stderr)
        self.assertEqual(joblog(again), {k: 3 for k in range(1, 14)})
        done = sweep("run", "--local", "-j", "3", "--joblog", again, "--retry-failed",
                     self.manifest, check=1)
        self.assertIn("13 runs: 0 made, 12 skipped (done before), 1 failed", done.stderr)
        self.assertEqual(joblog(again), {**{k: 3 for k in range(1, 13)}, 13: 1})

    def test_killed_sweep_resumes_where_it_stopped(self):
        launcher = subprocess.Popen(
            [sys.executable, SCRIPT, "run", "--local", "-j", "2", self.manifest],
            env=dict(os.environ, SWEEP_BIN=BIN), start_new_session=True,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        self.addCleanup(lambda: launcher.poll() is None and kill_session(launcher.pid))
        deadline = time.monotonic() + 60
        runs = os.path.join(self.dir, "runs")
        while not os.path.isdir(runs) or len(read_records(self.dir)) < 3:
            self.assertLess(time.monotonic(), deadline, "no three records within 60 s")
            self.assertIsNone(launcher.poll(), "the sweep ended before it was killed")
            time.sleep(0.02)
        kill_session(launcher.pid)
        launcher.wait(timeout=10)

        before = read_records(self.dir)
        self.assertGreaterEqual(len(before), 3)
        self.assertLess(len(before), 12, "the sweep finished before the kill")
        stamps = {name: os.stat(os.path.join(self.dir, "runs", name, "record.txt")).st_mtime_ns
                  for name in before}
        # Runs cut off after their first checkpoint go on from it.
        cut = {name for name in os.listdir(runs) if name not in before and
               os.path.isfile(os.path.join(runs, name, "checkpoint.ckpt"))}

        done = sweep("run", "--local", "-j", "2", "--joblog", os.path.join(self.dir, "resume"),
                     self.manifest, check=0)
        after = read_records(self.dir)
        self.assertEqual(len(after), 12)
        self.assertIn(f"12 runs: {12 - len(before)} made, {len(before)} skipped", done.stderr)
        statuses = joblog(os.path.join(self.dir, "resume"))
        for number in range(1, 13):
            name = f"{number:04d}"
            self.assertEqual(statuses[number], 3 if name in before else 0, name)
            self.assertEqual(after[name]["status"], "ok", name)
        for name, record in before.items():  # left exactly as they were
            self.assertEqual(after[name], record)
            self.assertEqual(os.stat(os.path.join(self.dir, "runs", name, "record.txt"))
                             .st_mtime_ns, stamps[name])
        # Runs cut off by the kill went on from their checkpoints or were
        # made again from scratch: the same results as a sweep that was never
        # interrupted.
        clean = os.path.join(self.dir, "clean")
        sweep("run", "--local", "-j", "4", "--root", clean, self.manifest, check=0)
        for name, record in read_records(clean).items():
            self.assertEqual(without_times(record, {"resumed"}),
                             without_times(after[name], {"resumed"}), name)
            self.assertEqual(after[name]["resumed"], "1" if name in cut else "0", name)


if __name__ == "__main__":
    skip_unless(shutil.which("parallel"), "GNU parallel not installed (Debian: parallel)")
    unittest.main()
