"""project_pipe against the projections sinoforge's generator writes."""

import os
import subprocess
import tempfile
import unittest

import numpy as np

import reconbench as rb

SINOFORGE = os.environ.get("RECONBENCH_SINOFORGE")
TRUTHSCORE = os.environ.get("RECONBENCH_TRUTHSCORE")

# Valid configurations (wall, bore, inclusions), their coefficients, angles
# and picture size. Values a decimal file holds exactly, so the generator
# reads the very doubles the package gets.
CASES = [
    ([[30, 30, 23.5], [30.5, 29.25, 15.5], [33.25, 29.5, 5.125], [22.5, 31.25, 5]],
     0.5, 2.0, [0, 30, 75], 60),
    ([[49.5, 49.5, 45], [49, 50.5, 38.25], [40, 40, 8], [62.5, 56, 6.5], [47, 66, 5.25]],
     1.0, 1.75, [0, 45, 90, 135, 17.5, 200], 100),
    ([[24, 24.5, 20], [24, 24, 16.5]], 1.25, 1.0, [10, 95], 49),
]


def init_text(lac_cyl, lac_circ, angles, pic_size):
    lines = [f"PROJ_NUM = {len(angles)}"] + [f"PROJ_ANGLE = {a}" for a in angles]
    lines += [f"PIC_SIZE = {pic_size}", f"LAC_CYL = {lac_cyl}", f"LAC_CIRC = {lac_circ}"]
    return "\n".join(lines) + "\n"


@unittest.skipUnless(SINOFORGE, "RECONBENCH_SINOFORGE names the built sinoforge")
class AgainstSinoforge(unittest.TestCase):
    def test_exact_projections_are_the_generators_case(self):
        for circles, lac_cyl, lac_circ, angles, pic_size in CASES:
            with self.subTest(circles=len(circles), pic_size=pic_size), \
                    tempfile.TemporaryDirectory() as d:
                with open(os.path.join(d, "init.t"), "w") as f:
                    f.write(init_text(lac_cyl, lac_circ, angles, pic_size))
                with open(os.path.join(d, "circles_o.t"), "w") as f:
                    f.write(f"{len(circles)}\n" + "".join("%g %g %g\n" % tuple(c) for c in circles))
                subprocess.run([SINOFORGE, "-q"], cwd=d, check=True)
                with open(os.path.join(d, "proj.txt")) as f:
                    want = f.read().split()
                pipe = rb.Pipe(np.array(circles, dtype=float), lac_cyl, lac_circ)
                got = rb.project_pipe(pipe, np.array(angles, dtype=float), pic_size)
                self.assertEqual(got.shape, (len(angles), pic_size))
                self.assertEqual(["%f" % v for v in got.ravel()], want)


@unittest.skipUnless(SINOFORGE and TRUTHSCORE, "the built sinoforge and truthscore")
class AgainstTruthscore(unittest.TestCase):
    def test_score2d_gives_truthscores_keys_and_values(self):
        for circles, lac_cyl, lac_circ, angles, pic_size in CASES[:2]:
            with self.subTest(pic_size=pic_size), tempfile.TemporaryDirectory() as d:
                with open(os.path.join(d, "init.t"), "w") as f:
                    f.write(init_text(lac_cyl, lac_circ, angles, pic_size))
                with open(os.path.join(d, "circles_o.t"), "w") as f:
                    f.write(f"{len(circles)}\n" + "".join("%g %g %g\n" % tuple(c) for c in circles))
                subprocess.run([SINOFORGE, "-q"], cwd=d, check=True)
                os.rename(os.path.join(d, "proj.txt"), os.path.join(d, "toReconstruct_filter_o.t"))
                result = np.array(circles, dtype=float)
                result[2, :] += (0.5, -0.25, 0.5)
                result = result[:-1] if len(result) > 3 else result
                with open(os.path.join(d, "result.txt"), "w") as f:
                    f.write(f"{len(result)}\n" + "".join("%g %g %g\n" % tuple(c) for c in result))
                line = subprocess.run([TRUTHSCORE, "2d", "origin.txt", "result.txt", "init.t"],
                                      cwd=d, check=True, capture_output=True, text=True).stdout
                want = dict(pair.split("=", 1) for pair in line.split())
                with open(os.path.join(d, "toReconstruct_filter_o.t")) as f:
                    measured = np.array([float(w) for w in f.read().split()])
                got = rb.score2d(rb.Pipe(np.array(circles, dtype=float), lac_cyl, lac_circ),
                                 rb.Pipe(result), measured.reshape(len(angles), pic_size),
                                 np.array(angles, dtype=float), pic_size)
                self.assertEqual(list(got), list(want))
                for key, text in want.items():
                    value = got[key]
                    shown = ("%.6f" % value if value == value else "nan") \
                        if isinstance(value, float) else str(value)
                    self.assertEqual(shown, text, key)


class FastProjector(unittest.TestCase):
    def test_one_angle_gives_the_exact_bins_and_several_may_differ(self):
        pipe = rb.Pipe(np.array(CASES[1][0], dtype=float), 1.0, 1.75)
        for angle in (0.0, 33.0, 120.0):
            np.testing.assert_array_equal(rb.project_pipe(pipe, np.array([angle]), 100, exact=False),
                                          rb.project_pipe(pipe, np.array([angle]), 100))
        # The generator centres the pipe off the rotation centre: the fast
        # projector's shared wall and bore chords then differ from the exact ones.
        angles = np.array([0.0, 60.0])
        self.assertFalse(np.array_equal(rb.project_pipe(pipe, angles, 100, exact=False),
                                        rb.project_pipe(pipe, angles, 100)))


if __name__ == "__main__":
    unittest.main()
