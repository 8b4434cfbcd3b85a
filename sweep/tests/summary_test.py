"""`sweep summary`: its figures against a plain recomputation from the
records, the failed and missing runs listed, and the plots' data."""

import csv
import math
import os
import re
import shutil
import struct
import unittest

from sweeptest import (load_sweep, parse_fields, read_records, skip_unless,
                       sweep, write_manifest)

tool = load_sweep()

GRID = """\
program 3d
size 20
case_seeds 101 102
run_seeds 7 8 9
fixed -m 30 -1 0.5 -2 0.2 -3 0.3 -4 0.3
sweep -p 10 30
"""


def plain_statistics(values):
    values = sorted(values)
    n = len(values)
    middle = values[n // 2] if n % 2 else (values[n // 2 - 1] + values[n // 2]) / 2
    mean = sum(values) / n
    sd = math.sqrt(sum((v - mean) ** 2 for v in values) / (n - 1)) if n > 1 else None
    return {"n": n, "median": middle, "mean": mean, "sd": sd, "min": values[0],
            "max": values[-1]}


def is_png(path):
    with open(path, "rb") as f:
        head = f.read(24)
    return head[:8] == b"\x89PNG\r\n\x1a\n" and struct.unpack(">II", head[16:24]) > (100, 100)


class Summary(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.root = __import__("tempfile").mkdtemp(prefix="sweep-summary-")
        cls.manifest = write_manifest(cls.root, GRID)
        with open(cls.manifest) as f:
            lines = f.read().splitlines()
        # One run whose case cannot be made, one that never ran.
        lines += [lines[0].replace("size=20", "size=5"), lines[1].replace("run_seed=7",
                                                                          "run_seed=99")]
        with open(cls.manifest, "w") as f:
            f.write("\n".join(lines) + "\n")
        cls.lines = lines
        for number in range(1, len(lines)):
            sweep("one", cls.manifest, number)
        cls.done = sweep("summary", cls.manifest, check=0)
        cls.out = os.path.join(cls.root, "summary")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def ok_records(self):
        return [r for r in read_records(self.root).values() if r["status"] == "ok"]

    def test_figures_equal_a_plain_recomputation(self):
        with open(os.path.join(self.out, "summary.csv"), newline="") as f:
            rows = list(csv.DictReader(f))
        ok = self.ok_records()
        self.assertEqual(len(ok), 12)

        def values(key, setting):
            """The finite values (a centre error without a matched pair is nan);
            fitness_per_mass is fitness_result over the truth's voxels."""
            out = []
            for r in ok:
                if r["setting"] == setting:
                    try:
                        if key == "fitness_per_mass":
                            out.append(float(r["score_fitness_result"]) /
                                       float(r["score_voxels_truth"]))
                        else:
                            out.append(float(r.get(key, "")))
                    except ValueError:
                        continue
            return [v for v in out if math.isfinite(v)]

        keys = {k for r in ok for k in r if k == "best" or k.startswith("score_") or
                k in ("evaluations", "iterations", "recon_seconds", "seconds")}
        keys.add("fitness_per_mass")
        wanted_rows = {(k, s) for k in keys for s in ("-p 10", "-p 30") if values(k, s)}
        self.assertEqual({(r["score"], r["setting"]) for r in rows}, wanted_rows)
        self.assertEqual(len(rows), len(wanted_rows))
        self.assertTrue({("best", "-p 10"), ("seconds", "-p 30")} <= wanted_rows)
        for row in rows:
            wanted = plain_statistics(values(row["score"], row["setting"]))
            with self.subTest(score=row["score"], setting=row["setting"]):
                self.assertEqual(int(row["n"]), wanted["n"])
                for key in ("median", "mean", "sd", "min", "max"):
                    if wanted[key] is None:
                        self.assertEqual(row[key], "", key)
                    else:
                        self.assertTrue(math.isclose(float(row[key]), wanted[key],
                                                     rel_tol=1e-12, abs_tol=1e-12), key)
        for r in rows:
            if r["score"] in ("best", "iterations", "seconds"):
                self.assertEqual(int(r["n"]), 6)

    def test_markdown_table(self):
        with open(os.path.join(self.out, "summary.md")) as f:
            text = f.read()
        self.assertEqual(self.done.stdout, text)
        values = [float(r["best"]) for r in self.ok_records() if r["setting"] == "-p 30"]
        s = plain_statistics(values)
        self.assertIn(f"| best | -p 30 | 6 | {s['median']:.6g} | {s['mean']:.6g} ± "
                      f"{s['sd']:.6g} | {s['min']:.6g} | {s['max']:.6g} |\n", text)
        self.assertIn("Failed or missing runs: 2\n", text)
        self.assertIn("| 0013 | -p 10 | 3d N=5 z seed 101 | 7 | failed | case | 1 | "
                      "spherecast exited 1: spherecast: -p 5: picture size 5 is below 10, the smallest the "
                      "random spheres fit (their radii run from 5 to N/2) |", text)
        self.assertIn("| 0014 | -p 30 | 3d N=20 z seed 101 | 99 | missing |  |  | no record |",
                      text)

    def test_failed_and_missing_runs_listed(self):
        with open(os.path.join(self.out, "failed.csv"), newline="") as f:
            rows = list(csv.DictReader(f))
        self.assertEqual([(r["run"], r["status"], r["stage"], r["exit"]) for r in rows],
                         [("0013", "failed", "case", "1"), ("0014", "missing", "", "")])

    def test_score_plot_data_are_the_records(self):
        self.assertTrue(is_png(os.path.join(self.out, "score-best.png")))
        with open(os.path.join(self.out, "data", "score-best.dat")) as f:
            points, medians = f.read().split("\n\n\n")
        ok = self.ok_records()
        wanted = sorted((float(r["options"].split()[-1]), float(r["best"])) for r in ok)
        self.assertEqual(sorted(tuple(map(float, l.split())) for l in points.splitlines()),
                         wanted)
        self.assertEqual([tuple(map(float, l.split())) for l in medians.splitlines()], [
            (x, plain_statistics([float(r["best"]) for r in ok
                                  if r["setting"] == f"-p {x:g}"])["median"])
            for x in (10.0, 30.0)])

    def test_convergence_plots_overlay_each_settings_runs(self):
        for index, setting in ((1, "-p 10"), (2, "-p 30")):
            self.assertTrue(is_png(os.path.join(self.out, f"convergence-{index}.png")))
            with open(os.path.join(self.out, "data", f"convergence-{index}.dat")) as f:
                traces = [[tuple(map(float, l.split())) for l in block.splitlines()]
                          for block in f.read().strip("\n").split("\n\n\n")]
            wanted = []
            for number, line in enumerate(self.lines[:12], 1):
                if parse_fields(line)["setting"] != setting:
                    continue
                # voxelbreed's log (-l): best against evaluations, row 0 the
                # initial population; its best column is the printed one.
                folder = os.path.join(self.root, "runs", f"{number:04d}")
                with open(os.path.join(folder, "log.csv"), newline="") as f:
                    rows = list(csv.DictReader(f))
                with open(os.path.join(folder, "reconstruct.out")) as f:
                    printed = f.read().splitlines()
                self.assertEqual([float(r["best"]) for r in rows],
                                 [float(printed[0].split()[2])]
                                 + [float(l.split()[5]) for l in printed[1:]])
                wanted.append([(float(r["evaluations"]), float(r["best"])) for r in rows])
            self.assertEqual(traces, wanted, setting)
            self.assertEqual([len(t) for t in traces], [31] * 6)


def plain_bootstrap(diffs, seed, resamples):
    """The percentile interval of the median, resampled plainly: each
    resample draws len(diffs) indices from random.Random(seed) in turn."""
    import random
    rng = random.Random(seed)
    medians = []
    for _ in range(resamples):
        sample = sorted(diffs[rng.randrange(len(diffs))] for _ in diffs)
        n = len(sample)
        medians.append(sample[n // 2] if n % 2 else (sample[n // 2 - 1] + sample[n // 2]) / 2)
    medians.sort()
    return medians[round(0.025 * (resamples - 1))], medians[round(0.975 * (resamples - 1))]


# Five shared cases x one run seed; setting b's Dice is a's plus DELTA,
# its fitness_result a's minus 10 on a truth of 1000 voxels; a sixth case
# exists for b only (a's run failed), so it pairs with nothing.
DICE_A = [0.5, 0.6, 0.7, 0.8, 0.9, 0.4]
DELTA = [0.1, 0.1, 0.1, -0.05, 0.0, 0.3]
FITNESS_A = [300, 200, 100, 400, 250, 500]


def paired_fixture(folder):
    grid = ("program 3d\nsize 20\ncase_seeds 1..6\nrun_seeds 9\n"
            "setting a -p 10\nsetting b -p 20\n")
    manifest = write_manifest(folder, grid)
    with open(manifest) as f:
        lines = f.read().splitlines()
    for number, line in enumerate(lines, 1):
        entry = parse_fields(line)
        case = int(entry["case_seed"]) - 1
        b = entry["setting"] == "b"
        run = os.path.join(folder, "runs", f"{number:04d}")
        os.makedirs(run)
        if case == 5 and not b:
            status, scores = "failed", {}
        else:
            status = "ok"
            dice = DICE_A[case] + (DELTA[case] if b else 0)
            scores = {"score_n": "20", "score_count_truth": str(3 + case),
                      "score_dice_best": repr(dice), "score_dice": repr(dice - 0.01),
                      "score_matched": str(2 + b),
                      "score_fitness_result": str(FITNESS_A[case] - (10 if b else 0)),
                      "score_voxels_truth": "1000"}
        with open(os.path.join(run, "log.csv"), "w") as f:
            f.write("iteration,evaluations,best\n" + "".join(
                f"{k},{100 * (k + 1) * (1 + b)},{1000 - 100 * k - case}\n" for k in range(5)))
        fields = {"run": f"{number:04d}", **entry, "status": status, "stage": "",
                  "exit": "0", "message": "", "best": "5", "log": "log.csv", **scores}
        with open(os.path.join(run, "record.txt"), "w") as f:
            f.write("\t".join(f"{k}={v}" for k, v in fields.items()) + "\n")
    return manifest


class PairedDifferences(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.root = __import__("tempfile").mkdtemp(prefix="sweep-paired-")
        cls.manifest = paired_fixture(cls.root)
        cls.done = sweep("summary", cls.manifest, check=0)
        with open(os.path.join(cls.root, "summary", "report.html")) as f:
            cls.report = f.read()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def test_the_known_answer(self):
        rows = {p["score"]: p for p in tool.summary.paired_differences(
            tool.summary.collect(self.manifest, self.root), ["a", "b"])}
        dice = rows["score_dice_best"]
        self.assertEqual((dice["setting"], dice["baseline"], dice["pairs"]), ("b", "a", 5))
        self.assertAlmostEqual(dice["median"], 0.1, places=12)
        self.assertEqual((dice["improved"], dice["worsened"], dice["unchanged"]), (3, 1, 1))
        mass = rows["fitness_per_mass"]
        self.assertAlmostEqual(mass["median"], -0.01, places=12)
        # Every difference is -0.01: so is every resampled median.
        self.assertAlmostEqual(mass["low"], -0.01, places=12)
        self.assertAlmostEqual(mass["high"], -0.01, places=12)
        self.assertEqual((mass["improved"], mass["worsened"]), (5, 0))
        diffs = [(DICE_A[k] + DELTA[k]) - DICE_A[k] for k in range(5)]
        self.assertEqual((dice["low"], dice["high"]),
                         plain_bootstrap(diffs, tool.summary.BOOTSTRAP_SEED,
                                         tool.summary.BOOTSTRAP_RESAMPLES))

    def test_bootstrap_against_a_plain_recomputation(self):
        import random
        rng = random.Random(7)
        for n in (1, 2, 3, 8, 31):
            diffs = [rng.uniform(-1, 1) for _ in range(n)]
            for seed in (1, 99):
                with self.subTest(n=n, seed=seed):
                    self.assertEqual(tool.summary.bootstrap_median_interval(diffs, seed, 500),
                                     plain_bootstrap(diffs, seed, 500))

    def test_report_and_markdown_show_the_comparison(self):
        self.assertIn("| b | a | Dice (best of mirror) | 5 | 0.1 | ", self.done.stdout)
        self.assertIn("| 3 | 1 | 1 |", self.done.stdout)
        self.assertIn("<h2>Paired differences</h2>", self.report)
        self.assertIn('<td class="text">fitness/mass</td><td>5</td><td>-0.01</td>', self.report)

    def test_headline_leads_and_constant_rows_appear_once(self):
        first = re.search(r"<h2>Scores per setting</h2>.*?<table>(.*?)</table>", self.report,
                          re.S).group(1)
        self.assertEqual(re.findall(r'<tr><td class="text">([^<]+)</td>', first),
                         ["score_dice_best", "score_matched", "fitness_per_mass", "best"])
        # score_n is 20 in every run: once, in its own table. count_truth
        # differs between the settings (a's sixth case failed): a row per
        # setting among the other scores.
        tables, constant = self.report.split("<h2>The same for every setting</h2>")
        self.assertNotIn('<td class="text">score_n</td>', tables)
        self.assertIn('<td class="text">score_n</td><td>20</td>', constant)
        self.assertNotIn("score_count_truth", constant)
        self.assertIn('<td class="text">score_count_truth</td><td><b>5</b>', tables)

    def test_convergence_panels_share_their_axes(self):
        ranges = []
        for index in (1, 2):
            with open(os.path.join(self.root, "summary", f"convergence-{index}.gp")) as f:
                script = f.read()
            ranges.append(re.findall(r"^set ([xy](?:range|tics)) (.*)$", script, re.M))
        self.assertEqual(ranges[0], ranges[1])
        self.assertIn(("xrange", "[100.0:1000.0]"), ranges[0])
        self.assertIn(("xtics", "('200' 200, '400' 400, '600' 600, '800' 800, "
                       "'1k' 1000)"), ranges[0])


class SweptAxis(unittest.TestCase):

    def test_table(self):
        cases = [(["-p 10", "-p 30"], ("-p", [10.0, 30.0])),
                 (["p_cross=0.1", "p_cross=0.5"], ("p_cross", [0.1, 0.5])),
                 (["small", "-p 10"], None),
                 (["-p 10 -m 5", "-p 20 -m 5"], None),
                 (["-p 10", "-m 10"], None),
                 (["-p 10", "-p 10.0"], None),
                 (["default"], None)]
        for settings, wanted in cases:
            self.assertEqual(tool.plots.swept_axis(settings), wanted, settings)

    def test_statistics_of_one_and_none(self):
        self.assertEqual(tool.summary.statistics_of([4.0]), {"n": 1, "median": 4.0,
                                                             "mean": 4.0, "sd": None,
                                                             "min": 4.0, "max": 4.0})
        self.assertEqual(tool.summary.statistics_of([])["n"], 0)


if __name__ == "__main__":
    skip_unless(shutil.which("gnuplot"), "gnuplot not installed (Debian: gnuplot-nox)")
    unittest.main()
