"""`sweep one`: one manifest line made, reconstructed and recorded, on the
real programs; skipping done runs, redoing half-done ones, and failed runs
that leave a record saying why."""

import argparse
import csv
import fcntl
import os
import struct
import subprocess
import unittest
import zlib

from sweeptest import (BIN, TINY_2D, ManifestTest, load_sweep, parse_fields, png_parts, sweep,
                       without_times)

tool = load_sweep()


def record_of(root, name="0001"):
    with open(os.path.join(root, "runs", name, "record.txt")) as f:
        return parse_fields(f.read())


def png_size(path):
    """Width and height of a PNG, after checking that its pixels decompress."""
    width, height, depth, colour, pixels = png_parts(path)
    assert depth == 8, path
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]
    assert len(pixels) == height * (width * channels + 1), path
    return width, height


def last_row(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))[-1]


def bin_with_wrapper(folder, name, after):
    """A bin folder of the real programs, except NAME: a script that runs the
    real one, then the shell command AFTER in the same folder, and exits with
    the real one's status (a program that ends well but leaves a file out)."""
    os.makedirs(folder)
    for program in ("spherecast", "voxelbreed", "sinoforge", "truthscore"):
        if program != name:
            os.symlink(os.path.join(BIN, program), os.path.join(folder, program))
    script = os.path.join(folder, name)
    with open(script, "w") as f:
        f.write(f'#!/bin/sh\n"{os.path.join(BIN, name)}" "$@"\nstatus=$?\n{after}\n'
                'exit $status\n')
    os.chmod(script, 0o755)
    return folder


class Runner(ManifestTest):

    def set_line(self, number, **changes):
        fields = parse_fields(self.lines[number - 1])
        fields.update(changes)
        self.lines[number - 1] = "\t".join(f"{k}={v}" for k, v in fields.items())
        with open(self.manifest, "w") as f:
            f.write("\n".join(self.lines) + "\n")

    def test_3d_run_is_the_programs_run_with_its_seeds(self):
        # mode, spherecast's extra options, truthscore's mode, the file's last line
        for mode, extra, scored_mode, last in (("z", [], "z", None),
                                               ("three-axis", ["-a", "3"], "xyz", "axes zyx 1")):
            with self.subTest(mode):
                self.set_line(2, mode=mode)
                root = os.path.join(self.dir, mode)
                self.check_3d_run(root, extra, scored_mode, last)

    def check_3d_run(self, root, extra, scored_mode, last):
        sweep("one", "--root", root, self.manifest, 2, check=0)
        record = record_of(root, "0002")
        entry = parse_fields(self.lines[1])
        self.assertEqual({k: record[k] for k in entry}, entry)
        self.assertEqual((record["run"], record["status"], record["exit"], record["threads"]),
                         ("0002", "ok", "0", "1"))
        # The same case and reconstruction made by hand from the line's seeds.
        by_hand = os.path.join(root, "by-hand")
        os.makedirs(by_hand)
        subprocess.run([os.path.join(BIN, "spherecast"), "-s", "101", "-p", "20"] + extra,
                       cwd=by_hand, check=True, stdout=subprocess.DEVNULL)
        printed = subprocess.run([os.path.join(BIN, "voxelbreed"), "-s", "7"] +
                                 entry["options"].split(), cwd=by_hand, check=True,
                                 stdout=subprocess.PIPE, text=True).stdout.splitlines()
        folder = os.path.join(root, "runs", "0002")
        for mine, theirs in (("truth_conf.txt", "Rudavi_conf.txt"),
                             ("projections.txt", "projections.txt"),
                             ("result_conf.txt", "result_conf.txt")):
            with open(os.path.join(folder, mine)) as a, open(os.path.join(by_hand, theirs)) as b:
                self.assertEqual(a.read(), b.read(), mine)
        with open(os.path.join(folder, "projections.txt")) as f:
            lines = f.read().splitlines()
        self.assertEqual(lines[-1] if last else None, last)
        self.assertEqual(len(" ".join(lines).split()), 1 + 3 * 20 * 20 + (3 if last else 0))
        self.assertEqual(printed[-1].split()[1], "30")
        self.assertEqual(record["best"], printed[-1].split()[5])
        self.assertEqual(record["iterations"], "30")
        # Evaluations from the run's log, whose last row is the last iteration.
        self.assertEqual(record["log"], "log.csv")
        row = last_row(os.path.join(folder, "log.csv"))
        self.assertEqual((row["iteration"], row["best"]), ("30", record["best"]))
        self.assertEqual(record["evaluations"], row["evaluations"])
        self.assertGreater(int(record["evaluations"]), 0)
        # Scored against the case's own projections in their mode: the truth
        # fits exactly, the result as voxelbreed said.
        self.assertEqual(record["scored"], "yes")
        self.assertEqual(record["score_mode"], scored_mode)
        self.assertEqual((record["score_fitness_truth"], record["score_fitness_result"]),
                         ("0", record["best"]))
        self.assertEqual(record["score_n"], "20")
        self.assertGreater(float(record["score_dice"]), 0.0)
        self.assertEqual(sorted(os.listdir(os.path.join(folder, "pictures"))), [
            "3d_proj_x.png", "3d_proj_y.png", "3d_proj_z.png", "3d_slices.png", "3d_view.png"])
        for key in ("seconds", "recon_seconds"):
            self.assertGreaterEqual(float(record[key]), 0.0)

    def test_same_line_same_record_whatever_the_threads(self):
        a, b = os.path.join(self.dir, "a"), os.path.join(self.dir, "b")
        sweep("one", "--root", a, self.manifest, 3, check=0)
        sweep("one", "--root", b, self.manifest, 3, env={"SLURM_CPUS_PER_TASK": "3"}, check=0)
        ra, rb = record_of(a, "0003"), record_of(b, "0003")
        self.assertEqual((ra["threads"], rb["threads"]), ("1", "3"))
        self.assertEqual(without_times(ra, {"threads"}), without_times(rb, {"threads"}))

    def test_done_run_is_skipped_and_left_alone(self):
        sweep("one", self.manifest, 1, check=0)
        path = os.path.join(self.dir, "runs", "0001", "record.txt")
        before = (os.stat(path).st_ino, os.stat(path).st_mtime_ns, open(path).read())
        done = sweep("one", self.manifest, 1, check=3)
        self.assertEqual(done.stdout, "")
        self.assertEqual((os.stat(path).st_ino, os.stat(path).st_mtime_ns, open(path).read()),
                         before)

    def test_unreadable_record_is_reported_and_left_alone(self):
        # A record is only ever renamed into place whole: one that cannot be
        # read was changed by someone else, and the run's folder is theirs too.
        folder = os.path.join(self.dir, "runs", "0001")
        sweep("one", self.manifest, 1, check=0)
        path = os.path.join(folder, "record.txt")
        whole = open(path, "rb").read()
        with open(os.path.join(folder, "notes.txt"), "w") as f:
            f.write("mine\n")
        for what, data, reason in (
                ("cut short", whole[:len(whole) // 2], " holds 0 line ends, not one"),
                ("no line end", whole[:-1], " holds 0 line ends, not one"),
                ("empty", b"", " holds 0 line ends, not one"),
                ("a line appended", whole + b"more\n", " holds 2 line ends, not one"),
                ("no status", whole.replace(b"status=ok", b"state=ok"), ": status None"),
                ("not UTF-8", whole.replace(b"status=ok", b"status=\xff"), " is not UTF-8")):
            with self.subTest(what):
                with open(path, "wb") as f:
                    f.write(data)
                done = sweep("one", self.manifest, 1, check=1)
                self.assertIn(f"sweep: run 0001: record.txt{reason}", done.stderr)
                self.assertIn("left alone", done.stderr)
                self.assertEqual(open(path, "rb").read(), data)
                self.assertEqual(open(os.path.join(folder, "notes.txt")).read(), "mine\n")
                self.assertTrue(os.path.isfile(os.path.join(folder, "result_conf.txt")))

    def test_unfinished_run_is_made_again_over_its_own_files_only(self):
        folder = os.path.join(self.dir, "runs", "0001")
        sweep("one", self.manifest, 1, check=0)
        whole = open(os.path.join(folder, "record.txt")).read()
        # A run killed before its record and before its first checkpoint:
        # its files, writers' temporaries, and a user's file, which stays.
        os.unlink(os.path.join(folder, "record.txt"))
        os.unlink(os.path.join(folder, "checkpoint.ckpt"))
        for name in ("record.txt.tmp.1", ".checkpoint.ckpt.tmp-12-0", ".log.csv.tmp-12-1"):
            with open(os.path.join(folder, name), "w") as f:
                f.write(whole[:10])
        with open(os.path.join(folder, "log.csv"), "w") as f:
            f.write("left from the run that was cut off\n")
        with open(os.path.join(folder, "notes.txt"), "w") as f:
            f.write("mine\n")
        sweep("one", self.manifest, 1, check=0)
        self.assertEqual(without_times(record_of(self.dir)), without_times(parse_fields(whole)))
        self.assertEqual(record_of(self.dir)["resumed"], "0")
        self.assertEqual(sorted(n for n in os.listdir(folder) if "tmp" in n), [])
        self.assertEqual(open(os.path.join(folder, "notes.txt")).read(), "mine\n")
        self.assertTrue(open(os.path.join(folder, "log.csv")).read().startswith("iteration,"))

    def test_record_of_another_run_is_refused(self):
        sweep("one", self.manifest, 1, check=0)
        self.set_line(1, run_seed="8")
        done = sweep("one", self.manifest, 1, check=2)
        self.assertIn("is the record of another run", done.stderr)
        self.assertEqual(record_of(self.dir)["run_seed"], "7")

    def test_run_held_by_another_process_is_skipped(self):
        os.makedirs(os.path.join(self.dir, "runs"))
        with open(os.path.join(self.dir, "runs", "0001.lock"), "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            done = sweep("one", self.manifest, 1, check=3)
        self.assertIn("run 0001 is being made by another process", done.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "runs", "0001")))

    def test_failed_runs_leave_a_record_saying_why(self):
        only_case = os.path.join(self.dir, "only-spherecast")
        os.makedirs(only_case)
        os.symlink(os.path.join(BIN, "spherecast"), os.path.join(only_case, "spherecast"))
        no_log = bin_with_wrapper(os.path.join(self.dir, "no-log"), "voxelbreed",
                                  "rm -f log.csv")
        cases = [  # what, line changes, sweep options, stage, exit, message
            ("case cannot be made", {"size": "5"}, [], "case", "1",
             "spherecast exited 1: spherecast: -p 5: picture size 5 is below 10, the smallest "
             "the random spheres fit (their radii run from 5 to N/2)"),
            ("option owned by the sweep", {"options": "-m 5 -s 3"}, [], "options", "-1",
             "option -s is set by the sweep for every run"),
            ("program missing", {}, ["--bin", only_case], "reconstruct", "-1",
             f"voxelbreed not found in '{only_case}'"),
            ("log left out", {}, ["--bin", no_log], "reconstruct", "0",
             "voxelbreed left no log 'log.csv': No such file or directory"),
        ]
        for number, (what, changes, options, stage, status, message) in enumerate(cases, 1):
            with self.subTest(what):
                self.set_line(number, **changes)
                done = sweep("one", *options, self.manifest, number, check=1)
                record = record_of(self.dir, f"000{number}")
                self.assertEqual((record["status"], record["stage"], record["exit"],
                                  record["message"]), ("failed", stage, status, message))
                self.assertIn(f"run 000{number} failed in {stage}: {message}", done.stderr)
                sweep("one", self.manifest, number, check=3)  # a failed run is done too

    def test_bad_invocations_write_nothing(self):
        for what, args, message in (
                ("line 0", [self.manifest, 0], "the manifest has lines 1 ... 4"),
                ("line past the end", [self.manifest, 5], "the manifest has lines 1 ... 4"),
                ("line not a number", [self.manifest, "x"], "'x' is not a whole number"),
                ("no manifest", [os.path.join(self.dir, "none"), 1], "No such file"),
                ("bad thread count", ["--threads", "0", self.manifest, 1], "below 1")):
            with self.subTest(what):
                done = sweep("one", *args, check=2)
                self.assertIn(message, done.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.dir, "runs", "0001")))
        self.set_line(2, program="4d")
        self.assertIn("line 2: program must be 3d or 2d",
                      sweep("one", self.manifest, 2, check=2).stderr)

    def test_thread_count_sources(self):
        def args(threads):
            return argparse.Namespace(threads=threads)
        cases = [(None, {}, 1), ("5", {"SWEEP_THREADS": "3", "SLURM_CPUS_PER_TASK": "2"}, 5),
                 (None, {"SWEEP_THREADS": "3", "SLURM_CPUS_PER_TASK": "2"}, 3),
                 (None, {"SLURM_CPUS_PER_TASK": "2"}, 2)]
        saved = {k: os.environ.pop(k, None) for k in ("SWEEP_THREADS", "SLURM_CPUS_PER_TASK")}
        try:
            for threads, env, wanted in cases:
                os.environ.update(env)
                self.assertEqual(tool.stages.threads_wanted(args(threads)), wanted, (threads, env))
                for k in env:
                    del os.environ[k]
        finally:
            os.environ.update({k: v for k, v in saved.items() if v is not None})

    def test_three_axis_case_must_carry_its_trailer(self):
        path = os.path.join(self.dir, "p.txt")
        values = "10\n" + "1 " * 300
        for what, tail, good in (("no trailer", "", False),
                                 ("another trailer", "\nthree-axis 1\n", False),
                                 ("another version", "\naxes zyx 2\n", False),
                                 ("a value short", "\naxes zyx 1\n", None),
                                 ("the trailer", "\naxes zyx 1\n", True)):
            with self.subTest(what):
                with open(path, "w") as f:
                    f.write((values if good is not None else values[:-2]) + tail)
                if good:
                    tool.stages.check_three_axis(path, 10)
                    continue
                with self.assertRaises(tool.run.RunFailed) as caught:
                    tool.stages.check_three_axis(path, 10)
                self.assertEqual(caught.exception.stage, "case")


class Runner2D(ManifestTest):
    GRID = TINY_2D

    def set_line(self, **changes):
        fields = parse_fields(self.lines[0])
        fields.update(changes)
        with open(self.manifest, "w") as f:
            f.write("\t".join(f"{k}={v}" for k, v in fields.items()) + "\n")

    def test_2d_run(self):
        sweep("one", self.manifest, 2, check=0)
        folder = os.path.join(self.dir, "runs", "0002")
        record = record_of(self.dir, "0002")
        self.assertEqual((record["status"], record["iterations"]), ("ok", "60"))
        with open(os.path.join(folder, "reconstruct.out")) as f:
            printed = f.read().splitlines()
        self.assertEqual(printed[printed.index("iter: 60") - 1], f"best value: {record['best']}")
        with open(os.path.join(folder, "recon", "parameters.t")) as f:
            self.assertEqual(f.read(), "60 0 0.5 0.01 0.01 0.01 0.0025 0.2 3\n")
        with open(os.path.join(folder, "recon", "conf.txt")) as f:
            self.assertEqual(f.read(), "1\n5\n20\n")
        init = "PIC_SIZE = 64\nPROJ_NUM = 4\nPROJ_ANGLE = 0\nPROJ_ANGLE = 45\n" \
               "PROJ_ANGLE = 90\nPROJ_ANGLE = 135\n"
        for f in ("case/init.t", "recon/init.t", "recon/out/init.t"):
            with open(os.path.join(folder, f)) as g:
                self.assertEqual(g.read(), init, f)
        # The case is the generator's from the case seed, made by hand the same
        # way; the reconstruction read its projections.
        by_hand = os.path.join(self.dir, "by-hand")
        os.makedirs(by_hand)
        with open(os.path.join(by_hand, "init.t"), "w") as f:
            f.write(init)
        subprocess.run([os.path.join(BIN, "sinoforge"), "-r", "-c", "5", "-w", by_hand,
                        "-s", "11"], check=True, stdout=subprocess.DEVNULL)
        for name in ("origin.txt", "proj.txt"):
            with open(os.path.join(folder, "case", name)) as a, \
                    open(os.path.join(by_hand, name)) as b:
                self.assertEqual(a.read(), b.read(), name)
        with open(os.path.join(folder, "case", "origin.txt")) as f:
            self.assertEqual(f.readline().strip(), "5")
        with open(os.path.join(folder, "case", "proj.txt")) as a, \
                open(os.path.join(folder, "recon", "toReconstruct_filter_o.t")) as b:
            self.assertEqual(a.read(), b.read())
        # Evaluations from the driver's log, whose last row is the last
        # generation; the result is the driver's out/result.txt, the best
        # configuration it printed.
        self.assertEqual(record["log"], "recon/out/log.csv")
        row = last_row(os.path.join(folder, "recon", "out", "log.csv"))
        self.assertEqual((row["generation"], row["best"], row["evaluations"]),
                         ("60", record["best"], record["evaluations"]))
        self.assertEqual(record["result"], "recon/out/result.txt")
        with open(os.path.join(folder, record["result"])) as f:
            configuration = f.read().splitlines()
        self.assertEqual(configuration, printed[printed.index("iter: 60") + 1:])
        self.assertEqual(record["scored"], "yes")
        self.assertEqual(float(record["score_fitness_result"]), float(record["best"]))
        self.assertEqual(record["score_count_truth"], "3")
        self.assertEqual(record["score_count_result"], str(int(configuration[0]) - 2))
        pictures = ["2d_overlay.png", "2d_result.png", "2d_truth.png"]
        self.assertEqual(sorted(os.listdir(os.path.join(folder, "pictures"))), pictures)
        for name in pictures:  # a page with the picture at least 400 pixels wide
            width, height = png_size(os.path.join(folder, "pictures", name))
            self.assertGreater(min(width, height), 400, name)

    def test_case_seed_alone_makes_the_case(self):
        self.set_line(setting="one")
        with open(self.manifest) as f:
            line = f.read()
        with open(self.manifest, "w") as f:  # case seeds 11, 12, 11; the rest alike
            f.write(line + line.replace("case_seed=11", "case_seed=12") + line)
        for number in (1, 2, 3):
            sweep("one", self.manifest, number, check=0)

        def case(number):
            folder = os.path.join(self.dir, "runs", f"000{number}", "case")
            with open(os.path.join(folder, "origin.txt")) as a, \
                    open(os.path.join(folder, "proj.txt")) as b:
                return a.read(), b.read()

        self.assertNotEqual(case(1)[0], case(2)[0])
        self.assertNotEqual(case(1)[1], case(2)[1])
        self.assertEqual(case(1), case(3))
        # The whole run repeats: same case, same run seed, same record.
        skip = {"run", "case_seed"}
        self.assertEqual(without_times(record_of(self.dir, "0001"), skip),
                         without_times(record_of(self.dir, "0003"), skip))
        self.assertNotEqual(without_times(record_of(self.dir, "0001"), skip),
                            without_times(record_of(self.dir, "0002"), skip))

    def test_2d_run_without_truthscore_keeps_the_drivers_picture(self):
        bin_dir = os.path.join(self.dir, "bin")
        os.makedirs(bin_dir)
        for name in ("spherecast", "voxelbreed", "sinoforge"):
            os.symlink(os.path.join(BIN, name), os.path.join(bin_dir, name))
        sweep("one", "--bin", bin_dir, self.manifest, 1, check=0)
        record = record_of(self.dir)
        self.assertEqual(record["scored"], "no truthscore")
        self.assertFalse([k for k in record if k.startswith("score_")])
        folder = os.path.join(self.dir, "runs", "0001")
        self.assertEqual(os.listdir(os.path.join(folder, "pictures")), ["result.png"])
        with open(os.path.join(folder, "recon", "out", "result.pgm"), "rb") as f:
            pgm = f.read()
        self.assertEqual(pgm[:11], b"P5 64 64 255"[:11])
        self.assertEqual(png_size(os.path.join(folder, "pictures", "result.png")), (64, 64))

    def test_2d_failures(self):
        options = parse_fields(self.lines[0])["options"]
        # The driver's reconstruction call (no arguments, or only its
        # checkpoint's) ends well but its result or its log is gone; the
        # generator calls (with their case options) are left alone.
        reconstruction = 'case "$1" in ""|--checkpoint) {} ;; esac'
        no_result = bin_with_wrapper(os.path.join(self.dir, "no-result"), "sinoforge",
                                     reconstruction.format("rm -f out/result.txt"))
        no_log = bin_with_wrapper(os.path.join(self.dir, "no-log"), "sinoforge",
                                  reconstruction.format("rm -f out/log.csv"))
        for what, changes, args, stage, status, message in (
                ("value the driver cannot read",
                 {"options": options.replace("max_iter=60", "max_iter=abc")}, [],
                 "reconstruct", "1",
                 "sinoforge exited 1: sinoforge: parameters.t: line 1: 'abc', value 1 of the 8, "
                 "is not a number"),
                ("unknown setting", {"options": "colour=red"}, [], "options", "-1",
                 "unknown 2D setting 'colour=red'"),
                ("bad plan", {"options": "plan=5"}, [], "options", "-1",
                 "plan '5' is not C:R,C:R..."),
                ("no room for the inclusions", {"circles": "40"}, [], "case", "255",
                 "sinoforge exited 255: sinoforge: no room for 38 inclusions"),
                ("no result written", {}, ["--bin", no_result], "reconstruct", "0",
                 "sinoforge wrote no out/result.txt"),
                ("no log written", {}, ["--bin", no_log], "reconstruct", "0",
                 "sinoforge left no log 'log.csv': No such file or directory")):
            with self.subTest(what):
                self.set_line(**changes)
                root = os.path.join(self.dir, what.replace(" ", "-"))
                sweep("one", "--root", root, *args, self.manifest, 1, check=1)
                record = record_of(root)
                self.assertEqual((record["status"], record["stage"], record["exit"]),
                                 ("failed", stage, status))
                self.assertTrue(record["message"].startswith(message), record["message"])
                if status == "255":
                    self.assertTrue(record["message"].endswith(
                        "this case seed draws the same pipe every time: try another"),
                        record["message"])

    def test_pgm_to_png_keeps_the_pixels(self):
        pgm = os.path.join(self.dir, "a.pgm")
        pixels = bytes((x * 7 + y * 13) % 256 for y in range(5) for x in range(3))
        with open(pgm, "wb") as f:
            f.write(b"P5 3 5 255\n" + pixels)
        png = os.path.join(self.dir, "a.png")
        tool.stages.pgm_to_png(pgm, png)
        self.assertEqual(png_size(png), (3, 5))
        with open(png, "rb") as f:
            data = f.read()
        start = data.index(b"IDAT") + 4
        raw = zlib.decompress(data[start:start + struct.unpack(">I", data[start - 8:start - 4])[0]])
        self.assertEqual(b"".join(raw[r * 4 + 1:r * 4 + 4] for r in range(5)), pixels)
        with open(pgm, "wb") as f:
            f.write(b"P5 3 5 255\n" + pixels[:-1])
        with self.assertRaises(ValueError):
            tool.stages.pgm_to_png(pgm, png)


if __name__ == "__main__":
    unittest.main()
