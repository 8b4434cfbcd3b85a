"""`sweep run --slurm`: the sbatch array script by its text, and run by bash
as Slurm would run one task, so a machine without Slurm still tests it."""

import os
import signal
import subprocess
import time
import unittest

from sweeptest import (BIN, SCRIPT, TINY_3D, TempDirTest, kill_session, log_rows, parse_fields,
                       read_records, sweep, write_manifest)

# A run of a few seconds, long enough to be signalled mid-way.
LONG_LINE = ("program=3d\tsize=40\tmode=z\tcase_seed=101\tsetting=long\t"
             "options=-m 1500 -p 100 -1 0.5 -2 0.2 -3 0.3 -4 0.3\trun_seed=7")


def wait_until(what, condition, process, seconds=120):
    deadline = time.monotonic() + seconds
    while not condition():
        if process.poll() is not None:
            raise AssertionError(f"the task ended ({process.returncode}) before {what}")
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {seconds} s waiting for {what}")
        time.sleep(0.02)


class SbatchScript(TempDirTest):

    def setUp(self):
        super().setUp()
        self.manifest = write_manifest(self.dir, TINY_3D)
        # A folder name an #SBATCH line carries whole (no white space,
        # quotes, '#', '%' or backslash), that the shell would expand if it
        # ran unquoted.
        self.root = os.path.join(self.dir, "root-`:>bq`-$(:>dl)-{1}")

    def script(self, *options):
        done = sweep("run", "--slurm", "--root", self.root, *options, self.manifest, check=0)
        path = done.stdout.strip()
        self.assertEqual(path, os.path.join(self.root, "sweep.sbatch"))
        with open(path) as f:
            return path, f.read()

    def test_text(self):
        _, text = self.script("--limit", "3", "--cpus-per-task", "4", "--time", "00:10:00",
                              "--mem", "2G", "--partition", "short", "--job-name", "study",
                              "--sbatch-option=--qos=low", "--signal-before", "600",
                              "--checkpoint-every", "60")
        lines = text.splitlines()
        self.assertEqual(lines[0], "#!/bin/bash")
        directives = [l for l in lines if l.startswith("#SBATCH")]
        self.assertEqual(directives, [
            "#SBATCH --job-name=study",
            "#SBATCH --array=1-4%3",          # four manifest lines, three at a time
            "#SBATCH --ntasks=1",
            "#SBATCH --cpus-per-task=4",
            "#SBATCH --output=slurm-logs/task-%a.out",  # named by array index, in --chdir
            "#SBATCH --error=slurm-logs/task-%a.err",
            f"#SBATCH --chdir={self.root}",
            "#SBATCH --requeue",              # a requeued task goes on from its checkpoint
            "#SBATCH --open-mode=append",     # and its logs keep every start's lines
            "#SBATCH --signal=B:USR1@600",    # a checkpoint ten minutes before the limit
            "#SBATCH --time=00:10:00",
            "#SBATCH --mem=2G",
            "#SBATCH --partition=short",
            "#SBATCH --qos=low"])
        self.assertIn('threads="${SLURM_CPUS_PER_TASK:-1}"', lines)
        command = [l for l in lines if l.startswith(SCRIPT)]
        self.assertEqual(len(command), 1)
        self.assertEqual(command[0], f"{SCRIPT} one --threads \"$threads\" "
                         f"--root '{self.root}' --checkpoint-every 60 --bin {BIN} "
                         f'{self.manifest} "$SLURM_ARRAY_TASK_ID" &')

    def test_defaults(self):
        _, text = self.script()
        self.assertIn("#SBATCH --array=1-4%8\n", text)
        self.assertIn("#SBATCH --cpus-per-task=1\n", text)
        self.assertIn("#SBATCH --signal=B:USR1@180\n", text)
        self.assertNotIn("--time", text)
        self.assertNotIn("--checkpoint-every", text)
        _, text = self.script("--signal-before", "0")
        self.assertNotIn("--signal", text)
        self.assertIn("#SBATCH --requeue\n", text)

    def task(self, path, index, cpus):
        env = dict(os.environ, SLURM_ARRAY_TASK_ID=str(index), SLURM_CPUS_PER_TASK=str(cpus))
        env.pop("SWEEP_BIN", None)  # the script names its bin folder itself
        return subprocess.run(["bash", path], env=env, cwd=self.root, timeout=300,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def test_a_task_makes_its_line_with_the_cpus_it_was_given(self):
        path, _ = self.script("--cpus-per-task", "3")
        done = self.task(path, 2, 3)
        self.assertEqual(done.returncode, 0, done.stderr)
        records = read_records(self.root)
        self.assertEqual(list(records), ["0002"])
        self.assertEqual(sorted(os.listdir(self.root)), ["runs", "sweep.sbatch"])
        with open(self.manifest) as f:
            line = parse_fields(f.read().splitlines()[1])
        self.assertEqual({k: records["0002"][k] for k in line}, line)
        self.assertEqual(records["0002"]["threads"], "3")
        # A task run again finds its record: skipped, which is no failure.
        self.assertEqual(self.task(path, 2, 3).returncode, 0)

    def test_the_task_passes_sigusr1_on_and_waits_for_its_run(self):
        # As Slurm ahead of the time limit: SIGUSR1 to the task's shell alone
        # makes a checkpoint (none other comes within the hour); then as a
        # requeue: SIGTERM to every process of the task. The shell waits for
        # the run, whose status it ends with, and the run leaves no record.
        with open(self.manifest, "w") as f:
            f.write(LONG_LINE + "\n")
        path, _ = self.script("--checkpoint-every", "3600")
        env = dict(os.environ, SLURM_ARRAY_TASK_ID="1", SLURM_CPUS_PER_TASK="1")
        env.pop("SWEEP_BIN", None)
        task = subprocess.Popen(["bash", path], env=env, cwd=self.root, start_new_session=True,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                stdin=subprocess.DEVNULL)
        self.addCleanup(lambda: task.poll() is None and kill_session(task.pid))
        folder = os.path.join(self.root, "runs", "0001")
        checkpoint = os.path.join(folder, "checkpoint.ckpt")
        wait_until("the first checkpoint", lambda: os.path.exists(checkpoint) and
                   log_rows(os.path.join(folder, "log.csv")) >= 50, task)
        first = os.stat(checkpoint).st_mtime_ns
        os.kill(task.pid, signal.SIGUSR1)
        wait_until("the checkpoint SIGUSR1 asks for",
                   lambda: os.stat(checkpoint).st_mtime_ns != first, task)
        os.killpg(task.pid, signal.SIGTERM)
        _, err = task.communicate(timeout=60)
        self.assertEqual(task.returncode, 143, err)
        self.assertIn("run 0001 stopped by SIGTERM", err)
        self.assertFalse(os.path.exists(os.path.join(folder, "record.txt")))
        # The task started again (a requeue) goes on from the checkpoint.
        done = self.task(path, 1, 1)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(read_records(self.root)["0001"]["resumed"], "1")

    def test_a_failed_run_fails_its_task(self):
        with open(self.manifest) as f:
            lines = f.read().splitlines()
        with open(self.manifest, "w") as f:
            f.write("\n".join(lines + [lines[0].replace("size=20", "size=5")]) + "\n")
        path, text = self.script()
        self.assertIn("#SBATCH --array=1-5%8\n", text)
        done = self.task(path, 5, 1)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(read_records(self.root)["0005"]["status"], "failed")

    def test_refusals(self):
        empty_path = os.path.join(self.dir, "no-sbatch-here")
        os.makedirs(empty_path)
        done = sweep("run", "--slurm", "--submit", "--root", self.root, self.manifest,
                     env={"PATH": empty_path}, check=2)
        self.assertIn("sbatch not found on PATH; the script is", done.stderr)
        done = sweep("run", "--slurm", "--limit", "0", self.manifest, check=2)
        self.assertIn("--limit and --cpus-per-task must be at least 1", done.stderr)
        with open(self.manifest, "a") as f:
            f.write("program=3d\tsize=20\n")
        other = os.path.join(self.dir, "other")
        done = sweep("run", "--slurm", "--root", other, self.manifest, check=2)
        self.assertIn("line 5: fields must be", done.stderr)
        self.assertFalse(os.path.exists(other))


if __name__ == "__main__":
    unittest.main()
