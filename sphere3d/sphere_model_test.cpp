/*
 * Checks the voxel drawing, projections and fitness of sphere configurations against an
 * independent voxel oracle, and the random configurations against the generator's own draws. The
 * model keeps its side, scratch projections and cube in per-thread variables, so a test picks a
 * side and runs init before it draws or scores. Projecting a configuration leaves its drawing in
 * the cube, which pictureVoxel then reads until the next projection or scoring. These variables
 * outlive a test, and so does the generator's state, which is why tests that depend on random
 * draws seed it themselves.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "sphere3d/voxelbreed.h"
#include "support/random.h"
#include "test_support/voxel_oracle_3d.h"

namespace {

using test_support::oracleCube;
using test_support::oracleProjs;

// The side must be set before init, which sizes the scratch projections and the cube from it. A
// failed assertion here leaves only this helper; the calling test runs on.
void setUp(int n) {
  picSize = n;
  ASSERT_EQ(init(1u), 1);
}

// The array starts at -99, a value no voxel count can take, so an entry that makeProjs leaves
// unwritten shows up as a mismatch. The size is formed as size_t from the first factor on.
std::vector<Proj> project(const Conf& c) {
  std::vector<Proj> p(3 * static_cast<std::size_t>(picSize) * picSize, -99);
  makeProjs(&c, p.data());
  return p;
}

// Compares the cube and the projections of makeProjs with the oracle; returns
// the number of mismatching voxels and values.
int mismatches(const Conf& c) {
  const int n = picSize;
  // Projecting comes first because it also draws c into the cube; the pictureVoxel reads below
  // would otherwise see an earlier configuration.
  const std::vector<Proj> got = project(c);
  const std::vector<std::uint8_t> cube = oracleCube(c, n);
  const std::vector<Proj> want = oracleProjs(cube, n);
  int bad = 0;
  for (int x = 0; x < n; ++x)
    for (int y = 0; y < n; ++y)
      for (int z = 0; z < n; ++z)
        bad += pictureVoxel(x, y, z) != cube[(static_cast<std::size_t>(x) * n + y) * n + z];
  for (std::size_t i = 0; i < want.size(); ++i) bad += got[i] != want[i];
  return bad;
}

TEST(SphereModel, MakeProjsMatchesVoxelOracleOnRandomConfigurations) {
  // Odd and even sizes, where the half-open box ends could go wrong.
  for (int n : {10, 11, 16, 17, 24}) {
    SCOPED_TRACE(testing::Message() << "n " << n);
    setUp(n);
    for (unsigned seed = 1; seed <= 60; ++seed) {
      SCOPED_TRACE(testing::Message() << "seed " << seed);
      // Seeds stay below 61 and n below 1000, so each pair of seed and n gets its own generator
      // seed, and a failure can be repeated from the trace alone.
      std::mt19937 rng(seed * 1000 + n);
      auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
      std::vector<Rudavi> spheres;
      const int count = uni(0, 6);
      // For n = 10 the centres run from -5 to 15 and the radii from -2 to 10. The braces evaluate
      // their draws left to right, so the sequence is fixed as x, y, z, r.
      for (int k = 0; k < count; ++k) {
        // Centres reach well outside the cube; radii include 0, negative
        // and larger than the cube.
        spheres.push_back(
            {uni(-n / 2, n + n / 2), uni(-n / 2, n + n / 2), uni(-n / 2, n + n / 2), uni(-2, n)});
      }
      // Special positions: the origin, the far face and the far corner.
      if (seed % 3 == 0) spheres.push_back({0, 0, 0, uni(1, n)});
      // Exactly one of the three cases applies to a seed, so even a count of 0 leaves one sphere
      // to draw.
      if (seed % 3 == 1) spheres.push_back({n - 1, uni(0, n - 1), uni(0, n - 1), uni(1, n)});
      if (seed % 3 == 2) spheres.push_back({n - 1, n - 1, n - 1, uni(1, n)});
      SCOPED_TRACE(testing::Message() << "n " << n << " seed " << seed);
      EXPECT_EQ(mismatches(confOf(spheres)), 0);
    }
  }
}

// With side 20 the generated centres lie in 0 ... 19 and the radii in 5 ... 10, so spheres are
// often cut by the cube's faces but their centres stay inside.
TEST(SphereModel, MakeProjsMatchesOracleForGeneratedConfigurations) {
  setUp(20);
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    stdgen::srand(seed);
    Conf c;
    ASSERT_EQ(genInitPop(&c, 1), 1);
    EXPECT_EQ(mismatches(c), 0) << "seed " << seed;
  }
}

TEST(SphereModel, EmptyConfigurationProjectsZeroAndScoresTheReferenceSum) {
  setUp(12);
  const Conf empty;
  const std::vector<Proj> p = project(empty);
  for (Proj v : p) ASSERT_EQ(v, 0);
  std::vector<Proj> ref(p.size());
  long long sum = 0;
  for (std::size_t i = 0; i < ref.size(); ++i) {
    // With all counts zero the fitness is the plain sum of the reference. The 3 * 12^2 = 432
    // values hold 61 full runs of 0 ... 6 and then 0 ... 4, giving 61 * 21 + 10 = 1291.
    ref[i] = static_cast<Proj>(i % 7);
    sum += ref[i];
  }
  EXPECT_EQ(calcFitness(&empty, ref.data()), sum);
}

// Centre 10 and radius 5 give the range 5 ... 14 on each axis. Both 5 and 15 lie at distance
// exactly 5, so only the half-open box tells them apart.
TEST(SphereModel, UpperBoxEndIsExclusive) {
  setUp(50);
  const Conf c = confOf({{10, 10, 10, 5}});
  const std::vector<Proj> p = project(c);
  EXPECT_EQ(pictureVoxel(5, 10, 10), 1);
  EXPECT_EQ(pictureVoxel(15, 10, 10), 0);
  EXPECT_EQ(pictureVoxel(10, 5, 10), 1);
  EXPECT_EQ(pictureVoxel(10, 15, 10), 0);
  EXPECT_EQ(pictureVoxel(10, 10, 5), 1);
  EXPECT_EQ(pictureVoxel(10, 10, 15), 0);
  EXPECT_EQ(p[10 * 50 + 10], 10);  // z from 5 to 14
  // The closed ball of radius 5 has 515 lattice points; three are not drawn.
  long long total = 0;
  // The first 50 * 50 values are block 0 alone. Each voxel lies in one column along z, so their
  // sum counts every drawn voxel once; adding the other blocks would count it again.
  for (int i = 0; i < 2500; ++i) total += p[i];
  EXPECT_EQ(total, 515 - 3);
}

// The box is cut to 0 ... 4 on each axis: the lower end -5 is raised to 0 and the upper end 5 is
// excluded.
TEST(SphereModel, SphereAtOriginIsDrawnInOneOctant) {
  setUp(20);
  const Conf c = confOf({{0, 0, 0, 5}});
  project(c);
  int set = 0;
  for (int x = 0; x < 20; ++x)
    for (int y = 0; y < 20; ++y)
      for (int z = 0; z < 20; ++z)
        if (pictureVoxel(x, y, z)) {
          ++set;
          EXPECT_LE(x, 4);
          EXPECT_LE(y, 4);
          EXPECT_LE(z, 4);
        }
  EXPECT_EQ(pictureVoxel(0, 0, 0), 1);
  EXPECT_EQ(pictureVoxel(4, 0, 0), 1);
  EXPECT_EQ(pictureVoxel(3, 3, 3), 0);  // 27 > 25
  EXPECT_GT(set, 0);
  EXPECT_EQ(mismatches(c), 0);
}

TEST(SphereModel, SphereAtFarFaceIsClipped) {
  for (int n : {15, 16}) {
    SCOPED_TRACE(testing::Message() << "n " << n);
    setUp(n);
    // Only x is clipped. For n = 15 the box runs from 8 to 14 in x, while y and z span 1 ... 12,
    // well inside the cube.
    const Conf c = confOf({{n - 1, n / 2, n / 2, 6}});
    const std::vector<Proj> p = project(c);
    EXPECT_EQ(pictureVoxel(n - 1, n / 2, n / 2), 1);
    EXPECT_EQ(pictureVoxel(n - 7, n / 2, n / 2), 1);
    EXPECT_EQ(mismatches(c), 0);
    for (Proj v : p) {
      EXPECT_GE(v, 0);
      EXPECT_LE(v, n);
    }
  }
}

TEST(SphereModel, SpheresOutsideTheCubeOrWithoutRadiusDrawNothing) {
  setUp(12);
  const Conf c = confOf({{-10, 5, 5, 5},
                         {5, 30, 5, 5},
                         {5, 5, 5, 0},
                         {5, 5, 5, -3},
                         {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
                         {INT_MIN, 0, 0, INT_MAX}});
  // The last two are huge and must not overflow; the last one covers the
  // cube partly, which the oracle decides.
  EXPECT_EQ(mismatches(c), 0);
  // These four must give zero outright, not merely agree with the oracle. The first ends at x =
  // -5, the second starts at y = 25, and radii 0 and -3 give the empty ranges 5 to 5 and 8 to 2.
  const Conf far = confOf({{-10, 5, 5, 5}, {5, 30, 5, 5}, {5, 5, 5, 0}, {5, 5, 5, -3}});
  for (Proj v : project(far)) ASSERT_EQ(v, 0);
}

// A column counts the union of the spheres, so adding up separate projections would be wrong where
// they overlap: a spans x 3 ... 16 and b spans 7 ... 22. Neither repetition nor order may change
// the result.
TEST(SphereModel, OverlapsMergeAndDuplicatesCountOnce) {
  setUp(30);
  const Rudavi a{10, 12, 14, 7}, b{15, 14, 12, 8};
  const std::vector<Proj> one = project(confOf({a}));
  EXPECT_EQ(project(confOf({a, a})), one);
  const std::vector<Proj> both = project(confOf({a, b}));
  EXPECT_EQ(project(confOf({b, a})), both);
  const std::vector<std::uint8_t> unionCube = oracleCube(confOf({a, b}), 30);
  EXPECT_EQ(both, oracleProjs(unionCube, 30));
}

// This holds for the z-only mode, which the makeProjs overload without a mode uses; in three-axis
// mode blocks 1 and 2 count along other axes.
TEST(SphereModel, BlocksAreEqualAndBlockZeroCountsSetVoxels) {
  setUp(21);
  for (unsigned seed = 1; seed <= 10; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    stdgen::srand(seed);
    Conf c;
    ASSERT_EQ(genInitPop(&c, 1), 1);
    const std::vector<Proj> p = project(c);
    const std::size_t block = 21 * 21;
    long long sum = 0;
    for (std::size_t i = 0; i < block; ++i) {
      EXPECT_EQ(p[i], p[block + i]);
      EXPECT_EQ(p[i], p[2 * block + i]);
      sum += p[i];
    }
    long long set = 0;
    for (int x = 0; x < 21; ++x)
      for (int y = 0; y < 21; ++y)
        for (int z = 0; z < 21; ++z) set += pictureVoxel(x, y, z);
    EXPECT_EQ(sum, set) << "seed " << seed;
  }
}

TEST(SphereModel, FitnessAgainstOwnProjectionsIsZeroAndOtherwiseTheAbsoluteSum) {
  setUp(25);
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    stdgen::srand(seed);
    Conf pop[2];
    ASSERT_EQ(genInitPop(pop, 2), 1);
    const std::vector<Proj> p0 = project(pop[0]);
    EXPECT_EQ(calcFitness(&pop[0], p0.data()), 0) << "seed " << seed;
    const std::vector<Proj> p1 = project(pop[1]);
    long long want = 0;
    // The subtraction in int cannot overflow, since both operands are counts between 0 and 25.
    for (std::size_t i = 0; i < p0.size(); ++i) want += std::llabs(p0[i] - p1[i]);
    EXPECT_EQ(calcFitness(&pop[1], p0.data()), want) << "seed " << seed;
    // Side effect: tmpProj holds pop[1]'s projections.
    for (std::size_t i = 0; i < p1.size(); ++i) ASSERT_EQ(tmpProj[i], p1[i]);
  }
}

// The reference values are drawn independently for the three blocks, and some are negative.
// Scoring one block and tripling it would therefore not give this sum, although the projections'
// own blocks are equal.
TEST(SphereModel, FitnessComparesUnequalBlocksValueByValue) {
  setUp(10);
  const Conf c = confOf({{4, 4, 4, 5}});
  const std::vector<Proj> own = project(c);
  std::vector<Proj> ref(own.size());
  std::mt19937 rng(5);
  long long want = 0;
  for (std::size_t i = 0; i < ref.size(); ++i) {
    ref[i] = std::uniform_int_distribution<int>(-20, 20)(rng);
    want += std::llabs(static_cast<long long>(ref[i]) - own[i]);
  }
  EXPECT_EQ(calcFitness(&c, ref.data()), want);
}

// One difference from INT_MIN already exceeds an int, and 300 of them reach about 6.4 * 10^11, so
// the sum needs 64 bits before it is cut to INT_MAX.
TEST(SphereModel, FitnessSaturatesInsteadOfOverflowing) {
  setUp(10);
  const Conf c = confOf({{4, 4, 4, 5}});
  std::vector<Proj> ref(300, INT_MIN);
  EXPECT_EQ(calcFitness(&c, ref.data()), INT_MAX);
  ref.assign(300, INT_MAX);
  EXPECT_EQ(calcFitness(&c, ref.data()), INT_MAX);
  // Just below the limit stays exact.
  ref.assign(300, 0);
  ref[0] = INT_MAX - 1000;
  const Conf empty;
  EXPECT_EQ(calcFitness(&empty, ref.data()), INT_MAX - 1000);
}

// Replays the same seed by hand: one draw for the count, then x, y, z and r for each sphere. An
// extra, missing or swapped draw shifts all later values and fails the test.
TEST(SphereModel, GenInitPopFollowsTheGeneratorsDrawOrder) {
  setUp(50);
  stdgen::srand(4242);
  Conf pop[3];
  pop[1].data.assign(20, Rudavi{1, 1, 1, 1});  // previous contents are overwritten
  pop[1].nrObjects = 20;
  ASSERT_EQ(genInitPop(pop, 3), 1);
  stdgen::srand(4242);
  for (const Conf& c : pop) {
    const int count = stdgen::rand() % 10 + 1;
    ASSERT_EQ(c.nrObjects, count);
    ASSERT_EQ(c.data.size(), static_cast<std::size_t>(count));
    for (const Rudavi& s : c.data) {
      EXPECT_EQ(s.x, stdgen::rand() % 50);
      EXPECT_EQ(s.y, stdgen::rand() % 50);
      EXPECT_EQ(s.z, stdgen::rand() % 50);
      // The modulus 21 is 50 / 2 - 4, so radii run from 5 to 25.
      EXPECT_EQ(s.r, stdgen::rand() % 21 + 5);
    }
  }
}

TEST(SphereModel, GenInitPopRanges) {
  struct Case {
    int n, rmin, rmax;
  };
  // The largest radius is n / 2 rounded down. For 10 and 11 the modulus n / 2 - 4 is 1, which
  // leaves 5 as the only radius.
  for (const Case k : {Case{50, 5, 25}, Case{20, 5, 10}, Case{10, 5, 5}, Case{11, 5, 5}}) {
    setUp(k.n);
    stdgen::srand(99);
    std::vector<Conf> pop(300);
    ASSERT_EQ(genInitPop(pop.data(), 300), 1);
    // The minima start above and the maxima below what can be drawn, so the first value replaces
    // them. The fixed seed makes the 300 configurations, which must reach both ends of each range,
    // repeatable.
    int minCount = 99, maxCount = 0, rlo = 99, rhi = 0, clo = 99, chi = -1;
    for (const Conf& c : pop) {
      minCount = std::min(minCount, c.nrObjects);
      maxCount = std::max(maxCount, c.nrObjects);
      ASSERT_EQ(c.data.size(), static_cast<std::size_t>(c.nrObjects));
      for (const Rudavi& s : c.data) {
        rlo = std::min(rlo, s.r);
        rhi = std::max(rhi, s.r);
        for (int v : {s.x, s.y, s.z}) {
          clo = std::min(clo, v);
          chi = std::max(chi, v);
        }
      }
    }
    EXPECT_EQ(minCount, 1) << k.n;
    EXPECT_EQ(maxCount, 10) << k.n;
    EXPECT_EQ(rlo, k.rmin) << k.n;
    EXPECT_EQ(rhi, k.rmax) << k.n;
    EXPECT_EQ(clo, 0) << k.n;
    EXPECT_EQ(chi, k.n - 1) << k.n;
  }
}

TEST(SphereModel, PictureSizeRule) {
  for (int n = -3; n <= 9; ++n) EXPECT_FALSE(pictureSizeSupported(n)) << n;
  for (int n : {10, 11, 50, 1000}) EXPECT_TRUE(pictureSizeSupported(n)) << n;
  // Below 10 genInitPop draws nothing rather than divide by zero.
  for (int n = 1; n <= 9; ++n) {
    SCOPED_TRACE(testing::Message() << "n " << n);
    picSize = n;
    Conf c;
    // An unchanged state shows that the size is checked before the count is drawn. Sizes 8 and 9
    // would make the radius modulus 0, and 7 would make it -1.
    const std::uint32_t before = stdgen::state();
    EXPECT_EQ(genInitPop(&c, 1), 0) << n;
    EXPECT_EQ(stdgen::state(), before) << n;
  }
}

// Equal first draws show both that init passes its seed on and that it takes no draw itself.
TEST(SphereModel, InitSeedsTheGenerator) {
  picSize = 10;
  ASSERT_EQ(init(777u), 1);
  const int first = stdgen::rand();
  stdgen::srand(777u);
  EXPECT_EQ(first, stdgen::rand());
}

TEST(SphereModel, AllocProjsRefusesSizesItCannotRepresent) {
  EXPECT_EQ(allocProjs(0), nullptr);
  EXPECT_EQ(allocProjs(-3), nullptr);
  EXPECT_EQ(allocProjs(100000), nullptr);
  // Here 3 * size^2 is 1.2 * 10^19, which fits unsigned 64 bits, but its byte count would not. The
  // limit is therefore compared in values, 2^34 / 4 = 2^32 of them.
  EXPECT_EQ(allocProjs(2000000000), nullptr);
  EXPECT_EQ(allocProjs(INT_MAX), nullptr);
  EXPECT_NE(allocProjs(1), nullptr);
  EXPECT_NE(allocProjs(50), nullptr);
}

TEST(SphereModel, InitFailureMessages) {
  picSize = 100000;  // 3 * 10^10 projection values
  testing::internal::CaptureStdout();
  EXPECT_EQ(init(1u), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Can't allocate memory for temporary projections.\n");

  // The projections take only 108 MB, so init gets past them and fails at the cube, whose limit is
  // about 1.7 * 10^10 voxels. The failed allocation holds no cube, so voxel reads give 0.
  picSize = 3000;  // projections fit, the 2.7 * 10^10 voxel cube does not
  testing::internal::CaptureStdout();
  EXPECT_EQ(init(1u), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Can't allocate memory for picture.\n");
  EXPECT_EQ(pictureVoxel(0, 0, 0), 0);

  // A failed init must not block a later one: with a usable side the same thread allocates both
  // again and prints nothing.
  picSize = 12;
  testing::internal::CaptureStdout();
  EXPECT_EQ(init(1u), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
