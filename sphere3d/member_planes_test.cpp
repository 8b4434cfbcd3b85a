#include "sphere3d/member_planes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <vector>

#include "sphere3d/plain_evaluator.h"
#include "sphere3d/voxelbreed.h"
#include "test_support/voxel_oracle_3d.h"

namespace {

using i64 = std::int64_t;

Conf childOf(const Conf& parent, const SphereChange& change) {
  std::vector<Rudavi> spheres;
  for (int j = 0; j < parent.nrObjects; ++j)
    if (j != change.removed) spheres.push_back(parent.data[static_cast<std::size_t>(j)]);
  if (change.added) spheres.push_back(change.sphere);
  return confOf(spheres);
}

using test_support::coverers;

struct Maker {
  std::mt19937 rng;
  int n;
  int uni(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

  // Spheres as the search makes them, with some reaching out of the cube,
  // wholly outside it, of non-positive radius, or copies of earlier ones.
  Rudavi sphere(const std::vector<Rudavi>& before) {
    switch (uni(0, 7)) {
      case 0:
        return {uni(-n, 2 * n), uni(-n, 2 * n), uni(-n, 2 * n), uni(1, n)};
      case 1:
        return {uni(0, n - 1), uni(0, n - 1), uni(0, n - 1), uni(-2, 0)};
      case 2:
        if (!before.empty())
          return before[static_cast<std::size_t>(uni(0, (int)before.size() - 1))];
        [[fallthrough]];
      default:
        return {uni(0, n - 1), uni(0, n - 1), uni(0, n - 1), uni(5, std::max(5, n / 4))};
    }
  }

  // The search's one-sphere changes, and changes that alter no voxel.
  SphereChange change(const Conf& parent) {
    const int count = parent.nrObjects;
    const int k = uni(0, count - 1);
    Rudavi s = parent.data[static_cast<std::size_t>(k)];
    switch (uni(0, 5)) {
      case 0:
        return {-1, true, sphere(parent.data)};
      case 1:
        return {k, false, {}};
      case 2:
        s.x = std::clamp(s.x + uni(-15, 15), 0, n - 1);
        s.y = std::clamp(s.y + uni(-15, 15), 0, n - 1);
        s.z = std::clamp(s.z + uni(-15, 15), 0, n - 1);
        return {k, true, s};
      case 3:
        s.r = std::clamp(s.r + uni(-15, 15), 5, n - 1);
        return {k, true, s};
      case 4:  // the same sphere back: nothing changes
        return {k, true, s};
      default:  // a sphere wholly outside
        return {-1, true, Rudavi{-3 * n, uni(0, n - 1), uni(0, n - 1), 5}};
    }
  }
};

// The planes hold the cover and the doubly covered voxels of the voxel
// reference, and the counts along y and x of the cover.
TEST(MemberPlanes, PlanesEqualTheVoxelReference) {
  for (const ProjectionMode mode : {ProjectionMode::kZOnly, ProjectionMode::kThreeAxis})
    for (const int n : {10, 33, 64, 65}) {
      SCOPED_TRACE(testing::Message() << "n " << n);
      ColumnCube cube;
      ASSERT_TRUE(cube.allocate(n));
      Maker make{std::mt19937(static_cast<unsigned>(n)), n};
      MemberPlanes planes;  // drawn again each round over what it held
      for (int round = 0; round < 4; ++round) {
        std::vector<Rudavi> spheres;
        for (int k = make.uni(1, 30); k > 0; --k) spheres.push_back(make.sphere(spheres));
        const Conf conf = confOf(spheres);
        ASSERT_TRUE(planes.build(conf, n, mode, cube));
        for (int x = 0; x < n; ++x)
          for (int y = 0; y < n; ++y)
            for (int z = 0; z < n; ++z) {
              const int c = coverers(conf, x, y, z);
              ASSERT_EQ(planes.covered(x, y, z), c >= 1) << n << " " << x << " " << y << " " << z;
              ASSERT_EQ(planes.sharedVoxel(x, y, z), c >= 2)
                  << n << " " << x << " " << y << " " << z;
            }
        if (mode == ProjectionMode::kThreeAxis) {
          for (int a = 0; a < n; ++a)
            for (int z = 0; z < n; ++z) {
              int alongY = 0, alongX = 0;
              for (int t = 0; t < n; ++t) {
                alongY += coverers(conf, a, t, z) > 0;
                alongX += coverers(conf, t, a, z) > 0;
              }
              ASSERT_EQ(planes.countAlongY(a, z), alongY);
              ASSERT_EQ(planes.countAlongX(a, z), alongX);
            }
        }
      }
    }
}

// Every child's fitness from the planes equals the plain voxel evaluator's,
// for members of 1 to 300 spheres, in both modes, on both forms of the
// kernels, against references of both kinds: the drawing of a few spheres
// (equal z blocks) and unrelated random values.
TEST(MemberPlanes, ChildFitnessEqualsThePlainEvaluator) {
  for (const ProjectionMode mode : {ProjectionMode::kZOnly, ProjectionMode::kThreeAxis})
    for (const Kernels kernels : {Kernels::fastest, Kernels::portable})
      for (const int n : {10, 50, 64, 65, 128}) {
        SCOPED_TRACE(testing::Message() << "n " << n);
        ColumnCube cube;
        ASSERT_TRUE(cube.allocate(n, kernels));
        PlainFlatCube plain(n);
        Maker make{std::mt19937(static_cast<unsigned>(n * 7 + (mode == ProjectionMode::kZOnly))),
                   n};
        const int rounds = n >= 128 ? 6 : 25;
        MemberPlanes planes;
        for (int round = 0; round < rounds; ++round) {
          std::vector<Rudavi> spheres;
          const int size = round % 5 == 4 ? 300 : make.uni(1, round % 2 ? 100 : 10);
          for (int k = size; k > 0; --k) spheres.push_back(make.sphere(spheres));
          const Conf parent = confOf(spheres);
          std::vector<Proj> ref(3 * static_cast<std::size_t>(n) * n);
          if (round % 6 == 5) {
            // Values a byte cannot hold: the side views are compared as ints.
            for (Proj& v : ref) v = make.uni(-300, 300);
          } else if (round % 3 == 2) {
            for (Proj& v : ref) v = make.uni(0, n);
          } else {
            plain.makeProjs(confOf({make.sphere({}), make.sphere({})}), ref.data(), mode);
          }
          FitnessReference prepared;
          ASSERT_TRUE(prepared.prepare(ref.data(), n, mode));
          ASSERT_TRUE(planes.build(parent, n, mode, cube));
          const int parentFitness = plain.calcFitness(parent, ref.data(), mode);
          ASSERT_EQ(saturatedFitness(planes.fitnessSum(prepared)), parentFitness);
          if (parentFitness == INT_MAX) continue;
          for (int c = 0; c < 12; ++c) {
            const SphereChange change = make.change(parent);
            const Conf child = childOf(parent, change);
            ASSERT_EQ(planes.childFitness(parent, parentFitness, change, prepared, cube),
                      plain.calcFitness(child, ref.data(), mode))
                << "n " << n << " round " << round << " spheres " << size << " removed "
                << change.removed << " added " << change.added;
          }
          // The scratch cube is left clear for the other evaluators.
          ASSERT_EQ(fastFitness(cube, parent, prepared), parentFitness);
        }
      }
}

// The budget holds the planes of all members of a population of 1000 up to
// side 128, and of about four in five at side 200; never more than it.
TEST(MemberPlanes, PopulationWithinTheBudget) {
  for (const ProjectionMode mode : {ProjectionMode::kZOnly, ProjectionMode::kThreeAxis})
    for (const int n : {10, 50, 64, 65, 128, 129, 200}) {
      SCOPED_TRACE(testing::Message() << "n " << n);
      const int members = MemberPlanes::membersWithin(kPlanesBudgetBytes, n, mode, 1000);
      EXPECT_LE(static_cast<std::uint64_t>(members) * MemberPlanes::bytesFor(n, mode),
                kPlanesBudgetBytes)
          << n;
      if (n <= 128) {
        EXPECT_EQ(members, 1000) << n;
      }
      EXPECT_GT(members, 750) << n;
    }
  EXPECT_EQ(MemberPlanes::membersWithin(kPlanesBudgetBytes, 200, ProjectionMode::kZOnly, 1000),
            838);
  EXPECT_EQ(MemberPlanes::membersWithin(0, 50, ProjectionMode::kZOnly, 1000), 0);
  EXPECT_EQ(MemberPlanes::membersWithin(kPlanesBudgetBytes, 50, ProjectionMode::kZOnly, 3), 3);
}

TEST(MemberPlanes, SizeAndRefusals) {
  EXPECT_EQ(MemberPlanes::bytesFor(50, ProjectionMode::kZOnly), 2u * 2500 * 8);
  EXPECT_EQ(MemberPlanes::bytesFor(128, ProjectionMode::kZOnly), 2u * 16384 * 2 * 8);
  EXPECT_EQ(MemberPlanes::bytesFor(200, ProjectionMode::kThreeAxis),
            2u * 40000 * 4 * 8 + 2u * 40000 * 2);
  ColumnCube cube;
  ASSERT_TRUE(cube.allocate(20));
  MemberPlanes planes;
  EXPECT_FALSE(planes.build(confOf({{5, 5, 5, 5}}), 21, ProjectionMode::kZOnly, cube));
  EXPECT_FALSE(planes.valid());
  ASSERT_TRUE(planes.build(confOf({{5, 5, 5, 5}}), 20, ProjectionMode::kZOnly, cube));
  EXPECT_TRUE(planes.valid());
  planes.invalidate();
  EXPECT_FALSE(planes.valid());
}

}  // namespace
