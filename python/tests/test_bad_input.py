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
    # The generator's case in memory.
    ("a pipe case of one angle", lambda: rb.make_pipe_case(1, angles=np.array([0.0])), ValueError,
     "2 angles at least, not 1"),
    ("a pipe case with angles as a list", lambda: rb.make_pipe_case(1, angles=[0.0, 45.0]),
     ValueError, "angles must be a numpy array, not list"),
    ("a pipe case with angles in two dimensions",
     lambda: rb.make_pipe_case(1, angles=np.zeros((2, 2))), ValueError, r"shape \(k,\)"),
    ("a pipe case with a NaN angle", lambda: rb.make_pipe_case(1, angles=np.array([0, np.nan])),
     ValueError, "angles: value 1 is NaN"),
    ("a pipe case of side 0", lambda: rb.make_pipe_case(1, pic_size=0), ValueError,
     "pic_size must be positive, not 0"),
    ("a pipe case of a negative side", lambda: rb.make_pipe_case(1, pic_size=-5), ValueError,
     "pic_size must be positive, not -5"),
    ("a pipe case of one circle", lambda: rb.make_pipe_case(1, circles=1), ValueError,
     "2 circles or more, not 1"),
    ("a pipe case with a smallest radius of 0", lambda: rb.make_pipe_case(1, min_radius=0),
     ValueError, "min_radius must be at least"),
    ("a pipe case with infinite noise", lambda: rb.make_pipe_case(1, noise_perc=float("inf")),
     ValueError, "noise_perc must be finite"),
    ("a pipe case with an unknown noise model", lambda: rb.make_pipe_case(1, noise="salt:3"),
     ValueError, "noise: "),
    ("a pipe case of a configuration with NaN",
     lambda: rb.make_pipe_case(1, configuration=nan_pipe()), ValueError, "value 5 is NaN"),
    ("a pipe case of a configuration of ints in Fortran order",
     lambda: rb.make_pipe_case(1, configuration=rb.Pipe(np.asfortranarray(PIPE.circles))),
     ValueError, "C order"),
    ("a pipe case of an invalid configuration",
     lambda: rb.make_pipe_case(1, configuration=rb.Pipe(np.array([[50, 50, 40], [50, 50, 45.0]]))),
     ValueError, "not valid: the wall leaves the picture, or the bore is not strictly inside"),
    ("a pipe case of a negative radius",
     lambda: rb.make_pipe_case(1, configuration=rb.Pipe(np.array([[50, 50, 40], [50, 50, -4.0]]))),
     ValueError, "circle 1 has a negative radius"),
    ("a pipe case of no Pipe", lambda: rb.make_pipe_case(1, configuration=PIPE.circles), TypeError,
     "reconbench.Pipe"),
    # The driver's reconstruction in memory.
    ("reconstruct_pipe with measured as a list",
     lambda: rb.reconstruct_pipe([[0.0] * 60] * 2, ANGLES, 1), ValueError,
     "measured must be a numpy array, not list"),
    ("reconstruct_pipe with measured of another view count",
     lambda: rb.reconstruct_pipe(np.zeros((3, 60)), ANGLES, 1), ValueError,
     r"measured must have shape \(2, k\), not \(3, 60\)"),
    ("reconstruct_pipe with measured of one dimension",
     lambda: rb.reconstruct_pipe(np.zeros(120), ANGLES, 1), ValueError, r"not \(120,\)"),
    ("reconstruct_pipe with measured of complex numbers",
     lambda: rb.reconstruct_pipe(np.zeros((2, 60), complex), ANGLES, 1), ValueError,
     "real array, not complex128"),
    ("reconstruct_pipe with measured in Fortran order",
     lambda: rb.reconstruct_pipe(np.asfortranarray(np.zeros((2, 60))), ANGLES, 1), ValueError,
     "C order"),
    ("reconstruct_pipe with NaN measured",
     lambda: rb.reconstruct_pipe(np.full((2, 60), np.nan), ANGLES, 1), ValueError,
     "measured: value 0 is NaN"),
    ("reconstruct_pipe with no bins", lambda: rb.reconstruct_pipe(np.zeros((2, 0)), ANGLES, 1),
     ValueError, "one bin per view at least"),
    ("reconstruct_pipe without angles",
     lambda: rb.reconstruct_pipe(np.zeros((0, 60)), np.zeros(0), 1), ValueError,
     "one angle at least, not 0"),
    ("reconstruct_pipe with an infinite penalty",
     lambda: rb.reconstruct_pipe(np.zeros((2, 60)), ANGLES, 1, penalty=np.array([1, np.inf])),
     ValueError, "penalty: value 1 is infinite"),
    ("reconstruct_pipe with a penalty list",
     lambda: rb.reconstruct_pipe(np.zeros((2, 60)), ANGLES, 1, penalty=[1.0, 2.0]), ValueError,
     "penalty must be a numpy array"),
    ("reconstruct_pipe with a negative plan",
     lambda: rb.reconstruct_pipe(np.zeros((2, 60)), ANGLES, 1, plan=[(3, -1)]), ValueError,
     "negative count"),
    ("reconstruct_pipe with an empty plan",
     lambda: rb.reconstruct_pipe(np.zeros((2, 60)), ANGLES, 1, plan=[(3, 0)]), ValueError,
     "asks for no configurations"),
    ("reconstruct_pipe with a plan of single numbers",
     lambda: rb.reconstruct_pipe(np.zeros((2, 60)), ANGLES, 1, plan=[(3,)]), ValueError,
     "pairs of"),
    ("reconstruct_pipe with a plan of one-circle pipes",
     lambda: rb.reconstruct_pipe(np.zeros((2, 60)), ANGLES, 1, plan=[(1, 2)]), ValueError,
     "pair 0 asks for configurations of 1 circles; the generator needs 2 or more"),
    ("reconstruct_pipe with a NaN weight",
     lambda: rb.reconstruct_pipe(np.zeros((2, 60)), ANGLES, 1, proj_weight=float("nan")),
     ValueError, "proj_weight must be finite"),
    ("reconstruct_pipe with generation angles of one view",
     lambda: rb.reconstruct_pipe(np.zeros((2, 60)), ANGLES, 1,
                                 generation=dict(angles=np.array([0.0]))),
     ValueError, "2 angles at least"),
    ("reconstruct_pipe with an unknown generation key",
     lambda: rb.reconstruct_pipe(np.zeros((2, 60)), ANGLES, 1, generation=dict(size=60)),
     TypeError, "unknown keys"),
    ("reconstruct_pipe with a seed out of range",
     lambda: rb.reconstruct_pipe(np.zeros((2, 60)), ANGLES, -2**31 - 1), ValueError,
     "outside -2147483648"),
    ("reconstruct_pipe with a callback that is no function",
     lambda: rb.reconstruct_pipe(np.zeros((2, 60)), ANGLES, 1, callback=1), TypeError,
     "callback must be callable"),
    # Checkpoints.
    ("resuming from a missing file",
     lambda: rb.reconstruct(GOOD, 1, resume="/nonexistent/checkpoint.txt"), FileNotFoundError,
     "cannot resume from '/nonexistent/checkpoint.txt'"),
    ("checkpoints every 0 seconds", lambda: rb.reconstruct(GOOD, 1, checkpoint_every=0), ValueError,
     "checkpoint_every must be positive"),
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


class BadCheckpoints(unittest.TestCase):
    def test_a_damaged_or_foreign_checkpoint_is_refused_with_voxelbreeds_reason(self):
        _, projections = rb.make_case(8, 20)
        with tempfile.TemporaryDirectory() as d:
            damaged = os.path.join(d, "damaged.txt")
            with open(damaged, "w") as f:
                f.write("not a checkpoint\n")
            with self.assertRaisesRegex(ValueError, "cannot resume from '.*damaged.txt': "):
                rb.reconstruct(projections, 1, tuned=False, population=10, iterations=3,
                               resume=damaged)
            made = os.path.join(d, "made.txt")
            rb.reconstruct(projections, 1, tuned=False, population=10, iterations=3,
                           checkpoint=made)
            with self.assertRaisesRegex(ValueError, "made with -p 10, this run has -p 12"):
                rb.reconstruct(projections, 1, tuned=False, population=12, iterations=3,
                               resume=made)
            with self.assertRaisesRegex(ValueError, "other projections"):
                rb.reconstruct(rb.make_case(9, 20)[1], 1, tuned=False, population=10,
                               iterations=3, resume=made)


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
