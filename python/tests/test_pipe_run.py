"""make_pipe_case against the generator and reconstruct_pipe against the
driver, on the same seeds and settings: the files they write, byte for byte."""

import os
import re
import signal
import subprocess
import tempfile
import threading
import unittest

import numpy as np

import reconbench as rb

SINOFORGE = os.environ.get("RECONBENCH_SINOFORGE")
FOUR = np.array([0.0, 45.0, 90.0, 135.0])


def circle_list(circles):
    """A configuration as the circle-list files hold it."""
    return f"{len(circles)}\n" + "".join("%g %g %g\n" % tuple(c) for c in circles)


def projection_dumps(views):
    """Projections as the generator's proj.txt holds them."""
    return "".join("".join("%f\n" % b for b in row) + "\n" for row in views)


def init_text(angles, pic_size=None, noise_perc=None, lac=None, exact=False):
    lines = [f"PROJ_NUM = {len(angles)}"] + [f"PROJ_ANGLE = {a:g}" for a in angles]
    if pic_size is not None:
        lines.append(f"PIC_SIZE = {pic_size}")
    if noise_perc is not None:
        lines.append(f"NOISE_PERC = {noise_perc:g}")
    if lac is not None:
        lines += [f"LAC_CYL = {lac[0]:g}", f"LAC_CIRC = {lac[1]:g}"]
    if exact:
        lines.append("PROJECTOR = EXACT")
    return "\n".join(lines) + "\n"


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def read(path):
    with open(path) as f:
        return f.read()


def log_rows(log):
    if hasattr(log, "to_records"):
        log = log.to_records(index=False)
    return [tuple(row) for row in log]


def csv_text(row):
    """A row as out/log.csv has it, without the seconds."""
    return "%d,%d,%f,%f,%f,%d" % tuple(row[:6])


# seed, circles, angles, pic_size, noise_perc, coefficients, smallest radius
CASES = [
    (7, 6, FOUR, None, None, None, None),
    (8, 5, FOUR, None, 15, None, None),  # the noise of a missing init.t, drawn as it draws
    (9, 4, np.array([0.0, 30.0, 60.0, 90.0, 120.0, 150.0]), 64, None, (1.5, 0.5), 3.0),
    (10, 3, np.array([10.0, 100.0]), 101, 5, None, None),  # an odd picture
]


@unittest.skipUnless(SINOFORGE, "RECONBENCH_SINOFORGE names the built sinoforge")
class CaseAgainstTheGenerator(unittest.TestCase):
    def test_same_configuration_and_projections_as_origin_and_proj(self):
        for seed, circles, angles, pic_size, noise_perc, lac, radius in CASES:
            with self.subTest(seed=seed), tempfile.TemporaryDirectory() as d:
                write(os.path.join(d, "init.t"), init_text(angles, pic_size, noise_perc, lac))
                command = [SINOFORGE, "-r", "-c", str(circles), "-s", str(seed), "-q"]
                command += ["-m", str(radius)] if radius else []
                done = subprocess.run(command, cwd=d, capture_output=True, text=True)
                self.assertEqual(done.returncode, 0, done.stderr)
                pipe, views = rb.make_pipe_case(
                    seed, circles, angles, pic_size or 100, noise_perc,
                    *(lac or (1.0, 1.0)), min_radius=radius or 5.0)
                self.assertEqual(circle_list(pipe.circles), read(os.path.join(d, "origin.txt")))
                self.assertEqual(projection_dumps(views), read(os.path.join(d, "proj.txt")))
                self.assertEqual(views.shape, (len(angles), pic_size or 100))

    def test_a_noise_model_and_a_circle_list_of_ones_own(self):
        with tempfile.TemporaryDirectory() as d:
            write(os.path.join(d, "init.t"), init_text(FOUR))
            mine = np.array([[50, 50, 40], [50.5, 49.5, 30], [45, 50, 6], [60, 55, 7.25]])
            write(os.path.join(d, "mine.t"), circle_list(mine))
            done = subprocess.run([SINOFORGE, "-s", "3", "-q", "--circles", "mine.t", "--noise",
                                   "gaussian:0.5", "--noise-seed", "99", "--npy"],
                                  cwd=d, capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stderr)
            pipe, views = rb.make_pipe_case(3, angles=FOUR, noise_perc=None,
                                            configuration=rb.Pipe(mine), noise="gaussian:0.5",
                                            noise_seed=99)
            np.testing.assert_array_equal(pipe.circles, mine)
            np.testing.assert_array_equal(views, np.load(os.path.join(d, "proj.npy")))
            clean = np.load(os.path.join(d, "proj_noisefree.npy"))
            np.testing.assert_array_equal(rb.project_pipe(pipe, FOUR, 100), clean)
            self.assertFalse(np.array_equal(views, clean))


# name, parameters.t, conf.txt, penalty.t, init.t options, out/init.t (None: none), keywords
RUNS = [
    ("plain, defaults but the plan", "150 0 0.25 0.01 0.01 0.01 0.0025 0.2 {seed}\n",
     "2\n3 4\n20 20\n", None, {}, None, dict(plan=((3, 20), (4, 20)), max_iter=150)),
    ("tuned and exact", "120 0 0.25 0.05 0.05 0.05 0.0025 0.2 {seed} 1\n", "1\n6\n30\n", None,
     dict(exact=True), None,
     dict(plan=((6, 30),), max_iter=120, p_count=0.05, p_move=0.05, p_size=0.05, tuned=True,
          exact=True)),
    ("a penalty table and a population drawn in the run's own settings",
     "200 0 0.4 0.1 0.1 0.1 0.005 0.5 {seed}\n", "2\n5 6\n10 15\n", "4\n3 2 1 0\n",
     dict(lac=(1.5, 0.5)), dict(pic_size=100),
     dict(plan=((5, 10), (6, 15)), max_iter=200, p_cross=0.4, p_count=0.1, p_move=0.1,
          p_size=0.1, proj_weight=0.005, penalty_weight=0.5, penalty=np.array([3.0, 2, 1, 0]),
          lac_cyl=1.5, lac_circ=0.5)),
    ("a target reached", "5000 2.5 0.25 0.01 0.01 0.01 0.0025 0.2 {seed}\n", "1\n6\n40\n", None,
     {}, None, dict(plan=((6, 40),), max_iter=5000, target=2.5)),
]


@unittest.skipUnless(SINOFORGE, "RECONBENCH_SINOFORGE names the built sinoforge")
class ReconstructionAgainstTheDriver(unittest.TestCase):
    def test_same_result_log_and_output_as_the_driver(self):
        pipe_seed = 11
        truth, measured = rb.make_pipe_case(pipe_seed, 6, FOUR, noise_perc=None)
        for k, (name, params, conf, penalty, init, out_init, keywords) in enumerate(RUNS):
            seed = 100 + k
            with self.subTest(name), tempfile.TemporaryDirectory() as d:
                os.mkdir(os.path.join(d, "out"))
                write(os.path.join(d, "parameters.t"), params.format(seed=seed))
                write(os.path.join(d, "conf.txt"), conf)
                if penalty:
                    write(os.path.join(d, "penalty.t"), penalty)
                write(os.path.join(d, "init.t"), init_text(FOUR, **init))
                generation = None
                if out_init is not None:
                    write(os.path.join(d, "out", "init.t"), init_text(FOUR, **out_init))
                    generation = dict(angles=FOUR, **out_init)
                write(os.path.join(d, "toReconstruct_filter_o.t"), projection_dumps(measured))
                done = subprocess.run([SINOFORGE], cwd=d, capture_output=True, text=True)
                self.assertEqual(done.returncode, 0, done.stderr)

                r = rb.reconstruct_pipe(measured, FOUR, seed, generation=generation, **keywords)
                self.assertEqual(circle_list(r.configuration.circles),
                                 read(os.path.join(d, "out", "result.txt")))
                printed = [line for line in done.stdout.splitlines(True) if " time: " not in line]
                self.assertEqual(r.output, "".join(printed))
                log = read(os.path.join(d, "out", "log.csv")).splitlines()
                self.assertEqual([csv_text(row) for row in log_rows(r.log)],
                                 [line.rsplit(",", 1)[0] for line in log[1:]])
                best = [line for line in done.stdout.splitlines()
                        if line.startswith("best value: ")]
                self.assertEqual("best value: %f" % r.fitness, best[-1])
                # The summary line: the tuned search's polish evaluates beyond the log.
                summary = re.search(r"sinoforge: (\d+) generations, (\d+) evaluations",
                                    done.stderr)
                self.assertEqual((r.generations, r.evaluations),
                                 (int(summary[1]), int(summary[2])))
                self.assertEqual(r.generations, len(log) - 1)
                self.assertEqual(r.stop_reason, "done")
                # The result as the judge scores it (with the run's coefficients):
                # the value the run printed.
                judged = rb.Pipe(truth.circles, r.configuration.lac_cyl, r.configuration.lac_circ)
                scores = rb.score2d(judged, r.configuration, measured, FOUR, 100,
                                    penalty=keywords.get("penalty"),
                                    proj_weight=keywords.get("proj_weight"),
                                    penalty_weight=keywords.get("penalty_weight"))
                key = "fitness_result_exact" if keywords.get("exact") else "fitness_result"
                self.assertAlmostEqual(scores[key], r.fitness, places=5)


class ReconstructionInTheProcess(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.truth, cls.measured = rb.make_pipe_case(21, 6, FOUR, noise_perc=None)

    def run_pipe(self, **keywords):
        return rb.reconstruct_pipe(self.measured, FOUR, 5, **dict(dict(plan=((6, 20),),
                                                                       max_iter=60), **keywords))

    def test_the_same_seed_gives_the_same_run_and_another_seed_another(self):
        first, again, other = self.run_pipe(), self.run_pipe(), rb.reconstruct_pipe(
            self.measured, FOUR, 6, plan=((6, 20),), max_iter=60)
        self.assertEqual(first.output, again.output)
        np.testing.assert_array_equal(first.configuration.circles, again.configuration.circles)
        self.assertNotEqual(first.output, other.output)

    def test_a_callback_sees_every_row_and_a_true_return_stops_the_run(self):
        seen = []

        def callback(row):
            seen.append(tuple(row))
            return row["generation"] == 7

        r = self.run_pipe(callback=callback)
        full = self.run_pipe()
        self.assertEqual(r.stop_reason, "callback")
        self.assertEqual(r.generations, 7)
        self.assertEqual(seen, log_rows(r.log))
        self.assertEqual([csv_text(row) for row in log_rows(r.log)],
                         [csv_text(row) for row in log_rows(full.log)[:7]])

    def test_a_time_limit_stops_after_the_generation_that_reaches_it(self):
        r = rb.reconstruct_pipe(self.measured, FOUR, 5, plan=((6, 50),), max_iter=10**6,
                                time_limit=0.2)
        self.assertEqual(r.stop_reason, "time")
        self.assertLess(r.generations, 10**6)
        self.assertGreaterEqual(log_rows(r.log)[-1][6], 0.2)

    def test_ctrl_c_stops_the_run_and_keeps_the_result(self):
        started = threading.Event()

        def interrupt():
            started.wait()
            os.kill(os.getpid(), signal.SIGINT)

        sender = threading.Thread(target=interrupt)
        sender.start()
        r = rb.reconstruct_pipe(self.measured, FOUR, 5, plan=((6, 50),), max_iter=10**6,
                                callback=lambda row: row["generation"] == 3 and started.set())
        sender.join()
        self.assertTrue(r.interrupted)
        self.assertEqual(r.stop_reason, "interrupt")
        self.assertGreaterEqual(r.generations, 3)
        self.assertLess(r.generations, 10**6)
        self.assertEqual(log_rows(r.log)[-1][0], r.generations)
        self.assertTrue(r.output.endswith(circle_list(r.configuration.circles)))

    def test_a_callback_that_calls_the_2d_side_is_refused(self):
        def callback(row):
            rb.make_pipe_case(1)

        with self.assertRaisesRegex(RuntimeError, "busy"):
            self.run_pipe(callback=callback)
        # The lock was let go: the next call runs.
        self.assertEqual(self.run_pipe().generations, 60)

    def test_no_generation_leaves_member_0_and_says_so(self):
        r = self.run_pipe(max_iter=0)
        self.assertEqual(r.generations, 0)
        self.assertEqual(r.fitness, 1e7)
        self.assertEqual(len(r.warnings), 1)
        self.assertIn("no generation ran", r.warnings[0])


if __name__ == "__main__":
    unittest.main()
