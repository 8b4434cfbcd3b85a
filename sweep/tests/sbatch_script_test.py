"""`sweep run --slurm`: the sbatch array script by its text, and run by bash
as Slurm would run one task, so a machine without Slurm still tests it."""

import os
import subprocess
import unittest

from sweeptest import (BIN, SCRIPT, TINY_3D, TempDirTest, parse_fields, read_records, sweep,
                       write_manifest)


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
                              "--sbatch-option=--qos=low")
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
            "#SBATCH --time=00:10:00",
            "#SBATCH --mem=2G",
            "#SBATCH --partition=short",
            "#SBATCH --qos=low"])
        self.assertIn('threads="${SLURM_CPUS_PER_TASK:-1}"', lines)
        command = [l for l in lines if l.startswith(SCRIPT)]
        self.assertEqual(len(command), 1)
        self.assertEqual(command[0], f"{SCRIPT} one --threads \"$threads\" "
                         f"--root '{self.root}' --bin {BIN} {self.manifest} "
                         '"$SLURM_ARRAY_TASK_ID"')

    def test_defaults(self):
        _, text = self.script()
        self.assertIn("#SBATCH --array=1-4%8\n", text)
        self.assertIn("#SBATCH --cpus-per-task=1\n", text)
        self.assertNotIn("--time", text)

    def task(self, path, index, cpus):
        env = dict(os.environ, SLURM_ARRAY_TASK_ID=str(index), SLURM_CPUS_PER_TASK=str(cpus))
        env.pop("SWEEP_BIN", None)  # the script names its bin folder itself
        return subprocess.run(["bash", path], env=env, cwd=self.root, timeout=60,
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
