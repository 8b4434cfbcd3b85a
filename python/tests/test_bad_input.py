"""Every kind of bad array, and bad settings, raise with a message that says
what is wrong; nothing crashes or ends the process."""

import os
import tempfile
import unittest

import numpy as np

import reconbench as rb

SPHERES = np.array([[10, 10, 10, 5], [5, 6, 7, 3]], dtype=np.int32)
GOOD = rb.project(SPHERES, 20)
PIPE = rb.Pipe(np.array([[30, 30, 23.5], [30.5, 29.25, 15.5]]), 1.0, 1.0)
ANGLES = np.array([0.0, 45.0])


def nan_pipe():
    circles = PIPE.circles.copy()
    circles[1, 2] = np.nan
    return rb.Pipe(circles, 1.0, 1.0)


# (what is tried, the call, the exception, a part of its message)
BAD = [
    ("spheres not an array", lambda: rb.project([[1, 2, 3, 4]], 20), ValueError,
     "spheres must be a numpy array, not list"),
    ("spheres of floats", lambda: rb.project(SPHERES.astype(float), 20), ValueError,
     "spheres must be an integer array, not float64"),
    ("spheres of bools", lambda: rb.voxelise(SPHERES > 0, 20), ValueError,
     "integer array, not bool"),
    ("spheres of three columns", lambda: rb.voxelise(SPHERES[:, :3].copy(), 20), ValueError,
     r"shape \(k, 4\), not \(2, 3\)"),
    ("spheres in one dimension", lambda: rb.voxelise(SPHERES.ravel(), 20), ValueError,
     r"shape \(k, 4\), not \(8,\)"),
    ("spheres in Fortran order", lambda: rb.project(np.asfortranarray(SPHERES), 20), ValueError,
     "C order"),
    ("a negative radius", lambda: rb.project(np.array([[1, 2, 3, -1]]), 20), ValueError,
     "sphere 0 has a negative radius"),
    ("a value past int32", lambda: rb.project(np.array([[2**40, 2, 3, 1]]), 20), ValueError,
     "does not fit a 32-bit integer"),
    ("a uint64 value past int32", lambda: rb.project(np.array([[2**63, 2, 3, 1]], dtype=np.uint64), 20),
     ValueError, "does not fit a 32-bit integer"),
    ("a side of 0", lambda: rb.voxelise(SPHERES, 0), ValueError, "n must be positive, not 0"),
    ("a negative side", lambda: rb.project(SPHERES, -3), ValueError, "n must be positive, not -3"),
    ("unknown axes", lambda: rb.project(SPHERES, 20, "xy"), ValueError, 'axes must be "z" or "zyx"'),
    ("projections of two blocks", lambda: rb.fitness(SPHERES, GOOD[:2].copy()), ValueError,
     r"shape \(3, n, n\), not \(3, 20, 20\)|not \(2, 20, 20\)"),
    ("projections not square", lambda: rb.fitness(SPHERES, GOOD[:, :, :19].copy()), ValueError,
     r"not \(3, 20, 19\)"),
    ("projections of floats", lambda: rb.fitness(SPHERES, GOOD.astype(np.float32)), ValueError,
     "integer array, not float32"),
    ("projections as a view", lambda: rb.fitness(SPHERES, GOOD[:, ::2, ::2]), ValueError, "C order"),
    ("projections of side 0", lambda: rb.fitness(SPHERES, np.zeros((3, 0, 0), np.int32)), ValueError,
     "side 0"),
    ("a volume not cubic", lambda: rb.project_volume(np.zeros((4, 4, 5), bool)), ValueError,
     r"shape \(n, n, n\), not \(4, 4, 5\)"),
    ("a volume of 2s", lambda: rb.project_volume(np.full((4, 4, 4), 2)), ValueError,
     "only 0 and 1, not 2"),
    ("a volume of floats", lambda: rb.project_volume(np.zeros((4, 4, 4))), ValueError,
     "bool or integer array, not float64"),
    ("a case too small", lambda: rb.make_case(1, 9), ValueError, "Picture size must be at least 10."),
    ("an unknown noise model", lambda: rb.make_case(1, 20, noise="salt:3"), ValueError, "noise: "),
    ("a noise that is no text", lambda: rb.make_case(1, 20, noise=2.0), TypeError,
     "noise must be a text"),
    ("reconstructing a side of 9", lambda: rb.reconstruct(np.zeros((3, 9, 9), np.int32), 1),
     ValueError, "Picture size must be at least 10."),
    ("reconstructing with an unknown option",
     lambda: rb.reconstruct(GOOD, 1, populaton=5), TypeError, "unknown options \\['populaton'\\]"),
    ("a seed out of range", lambda: rb.make_case(2**32, 20), ValueError, "outside -2147483648"),
    ("a seed that is no whole number", lambda: rb.make_case(1.5, 20), TypeError, "seed must be a whole"),
    ("a budget of 0", lambda: rb.reconstruct(GOOD, 1, budget=0), ValueError, "budget must be positive"),
    ("a time limit of NaN", lambda: rb.reconstruct(GOOD, 1, time_limit=float("nan")), ValueError,
     "time_limit must be finite"),
    ("a callback that is no function", lambda: rb.reconstruct(GOOD, 1, callback=3), TypeError,
     "callback must be callable"),
    ("a pipe of one circle", lambda: rb.project_pipe(rb.Pipe(PIPE.circles[:1].copy()), ANGLES, 60),
     ValueError, "wall and the bore at least"),
    ("a pipe with NaN", lambda: rb.project_pipe(nan_pipe(), ANGLES, 60), ValueError,
     "value 5 is NaN"),
    ("angles with infinity", lambda: rb.project_pipe(PIPE, np.array([0, np.inf]), 60), ValueError,
     "angles: value 1 is infinite"),
    ("no angles", lambda: rb.project_pipe(PIPE, np.zeros(0), 60), ValueError, "one angle at least"),
    ("angles of strings", lambda: rb.project_pipe(PIPE, np.array(["0"]), 60), ValueError,
     "real array, not <U1"),
    ("a picture of side 0", lambda: rb.project_pipe(PIPE, ANGLES, 0), ValueError,
     "pic_size must be positive"),
    ("a configuration that is no Pipe", lambda: rb.project_pipe(PIPE.circles, ANGLES, 60), TypeError,
     "reconbench.Pipe"),
    ("score2d with measured of the wrong shape",
     lambda: rb.score2d(PIPE, PIPE, np.zeros((3, 60)), ANGLES, 60), ValueError,
     r"measured must have shape \(2, 60\), not \(3, 60\)"),
    ("score2d with NaN measured",
     lambda: rb.score2d(PIPE, PIPE, np.full((2, 60), np.nan), ANGLES, 60), ValueError,
     "measured: value 0 is NaN"),
    ("score3d with a bad result", lambda: rb.score3d(SPHERES, SPHERES.astype(float), GOOD),
     ValueError, "result must be an integer array"),
]


class Files(unittest.TestCase):
    def test_read_projections_reads_what_voxelbreed_reads_and_refuses_the_rest(self):
        with tempfile.TemporaryDirectory() as d:
            def path(name, text):
                p = os.path.join(d, name)
                with open(p, "w") as f:
                    f.write(text)
                return p

            _, zyx = rb.make_case(3, 12, "zyx")
            good = path("good.txt", "12\n" + " ".join(map(str, zyx.ravel())) + "\naxes zyx 1\n")
            got, axes = rb.read_projections(good)
            np.testing.assert_array_equal(got, zyx)
            self.assertEqual(axes, "zyx")
            with self.assertRaises(FileNotFoundError) as caught:
                rb.read_projections(os.path.join(d, "missing.txt"))
            self.assertIn("Can't open file.", str(caught.exception))
            self.assertEqual(caught.exception.filename, os.path.join(d, "missing.txt"))
            with self.assertRaises(IsADirectoryError):
                rb.read_projections(d)
            for name, text, message in (("size.txt", "x", "Can't read picture size."),
                                        ("short.txt", "12\n1 2 3", "Can't read projection data."),
                                        ("trailer.txt", "12\n" + "0 " * 432 + "\naxes zyx 9\n",
                                         "Can't read projection data.")):
                with self.subTest(name), self.assertRaisesRegex(ValueError, message):
                    rb.read_projections(path(name, text))


class BadInput(unittest.TestCase):
    def test_each_bad_input_raises_with_its_message(self):
        for what, call, exception, message in BAD:
            with self.subTest(what):
                with self.assertRaisesRegex(exception, message):
                    call()

    def test_the_model_still_works_after_the_refusals(self):
        for _, call, exception, _ in BAD:
            with self.assertRaises(exception):
                call()
        np.testing.assert_array_equal(rb.project(SPHERES, 20), GOOD)


if __name__ == "__main__":
    unittest.main()
