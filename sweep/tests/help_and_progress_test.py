"""`sweep -h`: the whole help, every command's options in it, nothing
written; `sweep run --local` reporting each finished run, and on a terminal
one status line updating in place; the tools installed beside the programs."""

import os
import pty
import re
import select
import subprocess
import sys
import tempfile
import time
import unittest

from sweeptest import (BIN, SCRIPT, TINY_3D, TempDirTest, load_sweep, skip_unless, sweep,
                       write_manifest)

tool = load_sweep()


def option_strings(parser):
    """Every option of every subcommand, as argparse knows them."""
    found = set()
    for action in parser._subparsers._group_actions[0].choices.values():
        for option in action._actions:
            found.update(s for s in option.option_strings if s not in ("-h", "--help"))
    return found


def first_line(path):
    with open(path) as f:
        return f.readline()


class Help(TempDirTest):

    def test_help_names_every_command_and_option_and_writes_nothing(self):
        for flag in ("-h", "--help"):
            with self.subTest(flag):
                done = subprocess.run([sys.executable, SCRIPT, flag], cwd=self.dir,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                self.assertEqual(os.listdir(self.dir), [])
                text = done.stdout
                for command in ("grid", "one", "run --local", "run --slurm", "summary"):
                    self.assertIn(f"sweep {command} ", text)
                missing = [o for o in option_strings(tool.cli.parser())
                           if not re.search(rf"(^|[ ,]){re.escape(o)}([ =,]|$)", text, re.M)]
                self.assertEqual(missing, [])
                self.assertIn("\nExample\n", text)
                self.assertIn("(default 8)", text)

    def test_no_arguments_is_a_usage_error(self):
        done = sweep()
        self.assertEqual((done.returncode, done.stdout), (2, ""))
        self.assertTrue(done.stderr.startswith("usage: sweep COMMAND"))


class Progress(TempDirTest):

    def setUp(self):
        super().setUp()
        self.manifest = write_manifest(self.dir, TINY_3D)

    def test_each_finished_run_reported_when_stderr_is_a_file(self):
        with open(self.manifest, "a") as f:
            f.write(first_line(self.manifest).replace("size=20", "size=5"))
        done = sweep("run", "--local", "-j", "2", self.manifest, check=1)
        self.assertNotIn("\r", done.stderr)
        reports = re.findall(r"^sweep: run (\d{4}) (made|failed \(exit 1\)); (\d)/5 done, "
                             r"(\d) failed, [\d.]+ s, (about \d+ s left|under 1 s left|none left)$",
                             done.stderr, re.M)
        self.assertEqual(sorted(r[0] for r in reports), ["0001", "0002", "0003", "0004", "0005"])
        self.assertEqual([int(r[2]) for r in reports], [1, 2, 3, 4, 5])
        self.assertEqual(reports[-1][4], "none left")
        failed_so_far = [int(r[3]) for r in reports]
        self.assertEqual(failed_so_far, sorted(failed_so_far))
        self.assertEqual(failed_so_far[-1], 1)
        self.assertEqual([r[1] for r in reports if r[0] == "0005"], ["failed (exit 1)"])
        self.assertIn("5 runs: 4 made, 0 skipped (done before), 1 failed", done.stderr)

    def test_status_line_updates_in_place_on_a_terminal(self):
        master, slave = pty.openpty()
        process = subprocess.Popen(
            [sys.executable, SCRIPT, "run", "--local", "-j", "2", self.manifest],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=slave,
            env=dict(os.environ, SWEEP_BIN=BIN))
        os.close(slave)
        seen = b""
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], 1)
            if ready:
                try:
                    chunk = os.read(master, 4096)
                except OSError:  # the other end closed
                    break
                if not chunk:
                    break
                seen += chunk
            elif process.poll() is not None:
                break
        os.close(master)
        self.assertEqual(process.wait(timeout=30), 0, seen)
        text = seen.decode()
        lines = re.findall(r"\r\x1b\[Ksweep: (\d)/4 done, 0 failed, [\d.]+ s, ([^\r\n]*)", text)
        self.assertTrue(lines, text)
        self.assertEqual(lines[-1], ("4", "none left"))
        counts = [int(n) for n, _ in lines]
        self.assertEqual(counts, sorted(counts))
        self.assertNotIn("sweep: run 0001 made", text)  # no line per run on a terminal
        self.assertTrue(text.rstrip().endswith("joblog " + re.search(
            r"joblog (\S+)", text).group(1)))
        self.assertRegex(text, r"\r\x1b\[Ksweep: 4 runs: 4 made")


class Installed(unittest.TestCase):

    def test_sweep_and_the_plot_script_are_installed_with_the_programs(self):
        build = os.environ.get("SWEEP_BUILD")
        if not build:
            self.skipTest("SWEEP_BUILD names no build folder")
        with tempfile.TemporaryDirectory() as prefix:
            subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True,
                           stdout=subprocess.DEVNULL)
            bindir = os.path.join(prefix, "bin")
            for name in ("sweep", "plot_convergence", "voxelbreed", "spherecast"):
                self.assertTrue(os.access(os.path.join(bindir, name), os.X_OK), name)
            for name, usage in (("sweep", "usage: sweep COMMAND"),
                                ("plot_convergence", "usage: plot_convergence [-o OUT.png]")):
                done = subprocess.run([os.path.join(bindir, name), "-h"], cwd=prefix,
                                      stdout=subprocess.PIPE, text=True)
                self.assertEqual(done.returncode, 0, name)
                self.assertTrue(done.stdout.startswith(usage), done.stdout[:80])


if __name__ == "__main__":
    skip_unless(BIN, "SWEEP_BIN names no folder of programs")
    unittest.main()
