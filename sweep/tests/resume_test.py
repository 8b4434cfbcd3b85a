"""A stopped run goes on from its checkpoint: `sweep one` passes SIGUSR1 to
the reconstruction (a checkpoint now), writes no record for a run stopped by
SIGTERM, and resumes it when made again; a sweep whose runs are killed mid-run
(SIGKILL), then stopped (SIGTERM), finishes each run with the record of the
sweep never interrupted, and counts the resumptions, in 3D and in 2D."""

import os
import shutil
import signal
import subprocess
import sys
import time
import unittest

from sweeptest import (BIN, SCRIPT, TempDirTest, kill_session, load_sweep, log_rows,
                       read_records, same_2d_run, same_files, session_members, skip_unless,
                       sweep, without_times, write_manifest)

tool = load_sweep()

# Four runs of one to three seconds each: long enough to be cut mid-way.
GRID = """\
program 3d
size 40
case_seeds 101 102
run_seeds 7 8
fixed -m 800 -1 0.5 -2 0.2 -3 0.3 -4 0.3 -p 100
"""
RUNS = ["0001", "0002", "0003", "0004"]


def mtime(path):
    try:
        return os.stat(path).st_mtime_ns
    except FileNotFoundError:
        return None


def wait_until(what, condition, seconds=120, process=None):
    deadline = time.monotonic() + seconds
    while not condition():
        if process is not None and process.poll() is not None:
            raise AssertionError(f"ended (status {process.returncode}) before {what}")
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {seconds} s waiting for {what}")
        time.sleep(0.02)


def programs_named(sid, name):
    found = []
    for pid in session_members(sid):
        try:
            with open(f"/proc/{pid}/comm") as f:
                if f.read().strip() == name:
                    found.append(pid)
        except OSError:
            pass
    return found


class ResumeOne(TempDirTest):

    def setUp(self):
        super().setUp()
        self.manifest = write_manifest(self.dir, GRID)
        self.clean = os.path.join(self.dir, "clean")
        sweep("one", "--root", self.clean, self.manifest, 1, check=0)
        self.folder = os.path.join(self.dir, "runs", "0001")
        self.log = os.path.join(self.folder, "log.csv")

    def clean_record(self):
        return read_records(self.clean)["0001"]

    def test_checkpoint_on_sigusr1_no_record_on_sigterm_then_resumed(self):
        one = subprocess.Popen([sys.executable, SCRIPT, "one", "--checkpoint-every", "3600",
                                self.manifest, "1"], env=dict(os.environ, SWEEP_BIN=BIN),
                               start_new_session=True, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True, stdin=subprocess.DEVNULL)
        self.addCleanup(lambda: one.poll() is None and kill_session(one.pid))
        checkpoint = os.path.join(self.folder, "checkpoint.ckpt")
        wait_until("the first checkpoint and 50 iterations",
                   lambda: mtime(checkpoint) and log_rows(self.log) >= 50, process=one)
        first = mtime(checkpoint)
        # Only SIGUSR1 can make a second checkpoint within the hour; sweep
        # one passes it on, once the program catches it.
        os.kill(one.pid, signal.SIGUSR1)
        wait_until("the checkpoint SIGUSR1 asks for", lambda: mtime(checkpoint) != first,
                   seconds=30, process=one)
        self.assertLess(log_rows(self.log), 800, "the run ended before it was stopped")
        # SIGTERM to the whole run, as Slurm and GNU parallel send it.
        os.killpg(one.pid, signal.SIGTERM)
        _, err = one.communicate(timeout=60)
        self.assertEqual(one.returncode, 143, err)
        self.assertIn("sweep: run 0001 stopped by SIGTERM: no record; the next making goes on "
                      "from its checkpoint.ckpt", err)
        self.assertFalse(os.path.exists(os.path.join(self.folder, "record.txt")))
        with open(os.path.join(self.folder, "reconstruct.err")) as f:
            self.assertIn("interrupted after iteration", f.read())

        sweep("one", self.manifest, 1, check=0)
        record = read_records(self.dir)["0001"]
        self.assertEqual(record["resumed"], "1")
        self.assertEqual(without_times(record, {"resumed"}),
                         without_times(self.clean_record(), {"resumed"}))
        same_files(self, self.folder, os.path.join(self.clean, "runs", "0001"),
                   ["result_conf.txt", "reconstruct.out", "projections.txt"])
        with open(os.path.join(self.folder, "resumes.txt")) as f:
            self.assertRegex(f.read(), r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ host=\S+\n$")

    def test_checkpoints_that_cannot_be_resumed(self):
        sweep("one", self.manifest, 1, check=0)
        checkpoint = os.path.join(self.folder, "checkpoint.ckpt")
        # A damaged checkpoint: voxelbreed refuses it, the run fails saying
        # why; made again on request, it starts afresh.
        os.unlink(os.path.join(self.folder, "record.txt"))
        with open(checkpoint, "ab") as f:
            f.write(b"x")
        done = sweep("one", self.manifest, 1, check=1)
        record = read_records(self.dir)["0001"]
        self.assertEqual((record["status"], record["stage"], record["resumed"]),
                         ("failed", "reconstruct", "1"))
        self.assertIn("voxelbreed exited 1: voxelbreed: ", record["message"])
        self.assertIn("checkpoint.ckpt", record["message"])
        self.assertIn("failed in reconstruct", done.stderr)
        sweep("one", "--retry-failed", self.manifest, 1, check=0)
        record = read_records(self.dir)["0001"]
        self.assertEqual(record["resumed"], "0")
        self.assertEqual(without_times(record), without_times(self.clean_record()))
        # A link in the checkpoint's place is no checkpoint, nor one with a
        # link among the files a resumed run keeps: the run starts afresh,
        # the link is removed and its target left alone.
        log = os.path.join(self.folder, "log.csv")
        for linked in (checkpoint, log):
            with self.subTest(linked=os.path.basename(linked)):
                os.unlink(os.path.join(self.folder, "record.txt"))
                target = os.path.join(self.dir, "elsewhere-" + os.path.basename(linked))
                shutil.copyfile(linked, target)
                os.unlink(linked)
                os.symlink(target, linked)
                with open(target, "rb") as f:
                    kept = f.read()
                sweep("one", self.manifest, 1, check=0)
                self.assertEqual(read_records(self.dir)["0001"]["resumed"], "0")
                self.assertFalse(os.path.islink(linked))
                with open(target, "rb") as f:
                    self.assertEqual(f.read(), kept)

    def test_interval_is_refused_unless_a_number_of_seconds(self):
        for value in ("0", "-1", "abc", "nan", "1s"):
            with self.subTest(value):
                done = sweep("one", "--checkpoint-every", value, self.manifest, 1, check=2)
                self.assertIn(f"--checkpoint-every '{value}' is not a number of seconds",
                              done.stderr)
                done = sweep("run", "--local", "--checkpoint-every", value, self.manifest,
                             check=2)
                self.assertFalse(os.path.exists(os.path.join(self.dir, "runs")))


class ResumeOne2D(TempDirTest):

    def test_a_link_inside_the_kept_folders_is_not_followed(self):
        # The resumed driver would cut back and append to a linked log, or
        # read a linked population: the run starts afresh instead, the links
        # removed and their targets left alone.
        grid = GRID_2D.replace("case_seeds 11 12", "case_seeds 11").replace(
            "run_seeds 3 4", "run_seeds 3").replace("max_iter=15000", "max_iter=2000")
        manifest = write_manifest(self.dir, grid)
        clean = os.path.join(self.dir, "clean")
        sweep("one", "--root", clean, manifest, 1, check=0)
        folder = os.path.join(self.dir, "runs", "0001")
        sweep("one", manifest, 1, check=0)
        for linked in ("recon/out/log.csv", "recon/out/circles_g.t", "case/origin.txt"):
            with self.subTest(linked=linked):
                os.unlink(os.path.join(folder, "record.txt"))
                path = os.path.join(folder, linked)
                target = os.path.join(self.dir, "elsewhere-" + os.path.basename(linked))
                shutil.copyfile(path, target)
                with open(target, "ab") as f:
                    f.write(b"kept\n")
                os.unlink(path)
                os.symlink(target, path)
                with open(target, "rb") as f:
                    kept = f.read()
                sweep("one", manifest, 1, check=0)
                record = read_records(self.dir)["0001"]
                self.assertEqual(record["resumed"], "0")
                self.assertEqual(without_times(record), without_times(
                    read_records(clean)["0001"]))
                self.assertFalse(os.path.islink(path))
                with open(target, "rb") as f:
                    self.assertEqual(f.read(), kept)
                same_2d_run(self, folder, os.path.join(clean, "runs", "0001"))


class CheckpointTable(TempDirTest):

    def test_a_program_asked_keeps_checkpoints_when_its_help_lists_them(self):
        cases = [  # what the help prints, its status, kept
            ("  --checkpoint FILE  keep it\n  --resume FILE  go on\n", 0, True),
            ("  --time SECONDS\n  --progress\n", 0, False),
            ("  --checkpoint FILE\n", 0, False),
            ("  --checkpoint FILE\n  --resume FILE\n", 1, False),
            ("  --checkpoint-every S\n  --resume FILE\n", 0, False),
        ]
        for number, (text, status, kept) in enumerate(cases):
            with self.subTest(text=text, status=status):
                folder = os.path.join(self.dir, str(number))
                os.makedirs(folder)
                path = os.path.join(folder, "sinoforge")
                with open(path, "w") as f:
                    f.write(f"#!/bin/sh\n[ \"$1\" = --help ] || exit 9\nprintf '%s' '{text}'\n"
                            f"exit {status}\n")
                os.chmod(path, 0o755)
                self.assertEqual(tool.run.keeps_checkpoints("sinoforge", folder), kept)
        self.assertFalse(tool.run.keeps_checkpoints("sinoforge", os.path.join(self.dir, "none")))
        self.assertTrue(tool.run.keeps_checkpoints("voxelbreed", os.path.join(self.dir, "none")))


class LocalSweep(TempDirTest):
    """A sweep of four runs, run --local -j 4 in a session of its own, killed
    mid-run, then stopped mid-run, then made to its end."""

    def start(self, *options):
        launcher = subprocess.Popen(
            [sys.executable, SCRIPT, "run", "--local", "-j", "4", *options, self.manifest],
            env=dict(os.environ, SWEEP_BIN=BIN), start_new_session=True,
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
            stdin=subprocess.DEVNULL)
        self.addCleanup(lambda: launcher.poll() is None and kill_session(launcher.pid))
        return launcher

    def use_grid(self, grid):
        self.manifest = write_manifest(self.dir, grid)
        self.folders = [os.path.join(self.dir, "runs", name) for name in RUNS]
        self.checkpoints = [os.path.join(f, "checkpoint.ckpt") for f in self.folders]

    def kill_mid_run(self, log, rows, what):
        """SIGKILL to every process of the sweep once each run has kept a
        checkpoint beyond its first ROWS rows of LOG (WHAT says which);
        returns the checkpoints' times at the kill."""
        launcher = self.start("--checkpoint-every", "0.1")
        wait_until(f"every run {what} in, with a checkpoint", lambda: all(
            mtime(c) and log_rows(os.path.join(f, log)) >= rows
            for c, f in zip(self.checkpoints, self.folders)), process=launcher)
        time.sleep(0.3)  # a checkpoint past the first one
        kill_session(launcher.pid)
        launcher.communicate(timeout=10)
        self.assertEqual(read_records(self.dir), {}, "a run ended before the kill")
        return [mtime(c) for c in self.checkpoints]

    def stop_resumed(self, killed, program, interrupted):
        """Made again, each run goes on from its checkpoint; once each has
        kept a newer one than at KILLED, SIGTERM to every PROGRAM, as a
        scheduler stopping the runs sends it: they end with a checkpoint
        (their errors say INTERRUPTED), no record."""
        launcher = self.start("--checkpoint-every", "0.1")
        wait_until("a newer checkpoint of every resumed run", lambda: all(
            os.path.exists(os.path.join(f, "resumes.txt")) and mtime(c) != k
            for c, f, k in zip(self.checkpoints, self.folders, killed)), process=launcher)
        reconstructions = programs_named(launcher.pid, program)
        self.assertEqual(len(reconstructions), 4)
        for pid in reconstructions:
            os.kill(pid, signal.SIGTERM)
        _, err = launcher.communicate(timeout=120)
        self.assertEqual(launcher.returncode, 1, err)
        self.assertIn("4 runs: 0 made, 0 skipped (done before), 0 failed, 4 stopped before "
                      "their end", err)
        self.assertEqual(read_records(self.dir), {})
        for folder in self.folders:
            with open(os.path.join(folder, "reconstruct.err")) as f:
                self.assertIn(interrupted, f.read())

    def finish(self, same_run):
        """Made again, every run finishes: the records of a sweep never
        interrupted, elapsed time aside, each resumed twice; SAME_RUN(test,
        folder, its uninterrupted folder) compares their files."""
        # Runs of some seconds each: a busy machine (a parallel ctest) may
        # take some times that.
        done = sweep("run", "--local", "-j", "4", self.manifest, check=0, timeout=400)
        self.assertIn("4 runs: 4 made", done.stderr)
        clean = os.path.join(self.dir, "clean")
        sweep("run", "--local", "-j", "4", "--root", clean, self.manifest, check=0,
              timeout=400)
        records, uninterrupted = read_records(self.dir), read_records(clean)
        self.assertEqual(sorted(records), RUNS)
        for name, folder in zip(RUNS, self.folders):
            self.assertEqual(records[name]["status"], "ok", name)
            self.assertEqual((records[name]["resumed"], uninterrupted[name]["resumed"]),
                             ("2", "0"), name)
            self.assertEqual(without_times(records[name], {"resumed"}),
                             without_times(uninterrupted[name], {"resumed"}), name)
            same_run(self, folder, os.path.join(clean, "runs", name))


def same_3d_run(test, a, b):
    same_files(test, a, b, ["result_conf.txt", "reconstruct.out"])


class ResumeLocalSweep(LocalSweep):

    def test_runs_killed_then_stopped_mid_run_finish_as_never_interrupted(self):
        self.use_grid(GRID)
        killed = self.kill_mid_run("log.csv", 50, "50 iterations")
        self.stop_resumed(killed, "voxelbreed", "interrupted after iteration")
        self.finish(same_3d_run)


# Four 2D runs of some seconds each; the plan restarts the search often.
GRID_2D = """\
program 2d
size 64
circles 5
views 4
case_seeds 11 12
run_seeds 3 4
fixed max_iter=15000 plan=5:2000
"""
LOG_2D = os.path.join("recon", "out", "log.csv")


class ResumeLocalSweep2D(LocalSweep):

    def test_2d_runs_killed_then_stopped_mid_run_finish_as_never_interrupted(self):
        # The driver keeps its state in recon/ (out/circles_g.t, the
        # generator's population, only grows): a resumed run keeps that
        # folder and its case and calls no generator, so that the
        # population is as the kill left it once the run is stopped again.
        self.use_grid(GRID_2D)
        killed = self.kill_mid_run(LOG_2D, 500, "500 generations")
        population = [os.path.join(f, "recon", "out", "circles_g.t") for f in self.folders]
        grown = [os.path.getsize(p) for p in population]
        self.stop_resumed(killed, "sinoforge", "interrupted after")
        self.assertEqual([os.path.getsize(p) for p in population], grown)
        self.finish(same_2d_run)

        # The summary counts the resumptions, in its report and summary.md.
        done = sweep("summary", self.manifest, check=0)
        line = "4 runs went on from a checkpoint, 8 times in all."
        self.assertIn(line, done.stdout)
        with open(os.path.join(self.dir, "summary", "summary.md")) as f:
            self.assertIn(line, f.read())
        with open(os.path.join(self.dir, "summary", "report.html")) as f:
            report = f.read()
        self.assertIn(line, report)
        for name in RUNS:  # the runs table: status, then resumed
            self.assertRegex(report, rf'<td>{name}</td>.*?<td class="text">ok</td><td>2</td>')


if __name__ == "__main__":
    skip_unless(shutil.which("parallel"), "GNU parallel not installed (Debian: parallel)")
    unittest.main()
