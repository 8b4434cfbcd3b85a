#include "sphere3d/column_cube.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "sphere3d/drawn_spheres.h"
#include "sphere3d/plain_evaluator.h"
#include "sphere3d/voxelbreed.h"
#include "test_support/voxel_oracle_3d.h"

namespace {

using i64 = std::int64_t;
using u64 = std::uint64_t;

using test_support::oracleCube;
using test_support::oracleProjs;

// The fitness as the 64-bit sum, and saturated as calcFitness returns it.
i64 oracleSum(const std::vector<Proj>& own, const std::vector<Proj>& ref) {
  i64 sum = 0;
  for (std::size_t i = 0; i < own.size(); ++i) sum += std::llabs(i64{ref[i]} - own[i]);
  return sum;
}
int saturate(i64 sum) { return sum > INT_MAX ? INT_MAX : static_cast<int>(sum); }

// Random cases: ordinary spheres, spheres at the faces and corners, reaching
// outside, radii above n / 2 and above the tables' 64, duplicates, and
// records with huge or non-positive values.
struct CaseMaker {
  std::mt19937 rng;
  int n;
  int uni(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

  int edgeCoordinate() {
    const int choices[] = {0, 1, n - 2, n - 1, n, -1, n / 2};
    return choices[uni(0, 6)];
  }

  Rudavi sphere(const std::vector<Rudavi>& before) {
    switch (uni(0, 9)) {
      case 0:  // at a face or a corner
        return {edgeCoordinate(), uni(0, 2) ? uni(0, n - 1) : edgeCoordinate(), edgeCoordinate(),
                uni(1, n / 2 + 3)};
      case 1:  // reaching far outside
        return {uni(-n, 2 * n), uni(-n, 2 * n), uni(-n, 2 * n), uni(1, n)};
      case 2:  // larger than half the cube, some beyond the 64 of the tables
        return {uni(0, n - 1), uni(0, n - 1), uni(0, n - 1), uni(n / 2, n + 70)};
      case 3:  // a duplicate
        if (!before.empty())
          return before[static_cast<std::size_t>(uni(0, (int)before.size() - 1))];
        [[fallthrough]];
      case 4: {  // huge or non-positive values
        const int wild[] = {INT_MAX, INT_MIN, INT_MAX - 1, -5, 0, 1 << 30, -(1 << 30)};
        Rudavi s{uni(0, n - 1), uni(0, n - 1), uni(0, n - 1), uni(-3, 0)};
        switch (uni(0, 3)) {
          case 0:
            s.r = wild[uni(0, 6)];
            break;
          case 1:
            s.x = wild[uni(0, 6)];
            s.r = uni(1, 40);
            break;
          case 2:
            s = {wild[uni(0, 6)], wild[uni(0, 6)], wild[uni(0, 6)], wild[uni(0, 6)]};
            break;
          default:
            break;  // radius 0 ... -3: an empty box
        }
        return s;
      }
      default:  // as the search makes them
        return {uni(0, n - 1), uni(0, n - 1), uni(0, n - 1), uni(5, std::max(5, n / 2))};
    }
  }

  Conf conf(int maxCount) {
    std::vector<Rudavi> spheres;
    const int count = uni(0, maxCount);
    for (int k = 0; k < count; ++k) spheres.push_back(sphere(spheres));
    return confOf(spheres);
  }

  // Reference projections: mostly another configuration's (three equal
  // blocks), sometimes unequal random blocks, sometimes values that put the
  // sum next to INT_MAX or far beyond it.
  std::vector<Proj> reference(const std::vector<Proj>& other) {
    std::vector<Proj> ref = other;
    switch (uni(0, 7)) {
      case 0:
        for (Proj& v : ref) v = uni(-3, n + 3);
        break;
      case 1:
        ref[static_cast<std::size_t>(uni(0, (int)ref.size() - 1))] = INT_MAX - uni(0, 3 * n * n);
        break;
      case 2:
        for (Proj& v : ref) v = uni(0, 9) == 0 ? (uni(0, 1) ? INT_MIN : INT_MAX) : v;
        break;
      default:
        break;
    }
    return ref;
  }

  // A one-sphere change of `parent`, with the child it gives.
  SphereChange change(const Conf& parent, Conf& child) {
    SphereChange c;
    const int count = static_cast<int>(parent.data.size());
    const int kind = count == 0 ? 0 : uni(0, 3);
    if (kind > 0) c.removed = uni(0, count - 1);
    if (kind != 1) {
      c.added = true;
      c.sphere = sphere(parent.data);
      if (kind >= 2 && uni(0, 1)) {  // a move or a resize as the search makes them
        c.sphere = parent.data[static_cast<std::size_t>(c.removed)];
        // Parents may hold wild records: shift in 64 bits, then clamp.
        auto shifted = [&](int v, int lo, int hi) {
          return static_cast<int>(std::clamp<i64>(i64{v} + uni(-15, 15), lo, hi));
        };
        if (kind == 2) {
          c.sphere.x = shifted(c.sphere.x, 0, n - 1);
          c.sphere.y = shifted(c.sphere.y, 0, n - 1);
          c.sphere.z = shifted(c.sphere.z, 0, n - 1);
        } else {
          c.sphere.r = shifted(c.sphere.r, 5, n - 1);
        }
      }
    }
    child.data.clear();
    for (int k = 0; k < count; ++k)
      if (k != c.removed) child.data.push_back(parent.data[static_cast<std::size_t>(k)]);
    if (c.added) child.data.push_back(c.sphere);
    child.nrObjects = static_cast<int>(child.data.size());
    return c;
  }
};

struct SizeRun {
  int n;
  int cases;
};

// How GoogleTest shows a size in the test's listing and its failures.
void PrintTo(const SizeRun& run, std::ostream* out) {
  *out << "n " << run.n << ", " << run.cases << " cases";
}

// The sizes around the one-word limit of 64 bits per column, and the sizes
// with several words, on thousands of seeded cases in all. Each case checks
// the drawing voxel by voxel (up to n = 65), the projections, the full
// fitness, and the incremental fitness of a one-sphere child, against the
// reference; the scratch cube must be clear after every evaluation.
std::string sizeName(const testing::TestParamInfo<SizeRun>& param) {
  char name[16];
  std::snprintf(name, sizeof name, "n%d", param.param.n);
  return name;
}

class ColumnCubeOracle : public testing::TestWithParam<SizeRun> {};

// Each size runs with the AVX2 kernels (where the processor has them) and,
// on a third of the cases, with the portable ones.
TEST_P(ColumnCubeOracle, MatchesTheVoxelReferenceOnRandomCases) {
  for (const bool vector : {true, false}) {
    const SizeRun run = GetParam();
    const int n = run.n;
    ColumnCube cube;
    ASSERT_TRUE(cube.allocate(n, vector ? Kernels::fastest : Kernels::portable));
    std::vector<Proj> proj(3 * static_cast<std::size_t>(n) * n);
    const int cases = vector ? run.cases : run.cases / 3;
    for (int seed = 1; seed <= cases; ++seed) {
      SCOPED_TRACE(testing::Message() << "n " << n << " seed " << seed
                                      << (vector ? " fastest kernels" : " portable kernels"));
      CaseMaker make{std::mt19937(static_cast<unsigned>(seed * 7919 + n)), n};
      const Conf parent = make.conf(n <= 65 ? 8 : 10);
      const std::vector<std::uint8_t> want = oracleCube(parent, n);
      const std::vector<Proj> wantProj = oracleProjs(want, n);
      const std::vector<Proj> ref = make.reference(oracleProjs(oracleCube(make.conf(6), n), n));

      cube.draw(parent);
      if (n <= 65) {
        int bad = 0;
        for (int x = 0; x < n; ++x)
          for (int y = 0; y < n; ++y)
            for (int z = 0; z < n; ++z)
              bad += cube.voxel(x, y, z) != want[(static_cast<std::size_t>(x) * n + y) * n + z];
        ASSERT_EQ(bad, 0);
      }
      cube.project(proj.data());
      ASSERT_EQ(proj, wantProj);
      const i64 parentSum = oracleSum(wantProj, ref);
      ASSERT_EQ(cube.scoreAndClear(ref.data(), nullptr), parentSum);
      ASSERT_EQ(fastFitness(cube, parent, ref.data()), saturate(parentSum));
      // The prepared reference: one block counted three times when the
      // blocks are equal, all three otherwise.
      FitnessReference prepared;
      ASSERT_TRUE(prepared.prepare(ref.data(), n));
      ASSERT_TRUE(prepared.matches(ref.data(), n));
      ASSERT_EQ(prepared.equalBlocks(),
                std::equal(ref.begin(), ref.begin() + n * n, ref.begin() + n * n) &&
                    std::equal(ref.begin(), ref.begin() + n * n, ref.begin() + 2 * n * n));
      ASSERT_EQ(fastFitness(cube, parent, prepared), saturate(parentSum));

      Conf child;
      const SphereChange change = make.change(parent, child);
      const i64 childSum = oracleSum(oracleProjs(oracleCube(child, n), n), ref);
      ASSERT_EQ(fastFitness(cube, child, ref.data()), saturate(childSum));
      if (parentSum < INT_MAX) {
        ASSERT_EQ(incrementalFitness(cube, parent, static_cast<int>(parentSum), change, ref.data()),
                  saturate(childSum))
            << "removed " << change.removed << " added " << change.added;
        ASSERT_EQ(incrementalFitness(cube, parent, static_cast<int>(parentSum), change, prepared),
                  saturate(childSum))
            << "removed " << change.removed << " added " << change.added;
      }
      // Left clear: an empty configuration scores the sum of the reference.
      const std::vector<Proj> zero(ref.size(), 0);
      ASSERT_EQ(fastFitness(cube, Conf{}, zero.data()), 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ColumnCubeOracle,
                         testing::Values(SizeRun{10, 2500}, SizeRun{50, 900}, SizeRun{63, 400},
                                         SizeRun{64, 400}, SizeRun{65, 400}, SizeRun{128, 60},
                                         SizeRun{200, 25}),
                         sizeName);

// Three-axis projections against the voxel reference on the same kinds of
// case: the projections (the cube keeps the drawing along z), the full
// fitness against a plain and a prepared reference, and the incremental
// fitness of a one-sphere child in both forms, with the AVX2 kernels and,
// on a third of the cases, the portable ones. The cube must be clear after
// every evaluation.
class ThreeAxisOracle : public testing::TestWithParam<SizeRun> {};

TEST_P(ThreeAxisOracle, MatchesTheVoxelReferenceOnRandomCases) {
  const ProjectionMode mode = ProjectionMode::kThreeAxis;
  for (const bool vector : {true, false}) {
    const SizeRun run = GetParam();
    const int n = run.n;
    ColumnCube cube;
    ASSERT_TRUE(cube.allocate(n, vector ? Kernels::fastest : Kernels::portable));
    std::vector<Proj> proj(3 * static_cast<std::size_t>(n) * n);
    const std::vector<Proj> zero(proj.size(), 0);
    const int cases = vector ? run.cases : run.cases / 3;
    for (int seed = 1; seed <= cases; ++seed) {
      SCOPED_TRACE(testing::Message() << "seed " << seed);
      const std::string where =
          "n " + std::to_string(n) + " seed " + std::to_string(seed) + (vector ? "" : " portable");
      CaseMaker make{std::mt19937(static_cast<unsigned>(seed * 104729 + n)), n};
      const Conf parent = make.conf(n <= 65 ? 8 : 10);
      const std::vector<std::uint8_t> want = oracleCube(parent, n);
      const std::vector<Proj> wantProj = oracleProjs(want, n, mode);
      const std::vector<Proj> ref =
          make.reference(oracleProjs(oracleCube(make.conf(6), n), n, mode));

      drawAndProject(cube, parent, proj.data(), mode);
      ASSERT_EQ(proj, wantProj) << where;
      if (n <= 65) {
        int bad = 0;
        for (int x = 0; x < n; ++x)
          for (int y = 0; y < n; ++y)
            for (int z = 0; z < n; ++z)
              bad += cube.voxel(x, y, z) != want[(static_cast<std::size_t>(x) * n + y) * n + z];
        ASSERT_EQ(bad, 0) << where;
      }
      cube.clear();

      const i64 parentSum = oracleSum(wantProj, ref);
      std::fill(proj.begin(), proj.end(), -1);
      ASSERT_EQ(fitnessSum(cube, parent, ref.data(), proj.data(), mode), parentSum) << where;
      ASSERT_EQ(proj, wantProj) << where;
      ASSERT_EQ(fastFitness(cube, parent, ref.data(), mode), saturate(parentSum)) << where;
      FitnessReference prepared;
      ASSERT_TRUE(prepared.prepare(ref.data(), n, mode));
      ASSERT_TRUE(prepared.matches(ref.data(), n, mode));
      ASSERT_FALSE(prepared.matches(ref.data(), n, ProjectionMode::kZOnly));
      ASSERT_FALSE(prepared.equalBlocks());
      // With byte references the pass along z is made by the side-view
      // counting, which also clears the cube.
      ASSERT_EQ(fastFitness(cube, parent, prepared), saturate(parentSum)) << where;
      ASSERT_TRUE(cube.isClear()) << where;

      Conf child;
      const SphereChange change = make.change(parent, child);
      const i64 childSum = oracleSum(oracleProjs(oracleCube(child, n), n, mode), ref);
      ASSERT_EQ(fastFitness(cube, child, prepared), saturate(childSum)) << where;
      ASSERT_TRUE(cube.isClear()) << where;
      if (parentSum < INT_MAX) {
        const int parentFitness = static_cast<int>(parentSum);
        ASSERT_EQ(incrementalFitness(cube, parent, parentFitness, change, ref.data(), mode),
                  saturate(childSum))
            << where << " removed " << change.removed << " added " << change.added;
        ASSERT_EQ(incrementalFitness(cube, parent, parentFitness, change, prepared),
                  saturate(childSum))
            << where << " removed " << change.removed << " added " << change.added;
      }
      ASSERT_EQ(fastFitness(cube, Conf{}, zero.data(), mode), 0) << where;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ThreeAxisOracle,
                         testing::Values(SizeRun{10, 1500}, SizeRun{50, 600}, SizeRun{63, 300},
                                         SizeRun{64, 300}, SizeRun{65, 300}, SizeRun{128, 40},
                                         SizeRun{150, 24}, SizeRun{200, 12}),
                         sizeName);

// A sphere that reaches into the cube through one face, centred outside it,
// on it or just inside, for each of the six faces and each size: the full
// three-axis fitness of every evaluator against the voxel reference, and the
// sphere put in, taken out and moved across the face as one-sphere changes.
TEST(ThreeAxis, SpheresThroughEachFaceMatchTheVoxelReference) {
  const ProjectionMode mode = ProjectionMode::kThreeAxis;
  for (const int n : {10, 50, 63, 64, 65, 128}) {
    SCOPED_TRACE(testing::Message() << "n " << n);
    const Conf target = confOf({{n / 2, n / 2, n / 3, std::max(5, n / 4)}});
    const std::vector<Proj> ref = oracleProjs(oracleCube(target, n), n, mode);
    FitnessReference prepared;
    ASSERT_TRUE(prepared.prepare(ref.data(), n, mode));
    PlainFlatCube flat(n);
    for (const Kernels kernels : {Kernels::fastest, Kernels::portable}) {
      ColumnCube cube;
      ASSERT_TRUE(cube.allocate(n, kernels));
      for (int face = 0; face < 6; ++face) {
        for (const int outside : {4, 1, 0, -2}) {  // how far the centre lies beyond the face
          const int axis = face / 2;
          const int c = face % 2 == 0 ? -outside : n - 1 + outside;
          Rudavi s{n / 2, n / 3, 2 * n / 3, std::max(5, n / 4)};
          (axis == 0 ? s.x : axis == 1 ? s.y : s.z) = c;
          Rudavi across = s;  // moved 3 voxels back into the cube
          (axis == 0 ? across.x : axis == 1 ? across.y : across.z) += face % 2 == 0 ? 3 : -3;
          const Rudavi base{n / 3, n / 2, n / 2, std::max(5, n / 5)};
          const Conf alone = confOf({base}), parent = confOf({base, s}),
                     moved = confOf({base, across});
          const auto sumOf = [&](const Conf& conf) {
            return oracleSum(oracleProjs(oracleCube(conf, n), n, mode), ref);
          };
          const std::string where = "n " + std::to_string(n) + " face " + std::to_string(face) +
                                    " outside " + std::to_string(outside) +
                                    (kernels == Kernels::portable ? " portable" : "");
          const i64 aloneSum = sumOf(alone), parentSum = sumOf(parent), movedSum = sumOf(moved);
          EXPECT_EQ(fitnessSum(cube, parent, ref.data(), nullptr, mode), parentSum) << where;
          EXPECT_EQ(fastFitness(cube, parent, prepared), parentSum) << where;
          EXPECT_EQ(flat.calcFitness(parent, ref.data(), mode), parentSum) << where;
          const int a = static_cast<int>(aloneSum), p = static_cast<int>(parentSum);
          EXPECT_EQ(incrementalFitness(cube, alone, a, {-1, true, s}, prepared), parentSum)
              << where;
          EXPECT_EQ(incrementalFitness(cube, parent, p, {1, false, {}}, prepared), aloneSum)
              << where;
          EXPECT_EQ(incrementalFitness(cube, parent, p, {1, true, across}, ref.data(), mode),
                    movedSum)
              << where;
        }
      }
    }
  }
}

// The counts along y and x are kept in one byte each up to side 255 and
// drawn view by view above it: at 255 and 256, spheres that fill whole lines
// (every count n) and half the cube, against the voxel reference.
TEST(ThreeAxis, WholeLinesAtTheLimitOfTheByteCounters) {
  const ProjectionMode mode = ProjectionMode::kThreeAxis;
  for (const int n : {255, 256}) {
    SCOPED_TRACE(testing::Message() << "n " << n);
    const Conf full = confOf({{n / 2, n / 2, n / 2, n}});
    const Conf parts = confOf({{0, n - 1, n / 2, n / 2 + 1}, {n / 2, 3, n - 1, 40}, {n, n, n, 70}});
    std::mt19937 rng(static_cast<unsigned>(n));
    std::vector<Proj> ref(3 * static_cast<std::size_t>(n) * n);
    for (Proj& v : ref) v = std::uniform_int_distribution<int>(0, n)(rng);
    FitnessReference prepared;
    ASSERT_TRUE(prepared.prepare(ref.data(), n, mode));
    for (const Conf* conf : {&full, &parts}) {
      const std::vector<Proj> want = oracleProjs(oracleCube(*conf, n), n, mode);
      const i64 sum = oracleSum(want, ref);
      for (const Kernels kernels : {Kernels::fastest, Kernels::portable}) {
        ColumnCube cube;
        ASSERT_TRUE(cube.allocate(n, kernels));
        std::vector<Proj> proj(want.size(), -1);
        EXPECT_EQ(fitnessSum(cube, *conf, ref.data(), proj.data(), mode), sum) << n;
        EXPECT_EQ(proj, want) << n;
        EXPECT_EQ(fastFitness(cube, *conf, prepared), saturate(sum)) << n;
      }
    }
  }
}

// Sizes where a sphere of the search always fits the tables, one word per
// column and a few words: insert, remove, move and resize children of
// generated configurations, each scored incrementally from the parent.
TEST(ColumnCube, IncrementalEqualsFullForTheSearchsChanges) {
  for (const bool vector : {true, false})
    for (const int n : {10, 50, 64, 65, 128}) {
      SCOPED_TRACE(testing::Message() << "n " << n);
      ColumnCube cube;
      ASSERT_TRUE(cube.allocate(n, vector ? Kernels::fastest : Kernels::portable));
      for (int seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 rng(static_cast<unsigned>(seed * 31 + n));
        auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        auto searchSphere = [&] {
          return Rudavi{uni(0, n - 1), uni(0, n - 1), uni(0, n - 1), uni(5, n / 2)};
        };
        std::vector<Rudavi> spheres;
        for (int k = uni(1, 10); k > 0; --k) spheres.push_back(searchSphere());
        const Conf parent = confOf(spheres);
        const Conf target = confOf({searchSphere(), searchSphere()});
        std::vector<Proj> ref(3 * static_cast<std::size_t>(n) * n);
        cube.draw(target);
        cube.project(ref.data());
        cube.clear();
        const int parentFitness = fastFitness(cube, parent, ref.data());
        FitnessReference prepared;
        ASSERT_TRUE(prepared.prepare(ref.data(), n));
        ASSERT_TRUE(prepared.equalBlocks());
        const int count = static_cast<int>(spheres.size());
        const int k = uni(0, count - 1);
        Rudavi moved = spheres[k], resized = spheres[k];
        moved.x = std::clamp(moved.x + uni(-15, 15), 0, n - 1);
        moved.y = std::clamp(moved.y + uni(-15, 15), 0, n - 1);
        moved.z = std::clamp(moved.z + uni(-15, 15), 0, n - 1);
        resized.r = std::clamp(resized.r + uni(-15, 15), 5, n - 1);
        const SphereChange changes[] = {
            {-1, true, searchSphere()}, {k, false, {}}, {k, true, moved}, {k, true, resized}};
        for (const SphereChange& c : changes) {
          std::vector<Rudavi> childSpheres;
          for (int j = 0; j < count; ++j)
            if (j != c.removed) childSpheres.push_back(spheres[j]);
          if (c.added) childSpheres.push_back(c.sphere);
          const Conf child = confOf(childSpheres);
          const int full = fastFitness(cube, child, ref.data());
          ASSERT_EQ(incrementalFitness(cube, parent, parentFitness, c, ref.data()), full)
              << "n " << n << " seed " << seed << " removed " << c.removed;
          ASSERT_EQ(incrementalFitness(cube, parent, parentFitness, c, prepared), full)
              << "n " << n << " seed " << seed << " removed " << c.removed;
          ASSERT_EQ(fastFitness(cube, child, prepared), full)
              << "n " << n << " seed " << seed << " removed " << c.removed;
        }
      }
    }
}

// The plain evaluators, the fast one and the process-wide calcFitness /
// makeProjs / pictureVoxel agree with the voxel reference, in both modes.
TEST(ColumnCube, PlainEvaluatorsAndTheModelMatchTheReference) {
  for (const ProjectionMode mode : {ProjectionMode::kZOnly, ProjectionMode::kThreeAxis})
    for (const int n : {10, 17, 64, 65}) {
      SCOPED_TRACE(mode == ProjectionMode::kThreeAxis ? "three-axis" : "z only");
      picSize = n;
      ASSERT_EQ(init(1u), 1);
      PlainPointerCube pointer(n);
      PlainFlatCube flat(n);
      std::vector<Proj> a(3 * static_cast<std::size_t>(n) * n), b(a.size()), c(a.size());
      for (int seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        CaseMaker make{std::mt19937(static_cast<unsigned>(seed + 1000 * n)), n};
        const Conf conf = make.conf(6);
        const std::vector<std::uint8_t> want = oracleCube(conf, n);
        const std::vector<Proj> wantProj = oracleProjs(want, n, mode);
        const std::vector<Proj> ref =
            make.reference(oracleProjs(oracleCube(make.conf(4), n), n, mode));
        const int fitness = saturate(oracleSum(wantProj, ref));
        pointer.makeProjs(conf, a.data(), mode);
        flat.makeProjs(conf, b.data(), mode);
        makeProjs(&conf, c.data(), mode);
        int bad = 0;
        for (int x = 0; x < n; ++x)
          for (int y = 0; y < n; ++y)
            for (int z = 0; z < n; ++z) {
              const int v = want[(static_cast<std::size_t>(x) * n + y) * n + z];
              bad += (pointer.voxel(x, y, z) != v) + (flat.voxel(x, y, z) != v) +
                     (pictureVoxel(x, y, z) != v);
            }
        EXPECT_EQ(bad, 0) << "n " << n << " seed " << seed;
        EXPECT_EQ(a, wantProj) << "n " << n << " seed " << seed;
        EXPECT_EQ(b, wantProj) << "n " << n << " seed " << seed;
        EXPECT_EQ(c, wantProj) << "n " << n << " seed " << seed;
        EXPECT_EQ(pointer.calcFitness(conf, ref.data(), mode), fitness)
            << "n " << n << " seed " << seed;
        EXPECT_EQ(flat.calcFitness(conf, ref.data(), mode), fitness)
            << "n " << n << " seed " << seed;
        // calcFitness after a makeProjs of something else, and its side
        // effects: tmpProj and the picture hold conf's drawing.
        const Conf other = make.conf(3);
        makeProjs(&other, c.data(), mode);
        EXPECT_EQ(calcFitness(&conf, ref.data(), mode), fitness) << "n " << n << " seed " << seed;
        for (std::size_t i = 0; i < wantProj.size(); ++i) ASSERT_EQ(tmpProj[i], wantProj[i]);
        bad = 0;
        for (int x = 0; x < n; ++x)
          for (int y = 0; y < n; ++y)
            for (int z = 0; z < n; ++z)
              bad += pictureVoxel(x, y, z) != want[(static_cast<std::size_t>(x) * n + y) * n + z];
        EXPECT_EQ(bad, 0) << "n " << n << " seed " << seed;
      }
    }
}

// Spheres of radius about 2^30 whose surface crosses the cube: r^2 - 1 and
// r^2 - 2 are not doubles, so a square root taken in floating point alone
// would give r instead of r - 1 there and set one voxel too many at the
// bottom of the column. Each case: a voxel that must be set, one that must
// not, and the whole cube against the reference.
// Every radius up to past the stamps' 32, its centre at every height from
// below the cube to above it, in cubes of one word per column with and
// without a spare top bit, with the AVX2 kernels and the portable ones: each
// voxel of the sphere's box against the drawing rule, and no voxel outside
// the box (the column counts sum to the box's). The shifts that place a
// stamp run over their whole range here.
TEST(ColumnCube, EveryRadiusAtEveryHeightMatchesTheDrawingRule) {
  for (const int n : {10, 33, 50, 64})
    for (const Kernels kernels : {Kernels::fastest, Kernels::portable}) {
      ColumnCube cube;
      ASSERT_TRUE(cube.allocate(n, kernels));
      std::vector<Proj> counts(static_cast<std::size_t>(n) * n);
      const int cx = n / 2, cy = n / 3;
      for (int r = 0; r <= 34; ++r)
        for (int cz = -r - 1; cz <= n + r; ++cz) {
          cube.draw(confOf({{cx, cy, cz, r}}));
          int bad = 0;
          i64 inBox = 0;
          for (int x = std::max(cx - r, 0); x < std::min(cx + r, n); ++x)
            for (int y = std::max(cy - r, 0); y < std::min(cy + r, n); ++y)
              for (int z = std::max(cz - r, 0); z < std::min(cz + r, n); ++z) {
                const i64 d2 =
                    i64{x - cx} * (x - cx) + i64{y - cy} * (y - cy) + i64{z - cz} * (z - cz);
                const int want = d2 <= i64{r} * r;
                inBox += want;
                bad += cube.voxel(x, y, z) != want;
              }
          cube.projectBlock(counts.data());
          i64 total = 0;
          for (const Proj c : counts) total += c;
          ASSERT_EQ(bad, 0) << "n " << n << " r " << r << " cz " << cz;
          ASSERT_EQ(total, inBox) << "n " << n << " r " << r << " cz " << cz;
          cube.clear();
        }
    }
}

// Radii from the eager tables' 64 up to half the cube, at every size the
// kernels treat apart (one word, the word's end, several words, the byte
// counters' 255, the tables' 512), centres inside and outside the cube:
// the projections in both modes and the incremental fitness of a move and
// a resize, against the drawing rule voxel by voxel. The plain projections
// are counted from a bit per voxel so that side 512 stays small.
std::vector<Proj> ruleProjections(const Conf& conf, int n, ProjectionMode mode) {
  const std::size_t side = static_cast<std::size_t>(n), block = side * side;
  std::vector<std::uint8_t> set(block * side, 0);
  for (const Rudavi& s : conf.data) {
    const i64 r = s.r;
    for (i64 x = std::max<i64>(s.x - r, 0); x < std::min<i64>(i64{s.x} + r, n); ++x)
      for (i64 y = std::max<i64>(s.y - r, 0); y < std::min<i64>(i64{s.y} + r, n); ++y)
        for (i64 z = std::max<i64>(s.z - r, 0); z < std::min<i64>(i64{s.z} + r, n); ++z)
          if (test_support::sphereSets(s, x, y, z))
            set[(static_cast<std::size_t>(x) * side + static_cast<std::size_t>(y)) * side +
                static_cast<std::size_t>(z)] = 1;
  }
  return oracleProjs(set, n, mode);
}

TEST(ColumnCube, RadiiUpToHalfTheCubeMatchTheDrawingRuleAtEverySize) {
  for (const int n : {10, 63, 64, 65, 128, 200, 511, 512}) {
    const int cases = n >= 500 ? 2 : n >= 128 ? 4 : 12;
    for (int seed = 1; seed <= cases; ++seed) {
      SCOPED_TRACE(testing::Message() << "n " << n << " seed " << seed);
      std::mt19937 rng(static_cast<unsigned>(seed * 104729 + n));
      const auto uni = [&](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(rng);
      };
      // One sphere beyond the eager tables where the cube allows it, one of
      // any radius up to n / 2; centres up to a radius outside the cube.
      const int large = std::min(n / 2, 64) < n / 2 ? uni(65, n / 2) : uni(1, n / 2);
      const Rudavi big{uni(-large / 2, n - 1 + large / 2), uni(-large / 2, n - 1 + large / 2),
                       uni(-large / 2, n - 1 + large / 2), large};
      const int other = uni(1, n / 2);
      const Rudavi second{uni(-other, n - 1 + other), uni(0, n - 1), uni(0, n - 1), other};
      const Conf parent = confOf({second, big});
      Rudavi moved = big;
      moved.x += uni(-9, 9);
      moved.z += uni(-9, 9);
      moved.r = std::clamp(big.r + uni(-5, 5), 1, n / 2);
      const Conf child = confOf({second, moved});
      for (const ProjectionMode mode : {ProjectionMode::kZOnly, ProjectionMode::kThreeAxis}) {
        const std::vector<Proj> want = ruleProjections(parent, n, mode);
        std::vector<Proj> ref = ruleProjections(child, n, mode);
        ref[static_cast<std::size_t>(uni(0, n * n - 1))] += 2;  // never exactly the child
        const i64 parentSum = oracleSum(want, ref), childSum = oracleSum(ref, ref) + 2;
        FitnessReference prepared;
        ASSERT_TRUE(prepared.prepare(ref.data(), n, mode));
        for (const Kernels kernels : {Kernels::fastest, Kernels::portable}) {
          SCOPED_TRACE(kernels == Kernels::portable ? "portable kernels" : "fastest kernels");
          ColumnCube cube;
          ASSERT_TRUE(cube.allocate(n, kernels));
          std::vector<Proj> proj(want.size(), -1);
          ASSERT_EQ(fitnessSum(cube, parent, ref.data(), proj.data(), mode), parentSum);
          ASSERT_EQ(proj, want);
          ASSERT_EQ(fastFitness(cube, parent, prepared), saturate(parentSum));
          ASSERT_EQ(fastFitness(cube, child, prepared), saturate(childSum));
          ASSERT_EQ(
              incrementalFitness(cube, parent, saturate(parentSum), {1, true, moved}, prepared),
              saturate(childSum));
          ASSERT_TRUE(cube.isClear());
        }
      }
    }
  }
}

// The record of a drawing's spheres sees a sphere recorded since start()
// and no other: not one that differs from it in a single value, over
// enough values that some share its slot, and none after start() again.
TEST(DrawnSpheres, SeesOnlyTheSpheresRecordedSinceTheStart) {
  DrawnSpheres drawn;
  const Rudavi s{7, -3, 40, 9};
  drawn.start();
  EXPECT_FALSE(drawn.seen(s));
  EXPECT_TRUE(drawn.seen(s));
  drawn.start();
  EXPECT_FALSE(drawn.seen(s));
  for (int field = 0; field < 4; ++field)
    for (int delta = -1500; delta <= 1500; ++delta) {
      if (delta == 0) continue;
      Rudavi t = s;
      int* values[] = {&t.x, &t.y, &t.z, &t.r};
      *values[field] += delta;
      drawn.start();
      ASSERT_FALSE(drawn.seen(s));
      ASSERT_FALSE(drawn.seen(t)) << "field " << field << " delta " << delta;
      ASSERT_TRUE(drawn.seen(t)) << "field " << field << " delta " << delta;
    }
}

// A drawing skips the copies of a sphere it has drawn, and only those:
// configurations of up to 700 spheres, each one's copies scattered among
// the others (so that the copies' slots are taken and retaken), many with
// near-copies that differ in one value only (as moves and resizes make
// them), draw the union of their distinct spheres, matched against the
// voxel reference.
TEST(ColumnCube, CopiesOfSpheresDrawTheUnionOfTheDistinctOnes) {
  std::mt19937 rng(41);
  auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  struct Case {
    int n, distinct, nearCopies, configurations;
  };
  const Case cases[] = {{33, 3, 0, 4}, {64, 40, 0, 2}, {65, 300, 0, 2}, {33, 40, 4, 120}};
  for (const Case& k : cases)
    for (const Kernels kernels : {Kernels::fastest, Kernels::portable}) {
      ColumnCube cube;
      ASSERT_TRUE(cube.allocate(k.n, kernels));
      for (int conf = 0; conf < k.configurations; ++conf) {
        std::vector<Rudavi> spheres;
        for (int d = 0; d < k.distinct; ++d) {
          const Rudavi s{uni(-5, k.n + 4), uni(-5, k.n + 4), uni(-5, k.n + 4), uni(1, k.n / 3)};
          spheres.push_back(s);
          for (int v = 0; v < k.nearCopies; ++v) {
            Rudavi near = s;
            int* field[] = {&near.x, &near.y, &near.z, &near.r};
            *field[v % 4] += uni(0, 1) ? 1 : -1;
            spheres.push_back(near);
          }
        }
        std::vector<Rudavi> listed = spheres;
        for (std::size_t d = 0; d < spheres.size(); ++d)
          for (int c = uni(0, 2); c > 0; --c)
            listed.push_back(spheres[static_cast<std::size_t>(uni(0, (int)spheres.size() - 1))]);
        std::shuffle(listed.begin(), listed.end(), rng);
        cube.draw(confOf(listed));
        const std::vector<std::uint8_t> want = oracleCube(confOf(spheres), k.n);
        int bad = 0;
        for (int x = 0; x < k.n; ++x)
          for (int y = 0; y < k.n; ++y)
            for (int z = 0; z < k.n; ++z)
              bad += cube.voxel(x, y, z) != want[(static_cast<std::size_t>(x) * k.n + y) * k.n + z];
        ASSERT_EQ(bad, 0) << "n " << k.n << " distinct " << k.distinct << " configuration " << conf;
        cube.clear();
      }
    }
}

TEST(ColumnCube, HugeSpheresKeepTheirExactBoundary) {
  struct Case {
    int n;
    Rudavi s;
    int setX, setY, setZ;        // on the sphere's surface
    int clearX, clearY, clearZ;  // just outside it
  };
  const int r = (1 << 30) + 7;
  const Case cases[] = {
      {20, {0, 0, r + 3, r}, 0, 0, 3, 1, 0, 3},
      {20, {0, 0, r + 3, r}, 1, 1, 4, 1, 1, 3},
      {70, {5, 9, r + 10, r}, 5, 9, 10, 6, 9, 10},
      {70, {5, 9, r + 10, r}, 6, 9, 11, 5, 10, 10},
  };
  for (const Case& k : cases) {
    ColumnCube cube;
    ASSERT_TRUE(cube.allocate(k.n));
    const Conf c = confOf({k.s});
    cube.draw(c);
    EXPECT_EQ(cube.voxel(k.setX, k.setY, k.setZ), 1) << k.n;
    EXPECT_EQ(cube.voxel(k.clearX, k.clearY, k.clearZ), 0) << k.n;
    const std::vector<std::uint8_t> want = oracleCube(c, k.n);
    int bad = 0;
    for (int x = 0; x < k.n; ++x)
      for (int y = 0; y < k.n; ++y)
        for (int z = 0; z < k.n; ++z)
          bad += cube.voxel(x, y, z) != want[(static_cast<std::size_t>(x) * k.n + y) * k.n + z];
    EXPECT_EQ(bad, 0) << k.n;
  }
}

TEST(ColumnCube, ChangedColumnsAndTheCostRule) {
  const int n = 128;
  const Conf parent = confOf({{10, 10, 10, 5}, {100, 100, 100, 20}});
  // Removal: the removed sphere's box; insertion: the new one's; a move: the
  // bounding rectangle of both.
  ColumnRect r = changedColumns(parent, {0, false, {}}, n);
  EXPECT_EQ(r.x0, 5);
  EXPECT_EQ(r.x1, 15);
  EXPECT_EQ(r.y0, 5);
  EXPECT_EQ(r.y1, 15);
  r = changedColumns(parent, {-1, true, {0, 127, 3, 6}}, n);
  EXPECT_EQ(r.x0, 0);
  EXPECT_EQ(r.x1, 6);
  EXPECT_EQ(r.y0, 121);
  EXPECT_EQ(r.y1, 128);
  r = changedColumns(parent, {0, true, {20, 3, 10, 5}}, n);
  EXPECT_EQ(r.x0, 5);
  EXPECT_EQ(r.x1, 25);
  EXPECT_EQ(r.y0, 0);
  EXPECT_EQ(r.y1, 15);
  EXPECT_TRUE(changedColumns(parent, {-1, true, {500, 5, 5, 9}}, n).empty());
  // Small spheres in a large cube pay; a change covering the whole cube
  // does not.
  EXPECT_TRUE(incrementalPays(parent, {0, true, {12, 10, 10, 6}}, n));
  EXPECT_FALSE(incrementalPays(parent, {1, true, {64, 64, 64, 127}}, n));
  EXPECT_TRUE(incrementalPays(parent, {0, true, {12, 10, 10, 6}}, n, ProjectionMode::kThreeAxis));
  EXPECT_FALSE(
      incrementalPays(parent, {1, true, {64, 64, 64, 127}}, n, ProjectionMode::kThreeAxis));
  // The views along y and x see the sphere's box with its axes exchanged:
  // columns (x, z) and (y, z).
  const SphereChange inserted{-1, true, {20, 3, 40, 5}};
  const struct {
    Axis axis;
    ColumnRect want;
  } views[] = {{Axis::z, {15, 25, 0, 8}}, {Axis::y, {15, 25, 35, 45}}, {Axis::x, {0, 8, 35, 45}}};
  for (const auto& v : views) {
    r = changedColumns(parent, inserted, n, v.axis);
    EXPECT_EQ(r.x0, v.want.x0) << static_cast<int>(v.axis);
    EXPECT_EQ(r.x1, v.want.x1) << static_cast<int>(v.axis);
    EXPECT_EQ(r.y0, v.want.y0) << static_cast<int>(v.axis);
    EXPECT_EQ(r.y1, v.want.y1) << static_cast<int>(v.axis);
  }
}

TEST(ColumnCube, AllocationLimits) {
  ColumnCube cube;
  EXPECT_FALSE(cube.allocate(0));
  EXPECT_FALSE(cube.allocate(-4));
  EXPECT_FALSE(cube.allocate(6000));  // 2.7 * 10^10 bytes
  EXPECT_FALSE(cube.allocate(INT_MAX));
  EXPECT_EQ(cube.voxel(0, 0, 0), 0);
  ASSERT_TRUE(cube.allocate(65));
  EXPECT_EQ(cube.side(), 65);
  EXPECT_EQ(cube.wordsPerColumn(), 2);
  ASSERT_TRUE(cube.allocate(64));
  EXPECT_EQ(cube.wordsPerColumn(), 1);
}

}  // namespace
