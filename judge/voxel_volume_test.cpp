// The judge's voxel volume against the programs' plain evaluator and
// against sums written out voxel by voxel.

#include "judge/voxel_volume.h"

#include <gtest/gtest.h>

#include <random>

#include "sphere3d/column_cube.h"
#include "sphere3d/plain_evaluator.h"

namespace {

// Spheres of any kind: centres a little outside the cube, radii from 0 (no
// voxel) to half the side, negative ones now and then.
Conf randomConf(std::mt19937& rng, int n, int maxCount) {
  std::uniform_int_distribution<int> count(0, maxCount), pos(-3, n + 2), rad(-1, n / 2);
  std::vector<Rudavi> s(count(rng));
  for (Rudavi& r : s) r = Rudavi{pos(rng), pos(rng), pos(rng), rad(rng)};
  return confOf(s);
}

TEST(VoxelVolume, DrawsLikeTheProgramsPlainCube) {
  for (unsigned seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    const int n = seed % 2 ? 11 : 16;  // odd and even sides
    const Conf c = randomConf(rng, n, 8);
    PlainFlatCube plain(n);
    std::vector<Proj> unused(3 * n * n);
    plain.makeProjs(c, unused.data());
    const VoxelVolume v = drawVolume(c, n);
    for (int x = 0; x < n; ++x)
      for (int y = 0; y < n; ++y)
        for (int z = 0; z < n; ++z)
          ASSERT_EQ(v.at(x, y, z), plain.voxel(x, y, z))
              << "seed " << seed << " at " << x << "," << y << "," << z;
  }
}

// The closed ball of radius 5 holds 515 lattice points; the drawing leaves
// out the three at c + r on each axis.
TEST(VoxelVolume, BallOfRadiusFiveHas512Voxels) {
  const VoxelVolume v = drawVolume(confOf({{10, 10, 10, 5}}), 21);
  EXPECT_EQ(v.count(), 512);
  EXPECT_EQ(v.at(5, 10, 10), 1);
  EXPECT_EQ(v.at(15, 10, 10), 0);
}

TEST(VoxelVolume, ProjectionsCountAlongTheModesAxes) {
  for (unsigned seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    const int n = seed % 2 ? 9 : 12;
    const VoxelVolume v = drawVolume(randomConf(rng, n, 6), n);
    const std::size_t nn = static_cast<std::size_t>(n) * n;
    const std::vector<Proj> z = volumeProjections(v, ProjectionMode::kZOnly);
    const std::vector<Proj> xyz = volumeProjections(v, ProjectionMode::kThreeAxis);
    ASSERT_EQ(z.size(), 3 * nn);
    ASSERT_EQ(xyz.size(), 3 * nn);
    for (int a = 0; a < n; ++a)
      for (int b = 0; b < n; ++b) {
        Proj alongZ = 0, alongY = 0, alongX = 0;
        for (int t = 0; t < n; ++t) {
          alongZ += v.at(a, b, t);  // column (x, y) = (a, b)
          alongY += v.at(a, t, b);  // (x, z) = (a, b)
          alongX += v.at(t, a, b);  // (y, z) = (a, b)
        }
        const std::size_t i = static_cast<std::size_t>(a) * n + b;
        for (int block = 0; block < 3; ++block) ASSERT_EQ(z[block * nn + i], alongZ) << seed;
        ASSERT_EQ(xyz[i], alongZ) << seed;
        ASSERT_EQ(xyz[nn + i], alongY) << seed;
        ASSERT_EQ(xyz[2 * nn + i], alongX) << seed;
      }
  }
}

TEST(VoxelVolume, ContributingSpheresOnHandMadeConfigurations) {
  struct Case {
    const char* what;
    std::vector<Rudavi> spheres;
    std::vector<bool> kept;
  };
  const Case cases[] = {
      {"two apart", {{5, 5, 5, 3}, {14, 14, 14, 3}}, {true, true}},
      {"a duplicate: the first goes, the copy stays", {{8, 8, 8, 4}, {8, 8, 8, 4}}, {false, true}},
      {"a sphere inside a larger one", {{8, 8, 8, 2}, {9, 8, 8, 6}}, {false, true}},
      {"the larger one first keeps it", {{9, 8, 8, 6}, {8, 8, 8, 2}}, {true, false}},
      {"outside the cube, and radius 0",
       {{-20, 5, 5, 4}, {5, 5, 5, 0}, {5, 5, 5, 1}},
       {false, false, true}},
      // Radius 1 sets the centre and its three lower neighbours. The sphere
      // at (9, 8, 8) of radius 2 covers all four of (8, 8, 8)'s; the one at
      // (7, 8, 8) holds (6, 8, 8), which no other sphere does.
      {"one voxel keeps a sphere", {{8, 8, 8, 1}, {9, 8, 8, 2}, {7, 8, 8, 1}}, {false, true, true}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(contributingSpheres(confOf(c.spheres), 18), c.kept) << c.what;
}

// The greedy removal written with whole projections: remove each sphere in
// turn when the z-only projections of the spheres still kept stay the same.
std::vector<bool> greedyByProjections(const Conf& c, int n) {
  PlainFlatCube plain(n);
  std::vector<Proj> before(3 * n * n), after(3 * n * n);
  std::vector<bool> kept(c.data.size(), true);
  auto keptConf = [&](std::size_t skip) {
    Conf k;
    for (std::size_t i = 0; i < c.data.size(); ++i)
      if (kept[i] && i != skip) k.data.push_back(c.data[i]);
    k.nrObjects = static_cast<int>(k.data.size());
    return k;
  };
  for (std::size_t i = 0; i < c.data.size(); ++i) {
    plain.makeProjs(keptConf(c.data.size()), before.data());
    plain.makeProjs(keptConf(i), after.data());
    if (before == after) kept[i] = false;
  }
  return kept;
}

TEST(VoxelVolume, ContributingSpheresAgreeWithRemovalByProjections) {
  for (unsigned seed = 1; seed <= 80; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    const int n = seed % 2 ? 11 : 14;
    // Crowded: many spheres in a small cube, so that many are covered.
    const Conf c = randomConf(rng, n, 12);
    EXPECT_EQ(contributingSpheres(c, n), greedyByProjections(c, n)) << "seed " << seed;
  }
}

// The bit-column pruning that voxelbreed's log counts with against the
// plain one here. The cases are built to need the greedy order: copies of
// earlier spheres and spheres moved or shrunk by a voxel, inserted before
// or after their originals; and they reach the word boundaries of
// the columns (sides 63, 64, 65, 130). A budget of one word makes every
// sphere its own chunk.
Conf crowdedConf(std::mt19937& rng, int n, int maxCount) {
  Conf c = randomConf(rng, n, maxCount);
  std::uniform_int_distribution<int> pick(0, 3), shift(-1, 1);
  const std::size_t drawn = c.data.size();
  for (std::size_t k = 0; k < drawn; ++k) {
    Rudavi s = c.data[k];
    switch (pick(rng)) {
      case 0:
        break;  // an exact copy
      case 1:
        s.x += shift(rng), s.y += shift(rng), s.z += shift(rng);
        break;
      case 2:
        s.r -= 1;
        break;
      case 3:
        continue;
    }
    c.data.insert(
        c.data.begin() + static_cast<std::ptrdiff_t>(
                             std::uniform_int_distribution<std::size_t>(0, c.data.size())(rng)),
        s);
  }
  c.nrObjects = static_cast<int>(c.data.size());
  return c;
}

TEST(VoxelVolume, BitColumnPruningEqualsThePlainOne) {
  const int sides[] = {1, 2, 7, 10, 16, 31, 63, 64, 65, 130};
  int removedSome = 0;
  for (unsigned seed = 1; seed <= 400; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    const int n = sides[seed % std::size(sides)];
    const Conf c = crowdedConf(rng, n, n > 64 ? 12 : 25);
    const std::vector<bool> plain = contributingSpheres(c, n);
    for (std::size_t budget : {kPruningBudgetWords, std::size_t{1}}) {
      std::vector<bool> fast;
      ASSERT_TRUE(markContributingSpheres(c, n, fast, budget));
      ASSERT_EQ(fast, plain) << "seed " << seed << " n " << n << " budget " << budget;
    }
    removedSome += std::count(plain.begin(), plain.end(), false) > 0;
  }
  // The cases do exercise the removal.
  EXPECT_GT(removedSome, 100);
}

TEST(VoxelVolume, OverlapsAndFootprints) {
  // Two spheres of radius 2 whose x ranges [3, 7) and [5, 9) overlap.
  const int n = 12;
  const VoxelVolume a = drawVolume(confOf({{5, 5, 5, 2}}), n);
  const VoxelVolume b = drawVolume(confOf({{7, 5, 5, 2}}), n);
  const VoxelVolume none(n);
  Overlap o = voxelOverlap(a, b);
  std::int64_t both = 0;
  for (int x = 0; x < n; ++x)
    for (int y = 0; y < n; ++y)
      for (int z = 0; z < n; ++z) both += a.at(x, y, z) & b.at(x, y, z);
  // 33 lattice points in a ball of radius 2, less 3.
  EXPECT_EQ(o.first, 30);
  EXPECT_EQ(o.second, 30);
  EXPECT_EQ(o.both, both);
  EXPECT_EQ(o.differing(), 60 - 2 * both);
  EXPECT_DOUBLE_EQ(o.dice(), 2.0 * both / 60);
  EXPECT_DOUBLE_EQ(o.jaccard(), double(both) / (60 - both));

  o = voxelOverlap(none, none);
  EXPECT_EQ(o.dice(), 1.0);
  EXPECT_EQ(o.jaccard(), 1.0);
  o = voxelOverlap(a, none);
  EXPECT_EQ(o.dice(), 0.0);
  EXPECT_EQ(o.jaccard(), 0.0);

  // The same sphere at another height has the same footprint.
  const Overlap f = footprintOverlap(a, drawVolume(confOf({{5, 5, 8, 2}}), n));
  EXPECT_EQ(f.first, f.both);
  EXPECT_EQ(f.second, f.both);
  // 13 lattice points in the disc of radius 2, less the two at y = 7 and
  // x = 7 that the box leaves out.
  EXPECT_EQ(f.first, 11);
}

// For spheres that do not overlap and are not clipped in z. (Where two
// spheres overlap, the drawing's one-voxel asymmetry at c + r can make a
// column of the union differ by one.)
TEST(VoxelVolume, ZMirrorKeepsTheColumnCounts) {
  const int n = 20;
  const Conf c = confOf({{4, 5, 6, 4}, {14, 13, 13, 5}, {5, 15, 12, 3}});
  const Conf m = zMirrored(c, n);
  EXPECT_EQ(m.data[0].z, 13);
  EXPECT_EQ(m.data[1].z, 6);
  EXPECT_EQ(m.data[2].z, 7);
  const VoxelVolume a = drawVolume(c, n), b = drawVolume(m, n);
  EXPECT_EQ(axisCounts(a, Axis::z), axisCounts(b, Axis::z));
  EXPECT_NE(axisCounts(a, Axis::y), axisCounts(b, Axis::y));
}

}  // namespace
