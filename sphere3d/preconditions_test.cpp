// The stated preconditions of the 3D kernels are checked in the debug and
// sanitizer builds (support/check.h): each case breaks one on purpose and
// expects the check to stop the process with its line on standard error.
// In Release the checks cost nothing and are not made, so there is nothing
// to see.

#include <gtest/gtest.h>

#include <vector>

#include "sphere3d/column_cube.h"
#include "sphere3d/member_planes.h"
#include "support/check.h"

namespace {

Conf twoSpheres() {
  Conf c;
  c.data = {Rudavi{10, 12, 14, 6}, Rudavi{20, 18, 16, 8}};
  c.nrObjects = 2;
  return c;
}

class Preconditions : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!RECONBENCH_DCHECKS_ON) GTEST_SKIP() << "the checks are made in debug and sanitizer builds";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
};

TEST_F(Preconditions, ThreeAxisScoringNeedsAClearCube) {
  ColumnCube cube;
  ASSERT_TRUE(cube.allocate(32));
  std::vector<Proj> ref(3 * 32 * 32, 0);
  const Conf conf = twoSpheres();
  // A clear cube passes; a drawn one is a fault of the caller.
  EXPECT_GE(cube.scoreThreeAxis(conf, ref.data(), nullptr, nullptr), 0);
  EXPECT_TRUE(cube.isClear());
  cube.draw(conf);
  EXPECT_DEATH(cube.scoreThreeAxis(conf, ref.data(), nullptr, nullptr), "check failed: isClear");
}

TEST_F(Preconditions, ProjectingNeedsAClearCube) {
  ColumnCube cube;
  ASSERT_TRUE(cube.allocate(20));
  std::vector<Proj> proj(3 * 20 * 20, 0);
  cube.draw(twoSpheres());
  EXPECT_DEATH(drawAndProject(cube, twoSpheres(), proj.data(), ProjectionMode::kZOnly),
               "check failed: cube.isClear");
}

TEST_F(Preconditions, PlanesScoreOnlyAgainstTheirOwnSideAndMode) {
  ColumnCube cube;
  ASSERT_TRUE(cube.allocate(32));
  MemberPlanes planes;
  ASSERT_TRUE(planes.build(twoSpheres(), 32, ProjectionMode::kZOnly, cube));
  std::vector<Proj> same(3 * 32 * 32, 1), other(3 * 40 * 40, 1);
  FitnessReference ownSide, otherSide, otherMode;
  ASSERT_TRUE(ownSide.prepare(same.data(), 32, ProjectionMode::kZOnly));
  ASSERT_TRUE(otherSide.prepare(other.data(), 40, ProjectionMode::kZOnly));
  ASSERT_TRUE(otherMode.prepare(same.data(), 32, ProjectionMode::kThreeAxis));
  EXPECT_GE(planes.fitnessSum(ownSide), 0);
  EXPECT_DEATH(planes.fitnessSum(otherSide), "check failed: .*ref.side\\(\\) == n_");
  EXPECT_DEATH(planes.fitnessSum(otherMode), "check failed: .*ref.mode\\(\\) == mode_");
}

TEST_F(Preconditions, IncrementalScoringNeedsAnUnsaturatedParentFitness) {
  ColumnCube cube;
  ASSERT_TRUE(cube.allocate(32));
  std::vector<Proj> ref(3 * 32 * 32, 0);
  const Conf parent = twoSpheres();
  const SphereChange move{0, true, Rudavi{11, 12, 14, 6}};
  EXPECT_DEATH(incrementalFitness(cube, parent, -1, move, ref.data()),
               "check failed: parentFitness >= 0");
}

}  // namespace
