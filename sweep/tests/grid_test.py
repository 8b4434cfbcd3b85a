"""`sweep grid`: a grid file expanded into a manifest, and the grids it refuses."""

import os
import unittest

from sweeptest import TempDirTest, parse_fields, sweep

GRID_3D = """\
program 3d
size 20 32            # two sizes
mode z three-axis
case_seeds 101..102
run_seeds 7 9
fixed -m 30 -1 0.5
sweep -p 10 30
"""


class Grid(TempDirTest):

    def grid(self, text):
        path = os.path.join(self.dir, "g.grid")
        with open(path, "w") as f:
            f.write(text)
        return sweep("grid", path)

    def lines(self, text):
        done = self.grid(text)
        self.assertEqual(done.returncode, 0, done.stderr)
        return [parse_fields(l) for l in done.stdout.splitlines()]

    def test_3d_cases_times_seeds_times_settings(self):
        lines = self.lines(GRID_3D)
        # 2 sizes x 2 modes x 2 case seeds, x 2 run seeds, x 2 settings.
        self.assertEqual(len(lines), 32)
        self.assertEqual(list(lines[0]), ["program", "size", "mode", "case_seed", "setting",
                                          "options", "run_seed"])
        self.assertEqual(lines[0], {"program": "3d", "size": "20", "mode": "z",
                                    "case_seed": "101", "setting": "-p 10",
                                    "options": "-m 30 -1 0.5 -p 10", "run_seed": "7"})
        # Setting innermost, then run seed: a partial sweep compares settings
        # on the same case and seed.
        self.assertEqual([(l["setting"], l["run_seed"]) for l in lines[:4]],
                         [("-p 10", "7"), ("-p 30", "7"), ("-p 10", "9"), ("-p 30", "9")])
        self.assertEqual(lines[4]["case_seed"], "102")
        combos = {(l["size"], l["mode"], l["case_seed"], l["run_seed"], l["setting"])
                  for l in lines}
        self.assertEqual(len(combos), 32)
        self.assertEqual({l["mode"] for l in lines}, {"z", "three-axis"})

    def test_named_settings_and_products_of_sweeps(self):
        lines = self.lines("program 3d\nsize 20\ncase_seeds 1\nrun_seeds 2\n"
                           "setting small -p 10 -m 20\nsweep -p 10 20\nsweep -m 5 6\n")
        self.assertEqual([(l["setting"], l["options"]) for l in lines], [
            ("small", "-p 10 -m 20"), ("-p 10 -m 5", "-p 10 -m 5"), ("-p 10 -m 6", "-p 10 -m 6"),
            ("-p 20 -m 5", "-p 20 -m 5"), ("-p 20 -m 6", "-p 20 -m 6")])

    def test_without_settings_one_default_setting(self):
        lines = self.lines("program 3d\nsize 20\ncase_seeds 5 4..3\nrun_seeds 9\n")
        self.assertEqual([(l["case_seed"], l["setting"], l["options"]) for l in lines],
                         [("5", "default", ""), ("4", "default", ""), ("3", "default", "")])

    def test_2d_grid(self):
        lines = self.lines("program 2d\nsize 40 41\ncircles 5 6\nnoise 0\ncase_seeds 11\n"
                           "run_seeds 3\nfixed max_iter=60 plan=5:20,6:10\n"
                           "sweep p_cross 0.1 0.5\n")
        self.assertEqual(len(lines), 8)
        self.assertEqual(lines[0], {"program": "2d", "size": "40", "circles": "5", "views": "4",
                                    "noise": "0", "case_seed": "11", "setting": "p_cross=0.1",
                                    "options": "max_iter=60 plan=5:20,6:10 p_cross=0.1",
                                    "run_seed": "3"})

    def test_refused_grids(self):
        base = "program 3d\nsize 20\ncase_seeds 1 2\nrun_seeds 7\n"
        cases = [
            ("case and run seeds shared", "program 3d\nsize 20\ncase_seeds 1 2\nrun_seeds 2\n",
             "seeds 2 are both case and run seeds"),
            ("owned option", base + "fixed -s 4\n", "option -s is set by the sweep"),
            ("owned option in a sweep", base + "sweep -l a b\n", "option -l is set by the sweep"),
            ("unknown key", base + "colour red\n", "unknown key 'colour'"),
            ("key twice", base + "size 30\n", "'size' given twice"),
            ("no program", "size 20\ncase_seeds 1\nrun_seeds 2\n", "'program' is missing"),
            ("bad program", "program 4d\nsize 20\ncase_seeds 1\nrun_seeds 2\n", "3d or 2d"),
            ("bad mode", base + "mode y\n", "mode must be z or three-axis"),
            ("bad seed", "program 3d\nsize 20\ncase_seeds x\nrun_seeds 2\n",
             "'x' is not a whole number"),
            ("seed out of range", "program 3d\nsize 20\ncase_seeds 4294967296\nrun_seeds 2\n",
             "outside -2147483648 ... 4294967295"),
            ("2D key in 3D", base + "circles 5\n", "'circles' is a 2D key"),
            ("3D key in 2D", "program 2d\nsize 40\ncircles 5\ncase_seeds 1\nrun_seeds 2\n"
             "mode z\n", "'mode' is a 3D key"),
            ("unknown 2D setting", "program 2d\nsize 40\ncircles 5\ncase_seeds 1\n"
             "run_seeds 2\nfixed -p 5\n", "got '-p'"),
            ("same setting twice", base + "setting a -p 1\nsetting a -p 2\n", "same name"),
        ]
        for what, text, message in cases:
            with self.subTest(what):
                done = self.grid(text)
                self.assertEqual(done.returncode, 2, done.stdout)
                self.assertEqual(done.stdout, "")
                self.assertIn(message, done.stderr)
                self.assertTrue(done.stderr.startswith("sweep: "), done.stderr)

    def test_missing_grid_file(self):
        done = sweep("grid", os.path.join(self.dir, "none.grid"))
        self.assertEqual(done.returncode, 2)
        self.assertIn("No such file or directory", done.stderr)


if __name__ == "__main__":
    unittest.main()
