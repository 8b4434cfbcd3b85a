"""The 3D functions against the programs that write the same things, and
against independent numpy computations."""

import os
import subprocess
import tempfile
import unittest

import numpy as np

import reconbench as rb

SPHERECAST = os.environ.get("RECONBENCH_SPHERECAST")
TRUTHSCORE = os.environ.get("RECONBENCH_TRUTHSCORE")


def read_conf(path):
    with open(path) as f:
        words = f.read().split()
    count = int(words[0])
    return np.array([int(w) for w in words[1:1 + 4 * count]], dtype=np.int64).reshape(count, 4)


def read_projections(path):
    """The values of a projections file and whether it has the three-axis trailer."""
    with open(path) as f:
        text = f.read()
    words = text.split()
    n = int(words[0])
    values = np.array([int(w) for w in words[1:1 + 3 * n * n]], dtype=np.int32)
    return values.reshape(3, n, n), "axes zyx 1" in text


def spherecast(directory, seed, n, axes, extra=()):
    subprocess.run([SPHERECAST, "-s", str(seed), "-p", str(n), "-a", "3" if axes == "zyx" else "1",
                    "-o", "projections.txt", "-c", "conf.txt", *extra], cwd=directory, check=True,
                   stdout=subprocess.DEVNULL)
    return read_conf(os.path.join(directory, "conf.txt")), os.path.join(directory, "projections.txt")


def numpy_volume(spheres, n):
    """The drawing rule written out: a sphere sets the voxels of its box (per
    axis from c - r inclusive to c + r exclusive, clipped to the cube) whose
    squared distance from the centre is at most r^2."""
    volume = np.zeros((n, n, n), dtype=bool)
    for x, y, z, r in spheres:
        lo = [max(c - r, 0) for c in (x, y, z)]
        hi = [min(c + r, n) for c in (x, y, z)]
        if any(h <= l for l, h in zip(lo, hi)):
            continue
        gx, gy, gz = np.meshgrid(*(np.arange(l, h) for l, h in zip(lo, hi)), indexing="ij")
        inside = (gx - x) ** 2 + (gy - y) ** 2 + (gz - z) ** 2 <= r * r
        volume[lo[0]:hi[0], lo[1]:hi[1], lo[2]:hi[2]] |= inside
    return volume


def numpy_projections(volume, axes):
    z = volume.sum(axis=2, dtype=np.int32)
    if axes == "z":
        return np.stack([z, z, z])
    return np.stack([z, volume.sum(axis=1, dtype=np.int32), volume.sum(axis=0, dtype=np.int32)])


# Odd and even sides, where half-voxel centres could go wrong.
CASES = [(seed, n, axes) for seed, n in ((1, 10), (2, 17), (3, 32), (4, 50), (5, 63))
         for axes in ("z", "zyx")]


@unittest.skipUnless(SPHERECAST, "RECONBENCH_SPHERECAST names the built spherecast")
class AgainstSpherecast(unittest.TestCase):
    def test_make_case_and_project_give_spherecasts_files(self):
        for seed, n, axes in CASES:
            with self.subTest(seed=seed, n=n, axes=axes), tempfile.TemporaryDirectory() as d:
                conf, path = spherecast(d, seed, n, axes)
                want, trailer = read_projections(path)
                self.assertEqual(trailer, axes == "zyx")
                spheres, projections = rb.make_case(seed, n, axes)
                np.testing.assert_array_equal(spheres, conf)
                self.assertEqual(projections.dtype, np.int32)
                np.testing.assert_array_equal(projections, want)
                np.testing.assert_array_equal(rb.project(conf, n, axes), want)

    def test_noisy_cases_are_spherecasts(self):
        for seed, axes, noise, noise_seed in ((6, "z", "gaussian:2", None),
                                              (7, "zyx", "poisson:1000", 12),
                                              (8, "zyx", "poisson:50:0.05", None)):
            with self.subTest(seed=seed, noise=noise), tempfile.TemporaryDirectory() as d:
                extra = ["--noise", noise] + (["--noise-seed", str(noise_seed)] if noise_seed else [])
                conf, path = spherecast(d, seed, 30, axes, extra)
                spheres, noisy = rb.make_case(seed, 30, axes, noise=noise, noise_seed=noise_seed)
                np.testing.assert_array_equal(spheres, conf)
                np.testing.assert_array_equal(noisy, read_projections(path)[0])
                self.assertFalse(np.array_equal(noisy, rb.project(spheres, 30, axes)))

    def test_the_seed_is_taken_modulo_two_to_the_32(self):
        a = rb.make_case(-1, 20)
        b = rb.make_case(2**32 - 1, 20)
        np.testing.assert_array_equal(a[0], b[0])


class AgainstNumpy(unittest.TestCase):
    def random_spheres(self, rng, n):
        k = int(rng.integers(1, 12))
        # Centres and radii reaching past every face of the cube as well.
        centres = rng.integers(-n // 4, n + n // 4, size=(k, 3))
        radii = rng.integers(0, n // 2 + 3, size=(k, 1))
        return np.hstack([centres, radii])

    def test_voxelise_project_and_project_volume_agree_with_numpy(self):
        for seed in range(40):
            rng = np.random.default_rng(seed)
            n = int(rng.choice([10, 11, 16, 31, 40, 64, 65]))
            spheres = self.random_spheres(rng, n)
            volume = numpy_volume(spheres, n)
            with self.subTest(seed=seed, n=n):
                got = rb.voxelise(spheres, n)
                self.assertEqual(got.shape, (n, n, n))
                self.assertEqual(got.dtype, np.bool_)
                np.testing.assert_array_equal(got, volume, err_msg=f"seed {seed}")
                for axes in ("z", "zyx"):
                    want = numpy_projections(volume, axes)
                    np.testing.assert_array_equal(rb.project(spheres, n, axes), want,
                                                  err_msg=f"seed {seed} {axes}")
                    np.testing.assert_array_equal(rb.project_volume(volume, axes), want,
                                                  err_msg=f"seed {seed} {axes}")

    def test_fitness_is_the_sum_of_absolute_differences(self):
        for seed in range(20):
            rng = np.random.default_rng(100 + seed)
            n = int(rng.choice([10, 23, 48]))
            truth, other = self.random_spheres(rng, n), self.random_spheres(rng, n)
            for axes in ("z", "zyx"):
                with self.subTest(seed=seed, axes=axes):
                    target = numpy_projections(numpy_volume(truth, n), axes)
                    mine = numpy_projections(numpy_volume(other, n), axes)
                    want = int(np.abs(target.astype(np.int64) - mine).sum())
                    self.assertEqual(rb.fitness(other, target, axes), want, f"seed {seed}")
                    self.assertEqual(rb.fitness(truth, target, axes), 0)

    def test_fitness_reads_the_mode_from_the_blocks_unless_told(self):
        spheres, zyx = rb.make_case(9, 30, "zyx")
        other = spheres[:-1]
        self.assertEqual(rb.fitness(other, zyx), rb.fitness(other, zyx, "zyx"))
        z = rb.project(spheres, 30, "z")
        self.assertEqual(rb.fitness(other, z), rb.fitness(other, z, "z"))
        self.assertNotEqual(rb.fitness(other, zyx, "z"), rb.fitness(other, zyx, "zyx"))


@unittest.skipUnless(TRUTHSCORE and SPHERECAST, "the built truthscore and spherecast")
class AgainstTruthscore(unittest.TestCase):
    def test_score3d_gives_truthscores_keys_and_values(self):
        for seed, axes in ((11, "z"), (12, "zyx")):
            with self.subTest(seed=seed, axes=axes), tempfile.TemporaryDirectory() as d:
                truth, path = spherecast(d, seed, 40, axes)
                result = truth.copy()
                result[0, 3] += 2
                result[1:, 0] += 1
                with open(os.path.join(d, "result.txt"), "w") as f:
                    f.write(f"{len(result)}\n")
                    for row in result:
                        f.write("%d %d %d %d\n" % tuple(row))
                line = subprocess.run([TRUTHSCORE, "3d", "conf.txt", "result.txt", path], cwd=d,
                                      check=True, capture_output=True, text=True).stdout
                want = dict(pair.split("=", 1) for pair in line.split())
                got = rb.score3d(truth, result, read_projections(path)[0])
                self.assertEqual(list(got), list(want))
                for key, text in want.items():
                    value = got[key]
                    if isinstance(value, float):
                        self.assertEqual("%.6f" % value if value == value else "nan", text, key)
                    else:
                        self.assertEqual(str(value), text, key)


if __name__ == "__main__":
    unittest.main()
