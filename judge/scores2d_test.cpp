// The 2D scores: the run's scorer reproduced exactly, pixel scores against a
// plain renderer, matching and pipe errors on hand-made cases, and reading
// a case.

#include "judge/scores2d.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>

#include "acquisition2d/projection.h"
#include "geometry2d/picture_settings.h"
#include "recon2d/control_files.h"
#include "recon2d/population.h"
#include "recon2d/selection.h"
#include "test_support/files.h"
#include "test_support/temp_folder.h"
#include "test_support/voxel_oracle_2d.h"

namespace {

CircConf pipe(std::vector<Circle> circles) {
  CircConf c;
  c.nr_objects = static_cast<int>(circles.size());
  c.data = std::move(circles);
  c.lac_cyl = 1;
  c.lac_circ = 1;
  return c;
}

// A pipe with up to `extra` inclusions, not necessarily valid: the scores
// must not care.
CircConf randomPipe(std::mt19937& rng, int size, int extra) {
  std::uniform_real_distribution<double> pos(0, size - 1), rad(2, size / 4.0);
  const double c = (size - 1) / 2.0;
  std::vector<Circle> circles = {{c + pos(rng) / 20, c - pos(rng) / 20, size * 0.45},
                                 {c, c, size * 0.38}};
  const int count = std::uniform_int_distribution<int>(0, extra)(rng);
  for (int k = 0; k < count; ++k) circles.push_back({pos(rng), pos(rng), rad(rng)});
  return pipe(circles);
}

// Settings of `views` angles at picture size `size`, and the measured
// projections of `measuredFrom` by the exact projector, with noise of up to
// `noise` added to every bin.
Case2d makeCase(std::mt19937& rng, int size, int views, const CircConf& measuredFrom,
                double noise) {
  pic_size = size;
  Case2d c;
  c.settings.proj_num = views;
  for (int k = 0; k < views; ++k)
    c.settings.proj_angle.push_back(std::uniform_real_distribution<double>(0, 180)(rng));
  const double centre = (size - 1) / 2.0;
  std::uniform_real_distribution<double> jitter(-noise, noise);
  for (int k = 0; k < views; ++k) {
    Projection p;
    proj(p, measuredFrom, c.settings.proj_angle[k], 0, size - 1, centre, centre, 1);
    for (double b : p.bins) c.measured.push_back(b + jitter(rng));
  }
  c.penaltyTable = default_penalty_table(11);
  c.projWeight = 0.0025;
  c.penaltyWeight = 0.2;
  return c;
}

// The run's scorer is survivor selection itself: every score must be the
// fitness it gives, bit for bit, including the unscorable 1e7, whichever
// scorer PROJECTOR names (every third case EXACT).
TEST(Scores2d, RunScoreIsTheSurvivorSelectionsFitness) {
  for (unsigned seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    const int size = seed % 2 ? 63 : 64;
    Case2d c = makeCase(rng, size, 1 + seed % 6, randomPipe(rng, size, 5), 3.0);
    if (seed % 3 == 0) c.settings.projector = Projector::kExact;
    Population pop;
    for (int i = 0; i < 6; ++i) pop.append(randomPipe(rng, size, 12));
    double best = kUnscored;
    int bestIndex = 0;
    ::testing::internal::CaptureStdout();
    topOfThePops(pop, pop.pop_size(), best, bestIndex, c.measured.data(), c.settings,
                 static_cast<int>(c.penaltyTable.size()), c.penaltyTable.data(), c.projWeight,
                 c.penaltyWeight);
    ::testing::internal::GetCapturedStdout();
    for (int i = 0; i < pop.pop_size(); ++i)
      EXPECT_EQ(runScore(pop.population[i], c, ScoreProjector::kRun), pop.fitness[i])
          << "seed " << seed << " individual " << i;
  }
}

TEST(Scores2d, ExactProjectorAndTheTruthsOwnScore) {
  std::mt19937 rng(7);
  const CircConf truth = pipe({{32, 32, 28}, {33, 31, 22}, {25, 30, 4}, {40, 36, 5}, {33, 22, 3}});
  // Noise-free measured projections of the truth by the exact projector:
  // the exact score of the truth is its penalty alone (5 entries: 1 * 0.2).
  Case2d c = makeCase(rng, 64, 4, truth, 0.0);
  EXPECT_DOUBLE_EQ(runScore(truth, c, ScoreProjector::kExact), 0.2);
  EXPECT_GE(runScore(truth, c, ScoreProjector::kRun), 0.2);
  // A run that scores with PROJECTOR = EXACT: its own score is the exact one.
  Case2d exact = c;
  exact.settings.projector = Projector::kExact;
  EXPECT_DOUBLE_EQ(runScore(truth, exact, ScoreProjector::kRun), 0.2);
  // One angle: the run's projector is the exact one.
  Case2d one = makeCase(rng, 64, 1, truth, 2.0);
  const CircConf other = randomPipe(rng, 64, 4);
  EXPECT_EQ(runScore(other, one, ScoreProjector::kRun),
            runScore(other, one, ScoreProjector::kExact));
  // No penalty entry for 12 entries.
  CircConf big = randomPipe(rng, 64, 0);
  while (big.nr_objects < 12) {
    big.data.push_back({30, 30, 2});
    ++big.nr_objects;
  }
  EXPECT_EQ(runScore(big, c, ScoreProjector::kExact), 1e7);
}

TEST(Scores2d, PixelScoresAgreeWithPlainRendering) {
  for (unsigned seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    // Whole-number circles, so that the plain test's rounding cannot differ
    // from the renderer's on an edge pixel.
    auto whole = [&](CircConf c) {
      for (Circle& k : c.data) k = {std::round(k.x), std::round(k.y), std::round(k.r)};
      return c;
    };
    const int size = seed % 2 ? 41 : 48;
    Case2d c = makeCase(rng, size, 3, randomPipe(rng, size, 3), 0.0);
    c.truth = whole(randomPipe(rng, size, 4));
    c.result = whole(randomPipe(rng, size, 4));
    const Scores2d s = scoreCase2d(c);
    const std::vector<std::uint8_t> t = test_support::oraclePicture(c.truth, size),
                                    r = test_support::oraclePicture(c.result, size);
    long long nt = 0, nr = 0, both = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
      nt += t[i];
      nr += r[i];
      both += t[i] && r[i];
    }
    EXPECT_EQ(s.pixels.first, nt);
    EXPECT_EQ(s.pixels.second, nr);
    EXPECT_EQ(s.pixels.both, both);
    EXPECT_DOUBLE_EQ(s.rnmp(), double(nt + nr - 2 * both) / nt);
    EXPECT_DOUBLE_EQ(s.pixels.dice(), 2.0 * both / (nt + nr));
  }
}

TEST(Scores2d, IdenticalConfigurationsScorePerfectly) {
  std::mt19937 rng(3);
  const CircConf truth = pipe({{32, 32, 28}, {32, 32, 22}, {25, 30, 4}, {40, 36, 5}});
  Case2d c = makeCase(rng, 64, 4, truth, 0.0);
  c.truth = c.result = truth;
  const Scores2d s = scoreCase2d(c);
  EXPECT_EQ(s.fitnessTruth, s.fitnessResult);
  EXPECT_EQ(s.pixels.differing(), 0);
  EXPECT_EQ(s.rnmp(), 0.0);
  EXPECT_EQ(s.pixels.dice(), 1.0);
  EXPECT_EQ(s.pixels.jaccard(), 1.0);
  EXPECT_EQ(s.countTruth, 2);
  EXPECT_EQ(s.matching.matched(), 2);
  EXPECT_EQ(s.matching.errorX + s.matching.errorY + s.matching.errorR, 0.0);
  EXPECT_EQ(s.wallCentreError + s.wallRadiusError + s.boreCentreError + s.boreRadiusError, 0.0);
}

TEST(Scores2d, InclusionsAndPipeErrorsOnAHandMadeCase) {
  std::mt19937 rng(4);
  const CircConf truth = pipe({{32, 32, 30}, {32, 32, 24}, {20, 30, 4}, {40, 34, 5}});
  // Wall one smaller, bore moved by (3, 4); the first inclusion one pixel
  // to the right, the second exact, and an extra one far from both.
  const CircConf result = pipe({{32, 32, 29}, {35, 36, 24}, {21, 30, 4}, {40, 34, 5}, {30, 18, 3}});
  Case2d c = makeCase(rng, 64, 4, truth, 0.0);
  c.truth = truth;
  c.result = result;
  const Scores2d s = scoreCase2d(c);
  EXPECT_EQ(s.countTruth, 2);
  EXPECT_EQ(s.countResult, 3);
  EXPECT_EQ(s.matching.matched(), 2);
  EXPECT_DOUBLE_EQ(s.matching.errorX, 0.5);
  EXPECT_DOUBLE_EQ(s.matching.errorY, 0.0);
  EXPECT_DOUBLE_EQ(s.matching.errorR, 0.0);
  EXPECT_DOUBLE_EQ(s.wallCentreError, 0.0);
  EXPECT_DOUBLE_EQ(s.wallRadiusError, 1.0);
  EXPECT_DOUBLE_EQ(s.boreCentreError, 5.0);
  EXPECT_DOUBLE_EQ(s.boreRadiusError, 0.0);
  const ScoreLine line = scoreLine2d(s);
  EXPECT_EQ(line.value("bore_centre_error"), "5.000000");
  EXPECT_EQ(line.value("n"), "64");
}

// ---------------------------------------------------------------------------
// Reading a case.

class Load2d : public ::testing::Test {
 protected:
  void SetUp() override { fresh(); }
  // The folder holds the good case's files and nothing else.
  void fresh() {
    for (const auto& e : std::filesystem::directory_iterator(dir)) std::filesystem::remove_all(e);
    write("init.t", "PROJ_NUM = 2\nPROJ_ANGLE = 0\nPROJ_ANGLE = 90\nPIC_SIZE = 20\n");
    write("truth.t", "3\n10 10 8\n10 10 6\n10 10 2\n");
    write("result.t", "2\n10 10 8\n10 10 6\n");
    std::string measured;
    for (int i = 0; i < 40; ++i) measured += "1.5\n";
    write("toReconstruct_filter_o.t", measured);
  }
  void write(const std::string& name, const std::string& text) {
    test_support::write_file(dir / name, text);
  }
  void removeFile(const std::string& name) { std::filesystem::remove(dir / name); }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  Case2dFiles files() const {
    return {path("truth.t"), path("result.t"), path("init.t"), "", "", ""};
  }
  test_support::TempFolder folder{"judge-load2d"};
  std::filesystem::path dir = folder.path();
};

TEST_F(Load2d, DefaultsAndTheControlFilesBesideTheSettings) {
  Case2d c;
  ASSERT_EQ(loadCase2d(files(), c), "");
  EXPECT_EQ(pic_size, 20);
  EXPECT_EQ(c.measured.size(), 40u);
  EXPECT_EQ(c.penaltyTable, default_penalty_table(11));
  EXPECT_EQ(c.projWeight, 0.0025);
  EXPECT_EQ(c.penaltyWeight, 0.2);
  EXPECT_EQ(c.truth.nr_objects, 3);
  EXPECT_EQ(c.truth.lac_circ, 1.0);

  write("penalty.t", "3  7 8 9\n");
  write("parameters.t", "10 0 0.1 0.1 0.1 0.1 0.5 2\n");
  ASSERT_EQ(loadCase2d(files(), c), "");
  EXPECT_EQ(c.penaltyTable, (std::vector<double>{7, 8, 9}));
  EXPECT_EQ(c.projWeight, 0.5);
  EXPECT_EQ(c.penaltyWeight, 2.0);

  // Named files win over those beside the settings.
  write("other_penalty.t", "2  1 1\n");
  Case2dFiles f = files();
  f.penalty = path("other_penalty.t");
  f.measured = path("toReconstruct_filter_o.t");
  ASSERT_EQ(loadCase2d(f, c), "");
  EXPECT_EQ(c.penaltyTable, (std::vector<double>{1, 1}));
}

TEST_F(Load2d, MissingSettingsGiveTheProgramsDefaults) {
  removeFile("init.t");
  pic_size = 100;
  std::string measured;
  for (int i = 0; i < 400; ++i) measured += "0\n";
  write("toReconstruct_filter_o.t", measured);
  Case2d c;
  ASSERT_EQ(loadCase2d(files(), c), "");
  EXPECT_EQ(c.note, "truthscore: '" + path("init.t") +
                        "' does not exist: the default settings stand, as in a run");
  EXPECT_EQ(c.settings.proj_angle, (std::vector<double>{0, 45, 90, 135}));
  EXPECT_EQ(c.measured.size(), 400u);

  // A directory is not a missing file.
  std::filesystem::create_directory(dir / "init.t");
  EXPECT_EQ(loadCase2d(files(), c),
            "truthscore: cannot read '" + path("init.t") + "': Is a directory");
}

TEST_F(Load2d, RefusesBadFilesNamingFileAndReason) {
  struct Case {
    const char* file;
    const char* text;  // null: remove the file
    const char* message;
  };
  const Case cases[] = {
      {"init.t", "PROJ_NUM = 3\nPROJ_ANGLE = 0\n",
       "'@init.t': the number of PROJ_ANGLE lines differs from PROJ_NUM"},
      {"init.t", "PIC_SIZE = 20\n", "'@init.t': names no projection or no picture size"},
      {"truth.t", nullptr, "cannot read '@truth.t': No such file or directory"},
      {"truth.t", "3\n10 10 8\n", "'@truth.t': not a circle-list file: malformed or truncated"},
      {"result.t", "1\n10 10 8\n", "'@result.t': not a circle-list file: malformed or truncated"},
      {"toReconstruct_filter_o.t", nullptr,
       "cannot read '@toReconstruct_filter_o.t': No such file or directory"},
      {"toReconstruct_filter_o.t", "1 2 3\n",
       "'@toReconstruct_filter_o.t': holds fewer than 40 projection values"},
      {"penalty.t", "4 1 2\n", "'@penalty.t': holds fewer values than it should"},
      {"penalty.t", "-4\n", "'@penalty.t': holds a negative count"},
      {"parameters.t", "10 0 0.1\n", "'@parameters.t': holds fewer values than it should"},
  };
  for (const Case& c : cases) {
    fresh();
    if (c.text)
      write(c.file, c.text);
    else
      std::filesystem::remove(dir / c.file);
    Case2d loaded;
    std::string expected = std::string("truthscore: ") + c.message;
    expected.replace(expected.find('@'), 1, dir.string() + "/");
    EXPECT_EQ(loadCase2d(files(), loaded), expected) << c.file;
  }
  fresh();
  Case2dFiles f = files();
  f.parameters = path("nothing.t");
  Case2d loaded;
  EXPECT_EQ(loadCase2d(f, loaded),
            "truthscore: cannot read '" + path("nothing.t") + "': No such file or directory");
}

}  // namespace
