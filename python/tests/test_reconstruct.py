"""reconstruct against voxelbreed on the same file, and what a run in the
process adds: the callback, Ctrl-C, a time limit, threads of Python."""

import os
import signal
import subprocess
import tempfile
import threading
import time
import unittest

import numpy as np

import reconbench as rb

VOXELBREED = os.environ.get("RECONBENCH_VOXELBREED")

# voxelbreed's letters for reconstruct's options.
LETTERS = {"population": "-p", "iterations": "-m", "epsilon": "-e", "crossover": "-1",
           "mutate_count": "-2", "mutate_move": "-3", "mutate_resize": "-4", "cap": "-c",
           "islands": "-k"}

PLAIN = dict(population=60, iterations=25, crossover=0.6, mutate_count=0.3, mutate_move=0.4,
             mutate_resize=0.4)
RUNS = [
    # seed, side, axes, tuned, options, budget
    (21, 30, "z", False, PLAIN, None),
    (22, 33, "zyx", False, PLAIN, None),
    (23, 30, "z", True, dict(population=40, iterations=15), None),
    (24, 31, "zyx", True, dict(population=40, iterations=15, cap=8, islands=2), None),
    (25, 30, "z", False, PLAIN, 700),
]


def log_rows(log):
    """The log as tuples, whether a structured array or a DataFrame."""
    if hasattr(log, "to_records"):
        log = log.to_records(index=False)
    return [tuple(row) for row in log]


def csv_text(row):
    """A log row as voxelbreed's -l writes it, without the seconds."""
    return "%d,%d,%d,%.3f,%d,%d,%d,%.3f" % tuple(row[:8])


def on_threads_at_once(run, cases):
    """run(seed, tuned) for each (seed, tuned, axes) case, each on a thread of
    its own, all started before any is waited for."""
    threads = [threading.Thread(target=run, args=(seed, tuned)) for seed, tuned, _ in cases]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


def write_projections(path, projections, axes):
    n = projections.shape[1]
    with open(path, "w") as f:
        f.write(f"{n}\n")
        f.write("".join(f"{v} " for v in projections.ravel()))
        if axes == "zyx":
            f.write("\naxes zyx 1\n")


@unittest.skipUnless(VOXELBREED, "RECONBENCH_VOXELBREED names the built voxelbreed")
class AgainstVoxelbreed(unittest.TestCase):
    def test_same_spheres_fitness_log_and_output_as_voxelbreed(self):
        for seed, n, axes, tuned, options, budget in RUNS:
            with self.subTest(seed=seed, tuned=tuned, axes=axes, budget=budget), \
                    tempfile.TemporaryDirectory() as d:
                _, projections = rb.make_case(seed + 1000, n, axes)
                write_projections(os.path.join(d, "p.txt"), projections, axes)
                command = [VOXELBREED, "-s", str(seed), "-i", "p.txt", "-o", "r.txt", "-l",
                           "log.csv", "-j", "1"]
                command += ["-t"] if tuned else []
                command += ["-b", str(budget)] if budget else []
                for key, value in options.items():
                    command += [LETTERS[key], str(value)]
                done = subprocess.run(command, cwd=d, capture_output=True, text=True)
                self.assertEqual(done.returncode, 0, done.stderr)
                with open(os.path.join(d, "r.txt")) as f:
                    words = [int(w) for w in f.read().split()]
                want_spheres = np.array(words[1:], dtype=np.int32).reshape(words[0], 4)
                with open(os.path.join(d, "log.csv")) as f:
                    want_log = [",".join(line.split(",")[:8]) for line in f.read().splitlines()[1:]]

                r = rb.reconstruct(projections, seed, tuned=tuned, budget=budget, threads=1,
                                   **options)
                np.testing.assert_array_equal(r.spheres, want_spheres, err_msg=f"seed {seed}")
                self.assertEqual(r.output, done.stdout)
                self.assertEqual([csv_text(row) for row in log_rows(r.log)], want_log)
                last = done.stdout.splitlines()[-1]
                self.assertEqual(int(last.split("best fitness: ")[1].split()[0]), r.fitness)
                self.assertEqual(rb.fitness(r.spheres, projections, axes), r.fitness)
                self.assertEqual(r.stop_reason, "done")
                self.assertEqual(r.warnings, [])

    def test_more_threads_than_cpus_warns_with_voxelbreeds_line(self):
        _, projections = rb.make_case(5, 20)
        cpus = len(os.sched_getaffinity(0))
        r = rb.reconstruct(projections, 5, tuned=False, threads=cpus + 1, population=10,
                           iterations=2)
        self.assertEqual(len(r.warnings), 1)
        self.assertIn(f"-j {cpus + 1} is more than the {cpus}", r.warnings[0])


class InTheProcess(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.truth, cls.projections = rb.make_case(31, 32)

    def test_a_callback_sees_every_row_and_a_true_return_stops_the_run(self):
        seen = []

        def callback(row):
            seen.append(tuple(row))
            return row["iteration"] == 4

        r = rb.reconstruct(self.projections, 3, tuned=False, callback=callback, **PLAIN)
        self.assertEqual(r.stop_reason, "callback")
        self.assertEqual(r.iterations, 4)
        self.assertEqual([row[0] for row in seen], [0, 1, 2, 3, 4])
        self.assertEqual(seen, log_rows(r.log))
        full = rb.reconstruct(self.projections, 3, tuned=False, **PLAIN)
        # The stopped run is the full one's beginning.
        self.assertEqual([csv_text(row) for row in log_rows(r.log)],
                         [csv_text(row) for row in log_rows(full.log)[:5]])
        self.assertEqual(rb.fitness(r.spheres, self.projections), r.fitness)

    def test_an_exception_in_the_callback_stops_the_run_and_reaches_the_caller(self):
        def callback(row):
            if row["iteration"] == 2:
                raise KeyError("from the callback")

        with self.assertRaisesRegex(KeyError, "from the callback"):
            rb.reconstruct(self.projections, 3, tuned=False, callback=callback, **PLAIN)

    def test_ctrl_c_stops_the_run_and_keeps_the_result(self):
        # SIGINT from another thread, once the run is under way: it lands
        # during a generation or in the callback, and either way the run
        # stops after the iteration in progress.
        started = threading.Event()

        def callback(row):
            if row["iteration"] == 3:
                started.set()

        def interrupt():
            started.wait()
            os.kill(os.getpid(), signal.SIGINT)

        sender = threading.Thread(target=interrupt)
        sender.start()
        r = rb.reconstruct(self.projections, 4, tuned=False, callback=callback,
                           **dict(PLAIN, population=200, iterations=100000))
        sender.join()
        self.assertTrue(r.interrupted)
        self.assertEqual(r.stop_reason, "interrupt")
        self.assertGreaterEqual(r.iterations, 3)
        self.assertLess(r.iterations, 100000)
        self.assertEqual(log_rows(r.log)[-1][0], r.iterations)
        self.assertEqual(rb.fitness(r.spheres, self.projections), r.fitness)

    def test_a_time_limit_stops_after_the_iteration_that_reaches_it(self):
        r = rb.reconstruct(self.projections, 4, tuned=False, time_limit=0.2,
                           **dict(PLAIN, population=200, iterations=100000))
        self.assertEqual(r.stop_reason, "time")
        self.assertLess(r.iterations, 100000)
        self.assertGreaterEqual(log_rows(r.log)[-1][8], 0.2)

    def test_two_threads_at_once_each_get_the_result_they_get_alone(self):
        cases = [(41, False, "z"), (42, True, "zyx")]
        inputs = {}
        alone = {}
        for seed, tuned, axes in cases:
            inputs[seed] = rb.make_case(seed + 500, 30, axes)[1]
            alone[seed] = rb.reconstruct(inputs[seed], seed, tuned=tuned, population=50,
                                         iterations=20, threads=2)
        together = {}

        def run(seed, tuned):
            together[seed] = rb.reconstruct(inputs[seed], seed, tuned=tuned, population=50,
                                            iterations=20, threads=2)

        on_threads_at_once(run, cases)
        for seed, _, _ in cases:
            with self.subTest(seed=seed):
                np.testing.assert_array_equal(together[seed].spheres, alone[seed].spheres)
                self.assertEqual(together[seed].fitness, alone[seed].fitness)
                self.assertEqual([csv_text(row) for row in log_rows(together[seed].log)],
                                 [csv_text(row) for row in log_rows(alone[seed].log)])

    def test_two_threads_search_at_once(self):
        # Each run, at its first row, waits in its callback until the other
        # has made its first row too. Runs that waited for each other (a lock
        # held, the GIL kept through the search) could never both get there;
        # here one run's search goes on while the other's thread waits.
        cases = [(51, False, "z"), (52, True, "zyx")]
        inputs = {seed: rb.make_case(seed + 500, 40, axes)[1] for seed, _, axes in cases}
        options = dict(population=120, iterations=200, threads=1)
        alone = {seed: rb.reconstruct(inputs[seed], seed, tuned=tuned, **options)
                 for seed, tuned, _ in cases}
        made_a_row = {seed: threading.Event() for seed, _, _ in cases}
        saw_the_other = {}
        together = {}

        def run(seed, tuned):
            other = next(s for s, _, _ in cases if s != seed)

            def callback(row):
                if not made_a_row[seed].is_set():
                    made_a_row[seed].set()
                    saw_the_other[seed] = made_a_row[other].wait(120)

            together[seed] = rb.reconstruct(inputs[seed], seed, tuned=tuned, callback=callback,
                                            **options)

        on_threads_at_once(run, cases)
        self.assertEqual(saw_the_other, {seed: True for seed, _, _ in cases},
                         "a run made no row while the other waited for it")
        for seed, _, _ in cases:
            np.testing.assert_array_equal(together[seed].spheres, alone[seed].spheres)
            self.assertEqual(together[seed].output, alone[seed].output)

    def test_python_runs_while_a_generation_is_searched(self):
        # A thread of Python that held the GIL through a generation would
        # stop this loop for at least that long. Only the pauses between the
        # first and the last row count: before and after the search the
        # worker runs Python (the package's checks, building the result).
        _, projections = rb.make_case(543, 64)
        rows = []
        out = {}

        def search():
            out["r"] = rb.reconstruct(
                projections, 43, tuned=False, threads=1, population=3000, iterations=4,
                callback=lambda row: rows.append(time.perf_counter()),
                **{k: PLAIN[k] for k in ("crossover", "mutate_count", "mutate_move",
                                         "mutate_resize")})

        worker = threading.Thread(target=search)
        worker.start()
        pauses, last = [], time.perf_counter()
        while worker.is_alive():
            now = time.perf_counter()
            if now - last > 0.001:
                pauses.append((last, now))
            last = now
        worker.join()
        longest = max(b - a for a, b in zip(rows, rows[1:]))
        within = [b - a for a, b in pauses if b > rows[0] and a < rows[-1]]
        self.assertLess(max(within, default=0), longest / 2,
                        f"longest generation {longest:.3f} s")

    def test_a_callback_that_calls_the_model_is_refused(self):
        def callback(row):
            rb.project(self.truth, 32)

        with self.assertRaisesRegex(RuntimeError, "busy"):
            rb.reconstruct(self.projections, 3, tuned=False, callback=callback, **PLAIN)



@unittest.skipUnless(VOXELBREED, "RECONBENCH_VOXELBREED names the built voxelbreed")
class Checkpoints(unittest.TestCase):
    """A checkpoint written by one resumes in the other, with the result,
    standard output and (for the rows made after it) log of the run never
    stopped."""

    RUNS = [
        # seed, tuned, axes, options
        (61, False, "z", dict(population=60, iterations=40, crossover=0.6, mutate_count=0.3,
                              mutate_move=0.4, mutate_resize=0.4)),
        (62, True, "zyx", dict(population=40, iterations=30)),
    ]

    def command(self, seed, tuned, options):
        command = [VOXELBREED, "-s", str(seed), "-i", "p.txt", "-o", "r.txt", "-j", "2"]
        command += ["-t"] if tuned else []
        for key, value in options.items():
            command += [LETTERS[key], str(value)]
        return command

    def test_python_resumes_voxelbreeds_and_voxelbreed_resumes_pythons(self):
        for seed, tuned, axes, options in self.RUNS:
            with self.subTest(seed=seed), tempfile.TemporaryDirectory() as d:
                _, projections = rb.make_case(seed + 300, 30, axes)
                write_projections(os.path.join(d, "p.txt"), projections, axes)
                full = subprocess.run(self.command(seed, tuned, options), cwd=d,
                                      capture_output=True, text=True)
                self.assertEqual(full.returncode, 0, full.stderr)
                with open(os.path.join(d, "r.txt")) as f:
                    want_result = f.read()
                whole = rb.reconstruct(projections, seed, tuned=tuned, threads=1, **options)
                self.assertEqual(whole.output, full.stdout)

                # Python stops at iteration 9 and keeps its checkpoint there;
                # voxelbreed goes on from it.
                stop = lambda row: row["iteration"] == 9
                mine = os.path.join(d, "python.ckpt")
                stopped = rb.reconstruct(projections, seed, tuned=tuned, threads=1,
                                         callback=stop, checkpoint=mine, **options)
                self.assertEqual(stopped.stop_reason, "callback")
                os.remove(os.path.join(d, "r.txt"))
                resumed = subprocess.run(self.command(seed, tuned, options) + ["--resume", mine],
                                         cwd=d, capture_output=True, text=True)
                self.assertEqual(resumed.returncode, 0, resumed.stderr)
                self.assertEqual(resumed.stdout, full.stdout)
                with open(os.path.join(d, "r.txt")) as f:
                    self.assertEqual(f.read(), want_result)

                # voxelbreed stops at SIGINT once its first checkpoint stands
                # (or ends first, which resumes just as well); Python goes on.
                # The first checkpoint, of the scored population, comes just
                # before the loop takes SIGINT: a signal between the two ends
                # the process at once, with that checkpoint whole.
                theirs = os.path.join(d, "voxelbreed.ckpt")
                run = subprocess.Popen(self.command(seed, tuned, options) +
                                       ["--checkpoint", theirs, "--checkpoint-iterations", "1"],
                                       cwd=d, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                while run.poll() is None and not os.path.exists(theirs):
                    time.sleep(0.001)
                run.send_signal(signal.SIGINT)
                run.communicate()
                self.assertIn(run.returncode, (0, 130, -signal.SIGINT))
                rows = []
                again = rb.reconstruct(projections, seed, tuned=tuned, threads=2, resume=theirs,
                                       callback=lambda row: rows.append(tuple(row)), **options)
                self.assertEqual(again.output, full.stdout)
                np.testing.assert_array_equal(again.spheres, whole.spheres)
                self.assertEqual(again.fitness, whole.fitness)
                self.assertEqual(again.iterations, whole.iterations)
                self.assertEqual(again.evaluations, whole.evaluations)
                tail = [csv_text(row) for row in log_rows(whole.log)][-len(rows):] if rows else []
                self.assertEqual([csv_text(row) for row in rows], tail)


if __name__ == "__main__":
    unittest.main()
