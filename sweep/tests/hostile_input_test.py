"""Text from a user is data: grid values, setting names and folder names
never run as code, never reach a file outside the sweep folder, and what
cannot be what was meant is refused with status 2 and one line, never a
traceback. Each table row names the fault it guards."""

import base64
import csv
import os
import re
import shlex
import subprocess
import sys
import threading
import unittest

from sweeptest import (SCRIPT, TINY_3D, ManifestTest, TempDirTest, load_sweep, parse_fields,
                       read_records, sweep, write_manifest)

tool = load_sweep()

BASE_3D = "program 3d\nsize 20\ncase_seeds 1\nrun_seeds 2\n"
BASE_2D = "program 2d\nsize 40\ncircles 5\ncase_seeds 1\nrun_seeds 2\n"

# Setting names, folder names and values that a shell, GNU parallel, Perl,
# gnuplot or sbatch would read as code or as a pattern. Each creates a file
# named by its mark when it runs; the tests look for those files.
HOSTILE = ["`:>mark-bq`", "$(:>mark-dollar)", "{=qx{:>mark-perl}=}", "{1}", "x{%}y",
           "100%", "it's", 'say "hi"', "two words", "a|b"]


def content(path, binary=False):
    with open(path, "rb" if binary else "r") as f:
        return f.read()


def marks(top):
    """Files a hostile name made, anywhere under TOP or in the working folder."""
    found = [f for f in os.listdir(".") if f.startswith("mark-")]
    for here, _, files in os.walk(top):
        found += [os.path.join(here, f) for f in files if f.startswith("mark-")]
    return found


class RefusedGrids(TempDirTest):
    """`sweep grid` refuses, at grid time, what the programs would not read
    as the grid says: status 2, one line, nothing on standard output."""

    def grid(self, text):
        path = os.path.join(self.dir, "g.grid")
        with open(path, "wb") as f:
            f.write(text if isinstance(text, bytes) else text.encode())
        return sweep("grid", path, timeout=60)

    def test_refused_grids(self):
        cases = [  # fault, grid, message
            # Owned options in any spelling: voxelbreed reads "-oX" as -o.
            ("-o spelled -oX", BASE_3D + "fixed -oX /elsewhere/result.txt\n",
             "option -oX (read as -o) is set by the sweep"),
            ("-l spelled -lX", BASE_3D + "sweep -lX /elsewhere/a.csv /elsewhere/b.csv\n",
             "option -lX (read as -l) is set by the sweep"),
            ("-s spelled -sX", BASE_3D + "setting s -sX 999\n",
             "option -sX (read as -s) is set by the sweep"),
            ("-i spelled -iX", BASE_3D + "fixed -iX /dev/zero\n",
             "option -iX (read as -i) is set by the sweep"),
            ("-j spelled -jobs", BASE_3D + "fixed -jobs 4\n", "(read as -j) is set by the sweep"),
            ("--seed", BASE_3D + "fixed --seed 3\n", "--seed sets the run seed"),
            ("--threads=2", BASE_3D + "fixed --threads=2\n", "--threads=2 sets the thread count"),
            ("--log", BASE_3D + "fixed --log x.csv\n", "--log sets the log"),
            ("--checkpoint", BASE_3D + "fixed --checkpoint c.ckpt\n",
             "--checkpoint sets the run's checkpoint"),
            ("--resume", BASE_3D + "fixed --resume=c.ckpt\n", "--resume=c.ckpt sets the run's"),
            ("--checkpoint-every", BASE_3D + "sweep --checkpoint-every 10 20\n",
             "sets the checkpoint's interval (sweep --checkpoint-every)"),
            ("-?", BASE_3D + "fixed -?\n", "'-?' asks for the help text"),
            ("-h", BASE_3D + "fixed -h\n", "'-h' asks for the help text"),
            ("unknown letter", BASE_3D + "sweep -x 20 50\n",
             "'-x' is an option voxelbreed does not know"),
            ("-q silences the output", BASE_3D + "fixed -q\n",
             "option -q would silence the standard output the sweep reads"),
            ("unknown long option", BASE_3D + "fixed --frobnicate 2\n",
             "unknown long option '--frobnicate'"),
            ("stray word", BASE_3D + "fixed -p 10 20\n", "'20' is no option"),
            ("value missing", BASE_3D + "fixed -m\n", "option -m needs a value"),
            ("integer not a number", BASE_3D + "sweep -p 20 abc\n", "-p 'abc' is not a whole"),
            ("integer with a tail", BASE_3D + "fixed -m 30x\n", "-m '30x' is not a whole"),
            ("real not a number", BASE_3D + "fixed -1 half\n", "-1 'half' is not a number"),
            ("budget in another form", BASE_3D + "fixed -b 1,000\n", "-b '1,000' is not a whole"),
            ("budget not whole", BASE_3D + "fixed -b 2.5e-1\n", "-b '2.5e-1' is not a whole"),
            ("cap not whole", BASE_3D + "fixed --cap=1.5\n", "--cap '1.5' is not a whole"),
            ("value swallowing an option", BASE_3D + "fixed -p -s 4\n",
             "-p '-s' is not a whole number"),
            # 2D settings: each one number of the kind parameters.t holds.
            ("2D value of two words", BASE_2D + "fixed max_iter='100 1'\n",
             "max_iter '100 1' is not a whole number"),
            ("2D integer", BASE_2D + "sweep max_iter 60 1.5\n",
             "max_iter '1.5' is not a whole number"),
            ("2D real", BASE_2D + "sweep p_cross 0.1 abc\n", "p_cross 'abc' is not a number"),
            ("2D not finite", BASE_2D + "fixed proj_weight=nan\n",
             "proj_weight 'nan' is not a number"),
            ("2D plan", BASE_2D + "fixed plan=5:0\n", "plan '5:0' is not C:R,C:R"),
            ("2D projector", BASE_2D + "fixed projector=slow\n", "projector 'slow' is not exact"),
            # Sizes and empty axes.
            ("size 0", BASE_3D.replace("size 20", "size 0"), "size 0: sizes start at 10"),
            ("size -5", BASE_3D.replace("size 20", "size -5"), "size -5: sizes start at 10"),
            ("3D size below 10", BASE_3D.replace("size 20", "size 5..12"),
             "size 5: sizes start at 10"),
            ("size without values", BASE_3D.replace("size 20", "size"), "'size' has no values"),
            ("mode without values", BASE_3D + "mode\n", "'mode' has no values"),
            ("2D views below 2", BASE_2D + "views 1\n", "views 1: the 2D programs need"),
            ("unclosed quote", BASE_3D + "setting 'open -p 10\n", "No closing quotation"),
            ("not UTF-8", BASE_3D.encode() + b"setting \xff -p 10\n", "g.grid:5: not UTF-8"),
            ("control character in a name", BASE_3D + "setting 'a\x1bb' -p 10\n",
             "holds a control character"),
            # Grids past the cap are refused before they are expanded.
            ("10^8 lines", BASE_3D.replace("case_seeds 1", "case_seeds 3..100000002"),
             "100000000 runs; a grid makes at most 1000000"),
            ("3e9 seeds", BASE_3D.replace("case_seeds 1", "case_seeds 3..3000000000"),
             "runs; a grid makes at most 1000000"),
            ("settings past the cap", BASE_3D + "sweep -p" + " 1" * 1001 + "\nsweep -m" +
             " 1" * 1001 + "\n", "1002001 runs; a grid makes at most 1000000"),
        ]
        for what, text, message in cases:
            with self.subTest(what):
                done = self.grid(text)
                self.assertEqual((done.returncode, done.stdout), (2, ""), done.stderr[-300:])
                self.assertNotIn("Traceback", done.stderr)
                self.assertIn(message, done.stderr)
                self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)

    def test_grid_file_size_is_bounded(self):
        done = sweep("grid", "/dev/zero", timeout=30)
        self.assertEqual((done.returncode, done.stdout), (2, ""))
        self.assertIn("grid file '/dev/zero' is larger than 1048576 bytes", done.stderr)

    def test_well_formed_options_still_pass(self):
        done = self.grid(BASE_3D + "fixed -m 30 -1 0.5 -2 .2 -3 3e-1 -4 +0.3 -e 0 -t "
                         "--budget=2.5e5 -c 1e1\nsweep -pop 10 -5\nsweep -b 100000\n")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual([parse_fields(l)["options"] for l in done.stdout.splitlines()],
                         ["-m 30 -1 0.5 -2 .2 -3 3e-1 -4 +0.3 -e 0 -t --budget=2.5e5 -c 1e1 -pop 10 "
                          "-b 100000",
                          "-m 30 -1 0.5 -2 .2 -3 3e-1 -4 +0.3 -e 0 -t --budget=2.5e5 -c 1e1 -pop -5 "
                          "-b 100000"])


class RefusedManifestsAndLaunches(ManifestTest):

    def test_refused_manifest_lines(self):
        first = parse_fields(self.lines[0])
        for what, changes, message in (
                ("mode x", {"mode": "x"}, "line 1: mode must be z or three-axis, not 'x'"),
                ("size not a number", {"size": "2O"}, "line 1: size '2O' is not a whole"),
                ("size 0", {"size": "0"}, "line 1: size 0 is below 1"),
                ("seed not a seed", {"run_seed": "7x"}, "line 1: run_seed '7x' is no seed"),
                ("unclosed quote", {"options": "-p '10"}, "line 1: options: No closing")):
            with self.subTest(what):
                fields = dict(first, **changes)
                path = os.path.join(self.dir, "bad.txt")
                with open(path, "w") as f:
                    f.write("\t".join(f"{k}={v}" for k, v in fields.items()) + "\n")
                for command in (["run", "--local"], ["run", "--slurm"], ["one"], ["summary"]):
                    args = command + [path] + (["1"] if command == ["one"] else [])
                    done = sweep(*args, "--root", os.path.join(self.dir, "r"))
                    self.assertEqual(done.returncode, 2, (command, done.stderr))
                    self.assertNotIn("Traceback", done.stderr)
                    self.assertIn(message, done.stderr)

    def test_refused_launches(self):
        for what, args, message in (
                ("-j 0", ["run", "--local", "-j", "0"], "-j and --threads must be at least 1"),
                ("--threads 0", ["run", "--local", "--threads", "0"], "at least 1"),
                ("newline in the job name", ["run", "--slurm", "--job-name", "a\n#SBATCH --x"],
                 "--job-name 'a\\n#SBATCH --x' holds"),
                ("newline in --time", ["run", "--slurm", "--time", "1:00\nrm -rf ~"],
                 "--time '1:00\\nrm -rf ~' holds"),
                ("newline in an sbatch option", ["run", "--slurm", "--sbatch-option=--qos=a\nb"],
                 "--sbatch-option '--qos=a\\nb' holds"),
                ("space in --mem", ["run", "--slurm", "--mem", "2 G"], "--mem '2 G' holds ' '"),
                ("'#' in a partition", ["run", "--slurm", "--partition", "a#b"], "holds '#'"),
                ("newline in the folder", ["run", "--slurm", "--root",
                                           os.path.join(self.dir, "a\nb")], "holds '\\n'"),
                ("% in the folder", ["run", "--slurm", "--root", os.path.join(self.dir, "x%ay")],
                 "holds '%'"),
                ("space in the folder", ["run", "--slurm", "--root",
                                         os.path.join(self.dir, "a b")], "holds ' '"),
                ("quote in the folder", ["run", "--slurm", "--root",
                                         os.path.join(self.dir, "it's")], "holds \"'\"")):
            with self.subTest(what):
                before = sorted(os.listdir(self.dir))
                done = sweep(*args, self.manifest)
                self.assertEqual((done.returncode, done.stdout), (2, ""), done.stderr)
                self.assertIn(message, done.stderr)
                self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                self.assertNotIn("sweep.sbatch", " ".join(
                    f for _, _, files in os.walk(self.dir) for f in files))
                self.assertEqual(sorted(os.listdir(self.dir)), before)


def fake_sweep(folder, names, program="3d"):
    """A manifest of one setting per name, with records and logs as the
    runner writes them (best = 10 * setting number), without running
    anything: for the summary's tests."""
    grid = BASE_3D + "".join(f"setting {shlex.quote(n)} -p {10 + k}\n"
                             for k, n in enumerate(names))
    manifest = write_manifest(folder, grid)
    with open(manifest) as f:
        lines = f.read().splitlines()
    for number, line in enumerate(lines, 1):
        run = os.path.join(folder, "runs", f"{number:04d}")
        os.makedirs(run)
        with open(os.path.join(run, "log.csv"), "w") as f:
            f.write("iteration,evaluations,best\n0,100,90\n1,200,0\n")
        fields = {"run": f"{number:04d}", **parse_fields(line), "status": "ok", "stage": "",
                  "exit": "0", "message": "", "best": str(10 * number), "log": "log.csv"}
        with open(os.path.join(run, "record.txt"), "w") as f:
            f.write("\t".join(f"{k}={v}" for k, v in fields.items()) + "\n")
    return manifest


class SummaryOfHostileFolders(TempDirTest):

    def test_names_stay_text_in_plots_and_tables(self):
        manifest = fake_sweep(self.dir, HOSTILE)
        done = sweep("summary", manifest, "--plot", "best,../../mark-plot", check=0)
        self.assertEqual(marks(self.dir), [])
        out = os.path.join(self.dir, "summary")
        for n in ("score-best.png", "convergence-1.png"):
            self.assertTrue(os.path.isfile(os.path.join(out, n)), done.stderr)
        # A '|' in a setting name does not end a Markdown cell.
        with open(os.path.join(out, "summary.md")) as f:
            rows = [l for l in f.read().splitlines() if l.startswith("| best |")]
        self.assertEqual(len(rows), len(HOSTILE))
        for row in rows:
            self.assertEqual(len(re.split(r"(?<!\\)\|", row)), 9, row)
        self.assertIn("| best | a\\|b |", "\n".join(rows))

    def test_unreadable_files_are_listed_and_the_rest_summarised(self):
        manifest = fake_sweep(self.dir, ["a", "b", "c", "d"])
        runs = os.path.join(self.dir, "runs")
        data = content(os.path.join(runs, "0001", "record.txt"), binary=True)
        with open(os.path.join(runs, "0001", "record.txt"), "wb") as f:
            f.write(data.replace(b"setting=a", b"setting=a\xff\xfe"))
        with open(os.path.join(runs, "0002", "log.csv"), "wb") as f:
            f.write(bytes(range(256)) * 40)
        with open(os.path.join(runs, "0003", "record.txt"), "a") as f:
            f.write("a second line\n")
        done = sweep("summary", manifest, check=0)
        self.assertNotIn("Traceback", done.stderr)
        self.assertIn("| best | d | 1 | 40 |", done.stdout)
        problems = {r["run"]: r for r in csv.DictReader(
            content(os.path.join(self.dir, "summary", "failed.csv")).splitlines())}
        self.assertEqual({k: problems[k]["status"] for k in problems},
                         {"0001": "corrupt", "0002": "corrupt", "0003": "corrupt"})
        self.assertIn("not UTF-8", problems["0001"]["message"])
        self.assertIn("log.csv", problems["0002"]["message"])
        self.assertIn("2 line ends", problems["0003"]["message"])

    def test_only_regular_pictures_inside_the_folder_are_embedded(self):
        manifest = fake_sweep(self.dir, ["a"])
        pictures = os.path.join(self.dir, "runs", "0001", "pictures")
        os.makedirs(pictures)
        outside = os.path.join(self.dir, "outside.png")
        with open(outside, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + b"SECRET-OUTSIDE" * 10)
        os.symlink(outside, os.path.join(pictures, "zz.png"))
        os.symlink("/etc/passwd", os.path.join(pictures, "passwd.png"))
        with open(os.path.join(pictures, "text.png"), "w") as f:
            f.write("not a picture")
        done = sweep("summary", manifest, check=0)
        with open(os.path.join(self.dir, "summary", "report.html")) as f:
            report = f.read()
        self.assertNotIn(base64.b64encode(b"SECRET-OUTSIDE" * 3)[:20].decode(), report)
        for name in ("zz.png", "passwd.png", "text.png"):
            self.assertNotIn(f"pictures/{name}", report)
            self.assertIn(f"pictures/{name}'", done.stderr)


class RunnerFiles(TempDirTest):

    def setUp(self):
        super().setUp()
        self.manifest = write_manifest(self.dir, TINY_3D)

    def test_linked_lock_is_refused_and_its_target_kept(self):
        runs = os.path.join(self.dir, "runs")
        os.makedirs(runs)
        target = os.path.join(self.dir, "precious.txt")
        with open(target, "w") as f:
            f.write("keep me\n")
        os.symlink(target, os.path.join(runs, "0002.lock"))
        done = sweep("one", self.manifest, 2, check=1)
        self.assertIn("lock '0002.lock' cannot be opened (a symbolic link)", done.stderr)
        self.assertEqual(content(target), "keep me\n")
        self.assertFalse(os.path.exists(os.path.join(runs, "0002")))

    def test_a_lock_is_never_truncated(self):
        runs = os.path.join(self.dir, "runs")
        os.makedirs(runs)
        with open(os.path.join(runs, "0001.lock"), "w") as f:
            f.write("someone's text\n")
        sweep("one", self.manifest, 1, check=0)
        self.assertEqual(content(os.path.join(runs, "0001.lock")), "someone's text\n")

    def test_a_record_with_a_line_appended_keeps_the_run(self):
        sweep("one", self.manifest, 1, check=0)
        folder = os.path.join(self.dir, "runs", "0001")
        with open(os.path.join(folder, "notes.txt"), "w") as f:
            f.write("mine\n")
        with open(os.path.join(folder, "record.txt"), "a") as f:
            f.write("appended\n")
        done = sweep("run", "--local", "-j", "2", self.manifest, check=1)
        self.assertIn("4 runs: 3 made, 0 skipped (done before), 1 failed", done.stderr)
        self.assertIn("run 0001: record.txt holds 2 line ends", done.stderr)
        self.assertEqual(content(os.path.join(folder, "notes.txt")), "mine\n")

    def test_three_axis_message_names_what_the_file_holds(self):
        path = os.path.join(self.dir, "p.txt")
        with open(path, "w") as f:
            f.write("100\n" + "1 " * 10000 + "\n")
        for size, message in ((0, "p.txt starts with N = '100', not the run's size 0"),
                              (100, "p.txt holds 10000 values after N and no trailer")):
            with self.subTest(size):
                with self.assertRaises(tool.run.RunFailed) as caught:
                    tool.stages.check_three_axis(path, size)
                self.assertIn(message, caught.exception.message)
                self.assertNotIn("spherecast", caught.exception.message)

    def test_concurrent_sweeps_of_one_manifest_both_succeed(self):
        results = []

        def launch():
            results.append(sweep("run", "--local", "-j", "2", self.manifest))
        threads = [threading.Thread(target=launch) for _ in range(2)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual([r.returncode for r in results], [0, 0],
                         [r.stderr for r in results])
        records = read_records(self.dir)
        self.assertEqual(sorted(records), ["0001", "0002", "0003", "0004"])
        self.assertEqual({r["status"] for r in records.values()}, {"ok"})
        logs = {re.search(r"; joblog (.+)$", r.stderr, re.M).group(1) for r in results}
        self.assertEqual(len(logs), 2)


class HostileNamesEndToEnd(TempDirTest):
    """A real sweep in a folder whose name holds every hostile form, with
    setting names that do too: every run made, nothing run as code."""

    def test_local_sweep_in_a_hostile_folder(self):
        top = os.path.join(self.dir, "top")
        root = os.path.join(top, "".join(HOSTILE) + "\nline two")
        os.makedirs(root)
        names = HOSTILE + ["`:>mark-bq2` $(:>mark-d2)"]
        grid = TINY_3D.replace("sweep -p 10 30\n", "").replace("case_seeds 101 102",
                                                               "case_seeds 101")
        grid += "".join(f"setting {shlex.quote(n)} -p {10 + k}\n" for k, n in
                        enumerate(names))
        manifest = write_manifest(root, grid, name="man {1} `:>mark-m`.txt")
        cwd = os.path.join(self.dir, "cwd")
        os.makedirs(cwd)
        before = set(os.listdir(self.dir))
        done = subprocess.run([sys.executable, SCRIPT, "run", "--local", "-j", "4", manifest],
                              cwd=cwd, env=dict(os.environ), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, timeout=180)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn(f"{len(names)} runs: {len(names)} made", done.stderr)
        records = read_records(root)
        self.assertEqual([r["status"] for r in records.values()], ["ok"] * len(names))
        self.assertEqual([r["setting"] for r in records.values()], names)
        done = subprocess.run([sys.executable, SCRIPT, "summary", manifest], cwd=cwd,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              timeout=180)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(os.path.isfile(os.path.join(root, "summary", "convergence-1.png")))
        self.assertEqual(marks(self.dir), [])
        self.assertEqual(os.listdir(cwd), [])
        self.assertEqual(set(os.listdir(self.dir)), before)
        self.assertEqual(os.listdir(top), [os.path.basename(root)])


if __name__ == "__main__":
    unittest.main()
