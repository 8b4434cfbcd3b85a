// The 3D scores on hand-checked fixtures and against a plain voxel-by-voxel
// computation on seeded random cases.

#include "judge/scores3d.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "sphere3d/plain_evaluator.h"
#include "test_support/files.h"
#include "test_support/temp_folder.h"
#include "test_support/voxel_oracle_3d.h"

namespace {

// A case whose projections are the truth's, made by the programs' plain
// evaluator.
Case3d makeCase(int n, const Conf& truth, const Conf& result) {
  Case3d c;
  c.n = n;
  c.truth = truth;
  c.result = result;
  c.projections.resize(3 * n * n);
  PlainFlatCube(n).makeProjs(truth, c.projections.data());
  return c;
}

TEST(Scores3d, IdenticalConfigurationsScorePerfectly) {
  const Conf truth = confOf({{10, 10, 10, 4}, {20, 12, 8, 5}, {8, 22, 18, 3}});
  const Scores3d s = scoreCase3d(makeCase(30, truth, truth));
  EXPECT_EQ(s.fitnessTruth, 0);
  EXPECT_EQ(s.fitnessResult, 0);
  EXPECT_GT(s.voxels.first, 0);
  EXPECT_EQ(s.voxels.second, s.voxels.first);
  EXPECT_EQ(s.voxels.differing(), 0);
  EXPECT_EQ(s.rnmp(), 0.0);
  EXPECT_EQ(s.voxels.dice(), 1.0);
  EXPECT_EQ(s.voxels.jaccard(), 1.0);
  EXPECT_EQ(s.footprint.dice(), 1.0);
  EXPECT_EQ(s.countTruth, 3);
  EXPECT_EQ(s.countTruthVisible, 3);
  EXPECT_EQ(s.countResult, 3);
  EXPECT_EQ(s.countResultPruned, 3);
  EXPECT_EQ(s.matching.matched(), 3);
  EXPECT_EQ(s.matching.errorX, 0.0);
  EXPECT_EQ(s.matching.errorY, 0.0);
  EXPECT_EQ(s.matching.errorZ, 0.0);
  EXPECT_EQ(s.matching.errorR, 0.0);
}

// A ball of radius 3 holds 123 lattice points; the drawing leaves out the
// three at c + r, so 120 voxels. Every line along x through the drawing is
// one run of voxels; shifting the sphere by one voxel in x moves each run by
// one, which misclassifies its two end voxels. The lines are the 29 lattice
// points of the disc of radius 3 in (y, z) less the two the box leaves out
// (y = cy + 3 and z = cz + 3): 27 lines, 54 misclassified voxels, 93 shared.
// Along z, each row of columns at fixed y is a single-peaked profile whose
// shift by one costs twice its peak: peaks 6, 5, 5, 5, 5, 1 for y = cy,
// cy -+ 1, cy -+ 2, cy - 3, so 2 * 27 = 54 per block, 162 over three.
TEST(Scores3d, SphereShiftedByOneVoxel) {
  const Scores3d s =
      scoreCase3d(makeCase(21, confOf({{10, 10, 10, 3}}), confOf({{11, 10, 10, 3}})));
  EXPECT_EQ(s.voxels.first, 120);
  EXPECT_EQ(s.voxels.second, 120);
  EXPECT_EQ(s.voxels.differing(), 54);
  EXPECT_DOUBLE_EQ(s.rnmp(), 54.0 / 120);
  EXPECT_DOUBLE_EQ(s.voxels.dice(), 2.0 * 93 / 240);
  EXPECT_DOUBLE_EQ(s.voxels.jaccard(), 93.0 / 147);
  EXPECT_EQ(s.fitnessTruth, 0);
  EXPECT_EQ(s.fitnessResult, 162);
  EXPECT_EQ(s.matching.matched(), 1);
  EXPECT_EQ(s.matching.errorX, 1.0);
  EXPECT_EQ(s.matching.errorY, 0.0);
  EXPECT_EQ(s.matching.errorR, 0.0);
}

TEST(Scores3d, SphereCountsPruningAndMatching) {
  const Conf truth = confOf({{10, 10, 10, 5}, {25, 25, 25, 6}});
  struct Case {
    const char* what;
    std::vector<Rudavi> result;
    int pruned, matched;
    std::int64_t fitness;  // -1: not zero, value not checked
  };
  const Case cases[] = {
      {"a duplicate sphere is pruned",
       {{10, 10, 10, 5}, {25, 25, 25, 6}, {10, 10, 10, 5}},
       2,
       2,
       0},
      {"a sphere inside another is pruned",
       {{10, 10, 10, 5}, {25, 25, 25, 6}, {24, 25, 25, 3}},
       2,
       2,
       0},
      {"an extra sphere stays unmatched",
       {{10, 10, 10, 5}, {25, 25, 25, 6}, {5, 28, 5, 4}},
       3,
       2,
       -1},
      {"a missing sphere leaves a truth unmatched", {{25, 25, 25, 6}}, 1, 1, -1},
      {"a sphere far from any true one", {{10, 10, 10, 5}, {25, 10, 25, 6}}, 2, 1, -1},
  };
  for (const Case& c : cases) {
    const Scores3d s = scoreCase3d(makeCase(36, truth, confOf(c.result)));
    EXPECT_EQ(s.countResult, static_cast<int>(c.result.size())) << c.what;
    EXPECT_EQ(s.countResultPruned, c.pruned) << c.what;
    EXPECT_EQ(s.matching.matched(), c.matched) << c.what;
    if (c.fitness >= 0) {
      EXPECT_EQ(s.fitnessResult, c.fitness) << c.what;
    } else {
      EXPECT_GT(s.fitnessResult, 0) << c.what;
    }
  }
}

TEST(Scores3d, HiddenTrueSpheresAreNotVisible) {
  // The second sphere lies inside the first; the third is a copy of the
  // fourth, so only one of the two counts.
  const Conf truth = confOf({{12, 12, 12, 7}, {13, 12, 12, 3}, {28, 28, 28, 5}, {28, 28, 28, 5}});
  const Scores3d s = scoreCase3d(makeCase(36, truth, confOf({{12, 12, 12, 7}, {28, 28, 28, 5}})));
  EXPECT_EQ(s.countTruth, 4);
  EXPECT_EQ(s.countTruthVisible, 2);
  EXPECT_EQ(s.matching.matched(), 2);
  EXPECT_EQ(s.voxels.dice(), 1.0);
}

// Z-only projections cannot tell a configuration from its mirror in z.
TEST(Scores3d, ZMirrorOfTheTruthHasMirrorDiceOne) {
  const int n = 24;
  const Conf truth = confOf({{10, 10, 5, 4}, {15, 16, 12, 3}, {6, 17, 17, 4}});
  // z -> 23 - z
  const Conf mirror = confOf({{10, 10, 18, 4}, {15, 16, 11, 3}, {6, 17, 6, 4}});
  const Scores3d s = scoreCase3d(makeCase(n, truth, mirror));
  EXPECT_EQ(s.fitnessResult, 0);
  EXPECT_EQ(s.mirrorVoxels.dice(), 1.0);
  EXPECT_LT(s.voxels.dice(), 0.8);
  EXPECT_EQ(s.footprint.dice(), 1.0);
  const ScoreLine line = scoreLine3d(s);
  EXPECT_EQ(line.value("dice_mirror"), "1.000000");
  EXPECT_EQ(line.value("dice_best"), "1.000000");
  EXPECT_EQ(line.value("mode"), "z");
}

// ---------------------------------------------------------------------------
// The plain computation: the cube of the plain voxel oracle, and the
// judge's measures counted over it.

struct Plain {
  int n;
  std::vector<std::uint8_t> cube;  // (x, y, z) at (x * n + y) * n + z
  std::uint8_t at(int x, int y, int z) const { return cube[(std::size_t(x) * n + y) * n + z]; }
};

Plain plainDraw(const std::vector<Rudavi>& spheres, int n) {
  return {n, test_support::oracleCube(confOf(spheres), n)};
}

// Overlap as (|A|, |B|, |A and B|).
std::array<long long, 3> plainOverlap(const Plain& a, const Plain& b) {
  std::array<long long, 3> o{0, 0, 0};
  for (std::size_t i = 0; i < a.cube.size(); ++i) {
    o[0] += a.cube[i];
    o[1] += b.cube[i];
    o[2] += a.cube[i] && b.cube[i];
  }
  return o;
}

std::array<long long, 3> plainFootprint(const Plain& a, const Plain& b) {
  std::array<long long, 3> o{0, 0, 0};
  for (int x = 0; x < a.n; ++x)
    for (int y = 0; y < a.n; ++y) {
      bool fa = false, fb = false;
      for (int z = 0; z < a.n; ++z) {
        fa = fa || a.at(x, y, z);
        fb = fb || b.at(x, y, z);
      }
      o[0] += fa;
      o[1] += fb;
      o[2] += fa && fb;
    }
  return o;
}

// The spheres left after removing, in order, each whose removal leaves the
// drawing of the rest unchanged.
std::vector<Rudavi> plainPruned(const std::vector<Rudavi>& spheres, int n) {
  std::vector<Rudavi> kept = spheres;
  for (std::size_t i = 0; i < kept.size();) {
    std::vector<Rudavi> without = kept;
    without.erase(without.begin() + static_cast<std::ptrdiff_t>(i));
    if (plainDraw(without, n).cube == plainDraw(kept, n).cube)
      kept = without;
    else
      ++i;
  }
  return kept;
}

std::vector<Rudavi> randomSpheres(std::mt19937& rng, int n, int lo, int hi) {
  std::uniform_int_distribution<int> count(lo, hi), pos(-1, n), rad(1, n / 3);
  std::vector<Rudavi> s(count(rng));
  for (Rudavi& r : s) r = Rudavi{pos(rng), pos(rng), pos(rng), rad(rng)};
  return s;
}

std::vector<MatchObject> objects(const std::vector<Rudavi>& spheres) {
  std::vector<MatchObject> o;
  for (const Rudavi& s : spheres) o.push_back({double(s.x), double(s.y), double(s.z), double(s.r)});
  return o;
}

TEST(Scores3d, AgreeWithPlainComputationOnRandomCases) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const int n = seed % 2 ? 13 : 16;
    const ProjectionMode mode = seed % 4 == 0 ? ProjectionMode::kThreeAxis : ProjectionMode::kZOnly;
    const std::vector<Rudavi> truth = randomSpheres(rng, n, 1, 5);
    // Half the results are the truth with a few changes, half fresh.
    std::vector<Rudavi> result = seed % 3 ? randomSpheres(rng, n, 0, 8) : truth;
    if (seed % 3 == 0)
      for (Rudavi& s : result) s.x += std::uniform_int_distribution<int>(-1, 1)(rng);

    Case3d c;
    c.n = n;
    c.mode = mode;
    c.truth = confOf(truth);
    c.result = confOf(result);
    c.projections = test_support::oracleProjs(plainDraw(truth, n).cube, n, mode);
    const Scores3d s = scoreCase3d(c);

    const Plain t = plainDraw(truth, n), r = plainDraw(result, n);
    std::vector<Rudavi> mirrored = truth;
    for (Rudavi& m : mirrored) m.z = n - 1 - m.z;
    const Plain mirror = plainDraw(mirrored, n);
    const auto o = plainOverlap(t, r), om = plainOverlap(mirror, r), of = plainFootprint(t, r);
    EXPECT_EQ(s.fitnessTruth, 0);
    EXPECT_EQ(
        s.fitnessResult,
        test_support::oracleFitness(
            c.result, std::vector<long long>(c.projections.begin(), c.projections.end()), n, mode));
    EXPECT_EQ(s.voxels.first, o[0]);
    EXPECT_EQ(s.voxels.second, o[1]);
    EXPECT_EQ(s.voxels.both, o[2]);
    EXPECT_EQ(s.mirrorVoxels.both, om[2]);
    EXPECT_EQ(s.mirrorVoxels.first, om[0]);
    EXPECT_EQ(s.footprint.first, of[0]);
    EXPECT_EQ(s.footprint.second, of[1]);
    EXPECT_EQ(s.footprint.both, of[2]);
    if (o[0] > 0) {
      EXPECT_DOUBLE_EQ(s.rnmp(), double(o[0] + o[1] - 2 * o[2]) / o[0]);
    }

    const std::vector<Rudavi> visible = plainPruned(truth, n), pruned = plainPruned(result, n);
    EXPECT_EQ(s.countTruthVisible, static_cast<int>(visible.size()));
    EXPECT_EQ(s.countResultPruned, static_cast<int>(pruned.size()));
    EXPECT_EQ(s.matching.matched(), matchByCentre(objects(visible), objects(pruned)).matched());
  }
}

// ---------------------------------------------------------------------------
// Reading a case.

class Load3d : public ::testing::Test {
 protected:
  void SetUp() override {
    write("truth.txt", "2\n5 5 5 3\n12 12 12 4\n");
    write("result.txt", "1\n5 5 6 3\n");
    std::string proj = "20\n";
    for (int i = 0; i < 3 * 20 * 20; ++i) proj += "0 ";
    write("proj.txt", proj);
  }
  void write(const std::string& name, const std::string& text) {
    test_support::write_file(dir / name, text);
  }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  std::string load(const std::string& truth, const std::string& result, const std::string& proj) {
    Case3d c;
    return loadCase3d(path(truth), path(result), path(proj), c);
  }
  test_support::TempFolder folder{"judge-load3d"};
  std::filesystem::path dir = folder.path();
};

TEST_F(Load3d, ReadsAGoodCase) {
  Case3d c;
  ASSERT_EQ(loadCase3d(path("truth.txt"), path("result.txt"), path("proj.txt"), c), "");
  EXPECT_EQ(c.n, 20);
  EXPECT_EQ(c.projections.size(), 1200u);
  ASSERT_EQ(c.truth.data.size(), 2u);
  EXPECT_EQ(c.truth.data[1].r, 4);
  EXPECT_EQ(c.result.data[0].z, 6);
  EXPECT_EQ(c.mode, ProjectionMode::kZOnly);
}

TEST_F(Load3d, RefusesBadFilesNamingFileAndReason) {
  struct Case {
    const char* file;
    const char* text;  // written to `file` before loading; null: not written
    const char* message;
  };
  const Case cases[] = {
      {"missing.txt", nullptr, "cannot read '@missing.txt': No such file or directory"},
      {"truth.txt", "", "'@truth.txt': not a sphere configuration: empty file, no sphere count"},
      {"truth.txt", "two\n",
       "'@truth.txt': not a sphere configuration: the sphere count is not a number"},
      {"truth.txt", "-1\n", "'@truth.txt': not a sphere configuration: negative sphere count"},
      {"truth.txt", "2\n1 2 3 4\n5 6 7\n",
       "'@truth.txt': not a sphere configuration: sphere 2 of 2 does not hold four whole numbers"},
      {"truth.txt", "1\n1 2 3 4\n5 6 7 8\n",
       "'@truth.txt': not a sphere configuration: more than the 1 spheres its count gives"},
      {"truth.txt", "70000\n", "'@truth.txt': not a sphere configuration: more than 65535 spheres"},
      {"result.txt", "1\n1 2 x 4\n",
       "'@result.txt': not a sphere configuration: sphere 1 of 1 does not hold four whole numbers"},
      // The reader's message, then where and why its read stopped.
      {"proj.txt", "0\n",
       "'@proj.txt': not a projections file: Wrong picture size: line 1: the picture size 0 is "
       "not above 0"},
      {"proj.txt", "3\n1 2 3\n",
       "'@proj.txt': not a projections file: Can't read projection data: the file ends after 3 of "
       "the 27 values (3 x 3^2) a picture size of 3 asks for"},
      {"proj.txt", "x",
       "'@proj.txt': not a projections file: Can't read picture size: line 1: 'x' is not a whole "
       "number, so no picture size"},
      {"proj.txt", "600\n",
       "'@proj.txt': not a projections file: Can't read projection data: the file ends after 0 of "
       "the 1080000 values (3 x 600^2) a picture size of 600 asks for"},
      {"proj.txt", "10\n1 2\n3 y 4\n",
       "'@proj.txt': not a projections file: Can't read projection data: line 3: 'y', value 4 of "
       "the 300 values (3 x 10^2) a picture size of 10 asks for, is not a whole number"},
  };
  for (const Case& c : cases) {
    SetUp();
    if (c.text) write(c.file, c.text);
    const bool isProj = std::string(c.file) == "proj.txt";
    const bool isResult = std::string(c.file) == "result.txt";
    const std::string got = load(isProj || isResult ? "truth.txt" : c.file,
                                 isResult ? c.file : "result.txt", isProj ? c.file : "proj.txt");
    std::string expected = std::string("truthscore: ") + c.message;
    expected.replace(expected.find('@'), 1, dir.string() + "/");
    EXPECT_EQ(got, expected) << (c.text ? c.text : "(none)");
  }
  // A directory where a file should be.
  std::filesystem::create_directory(dir / "sub");
  EXPECT_EQ(load("truth.txt", "sub", "proj.txt"),
            "truthscore: cannot read '" + path("sub") + "': Is a directory");
}

TEST_F(Load3d, RefusesSidesAboveTheLimit) {
  // The reader needs every value; a side of 513 has them all.
  std::string proj = "513\n";
  proj.reserve(3 * 513 * 513 * 2 + 8);
  for (int i = 0; i < 3 * 513 * 513; ++i) proj += "0 ";
  write("proj.txt", proj);
  EXPECT_EQ(load("truth.txt", "result.txt", "proj.txt"),
            "truthscore: '" + path("proj.txt") +
                "': not a projections file: picture size 513 is above the judge's limit of 512");
}

}  // namespace
