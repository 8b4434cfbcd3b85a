#include "recon2d/selection.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "acquisition2d/projection.h"
#include "geometry2d/picture_settings.h"
#include "recon2d/crossover.h"
#include "recon2d/mutation.h"
#include "recon2d/score.h"
#include "recon2d/timers.h"
#include "support/random.h"

namespace {

std::time_t ticks = 0;
// Every reading is one second after the one before.
std::time_t ticking_clock() { return ++ticks; }

// A pipe centred in a picture of side 4 with `inclusions` small inclusions.
// With both coefficients 0 every projection bin is 0.
CircConf small_conf(int inclusions, double lac_cyl, double lac_circ = 0) {
  CircConf c;
  c.data.push_back({1.5, 1.5, 1.5});
  c.data.push_back({1.5, 1.5, 1.0});
  for (int i = 0; i < inclusions; ++i) c.data.push_back({1.5, 1.5, 0.2});
  c.nr_objects = static_cast<int>(c.data.size());
  c.lac_cyl = lac_cyl;
  c.lac_circ = lac_circ;
  return c;
}

class SelectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_pic_size_ = pic_size;
    pic_size = 4;
    proj_time = 0;
    settings_.proj_num = 2;
    settings_.proj_angle = {0, 90};
  }
  void TearDown() override { pic_size = saved_pic_size_; }

  // Runs a selection with stdout captured; returns what was printed.
  std::string select(Population& pop, int base_size, double& best_value, int& best_index,
                     const std::vector<double>& measured, const std::vector<double>& table,
                     double proj_weight = 1.0, double penalty_weight = 1.0) {
    testing::internal::CaptureStdout();
    const int result = topOfThePops(pop, base_size, best_value, best_index, measured.data(),
                                    settings_, static_cast<int>(table.size()), table.data(),
                                    proj_weight, penalty_weight, ticking_clock);
    std::fflush(stdout);
    EXPECT_EQ(result, 0);
    return testing::internal::GetCapturedStdout();
  }

  InitParams settings_;

 private:
  int saved_pic_size_ = 0;
};

TEST_F(SelectionTest, OnlyTheWholePartOfEachDifferenceCounts) {
  // With both coefficients 0 every bin of the projection is 0, so the
  // differences are minus the measured values: 0.9, -0.9, 1.7, -2.3, 0.4,
  // -3.99, 2.0, 0 count 0, 0, 1, 2, 0, 3, 2, 0.
  const std::vector<double> measured = {-0.9, 0.9, -1.7, 2.3, -0.4, 3.99, -2.0, 0.0};
  const std::vector<double> table = {100, 10, 20, 30};
  struct Case {
    int inclusions;
    double proj_weight, penalty_weight;
    double want;
  };
  const Case cases[] = {
      {0, 1.0, 1.0, 8 + 10},          // two entries: table[1]
      {1, 1.0, 1.0, 8 + 20},          // three entries: table[2]
      {2, 0.5, 0.25, 0.5 * 8 + 7.5},  // four entries: table[3]
      {0, 0.0, 1.0, 10},              // no projection term
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inclusions);
    Population pop;
    pop.append(small_conf(c.inclusions, 0));
    double best = kUnscored;
    int best_index = -1;
    select(pop, 1, best, best_index, measured, table, c.proj_weight, c.penalty_weight);
    EXPECT_EQ(pop.fitness[0], c.want);
  }
}

TEST_F(SelectionTest, ScoreAccumulatesBinByBinThenAddsThePenalty) {
  // Real projections against measured values a fixed offset away from them:
  // bin j differs by offsets[j] (never near a whole number). The weights are
  // not exact binary fractions, so the order of the sums shows in the bits
  // (weighting the sum of the whole parts once differs in the last bit).
  CircConf conf = small_conf(1, 1.0, 1.5);
  Projection p0, p1;
  Projection* items[2] = {&p0, &p1};
  proj_fast(items, conf, settings_.proj_angle.data(), 2, 0, 3, 1.5, 1.5, 1);
  const double offsets[8] = {3.4, -6.2, 3.7, -3.3, 5.5, -3.6, 6.1, -1.4};
  const int whole[8] = {3, 6, 3, 3, 5, 3, 6, 1};
  std::vector<double> measured(8);
  for (int j = 0; j < 4; ++j) {
    measured[j] = p0.bins[j] - offsets[j];
    measured[4 + j] = p1.bins[j] - offsets[4 + j];
  }
  const std::vector<double> table = {0, 0.3, 0.7};
  double want = 0;
  for (int i = 0; i < 8; ++i) want = 0.0025 * whole[i] + want;
  want = 0.2 * 0.7 + want;
  ASSERT_NE(want, 0.2 * 0.7 + 0.0025 * 30);

  Population pop;
  pop.append(conf);
  double best = kUnscored;
  int best_index = -1;
  select(pop, 1, best, best_index, measured, table, 0.0025, 0.2);
  EXPECT_EQ(pop.fitness[0], want);
  EXPECT_EQ(best, want);
  EXPECT_EQ(best_index, 0);
}

TEST_F(SelectionTest, ScoresExactlyTheUnscoredIndividuals) {
  const std::vector<double> measured(8, 0.0);
  const std::vector<double> table = {0, 1, 2};  // up to three entries
  Population pop;
  pop.append(small_conf(0, 0));  // scored now: 1
  pop.append(small_conf(3, 0));  // five entries: beyond the table
  pop.append(small_conf(0, 0));
  pop.fitness[2] = kUnscored + 0.5;  // not the mark: trusted
  pop.append(small_conf(0, 0));
  pop.fitness[3] = 42.0;  // trusted
  double best = kUnscored;
  int best_index = -1;
  select(pop, 4, best, best_index, measured, table);
  EXPECT_EQ(pop.fitness[0], 1.0);
  EXPECT_EQ(pop.fitness[1], kUnscored);
  EXPECT_EQ(pop.fitness[2], kUnscored + 0.5);
  EXPECT_EQ(pop.fitness[3], 42.0);
  // Two projections, one reading pair each on the ticking clock.
  EXPECT_EQ(proj_time, 2);

  // Next call: only the individual beyond the table still holds the mark,
  // so it alone is projected again.
  select(pop, 4, best, best_index, measured, table);
  EXPECT_EQ(pop.fitness[1], kUnscored);
  EXPECT_EQ(proj_time, 3);
}

TEST_F(SelectionTest, SettingsWithoutAnglesScoreThePenaltyAlone) {
  settings_.proj_num = 0;
  settings_.proj_angle.clear();
  const std::vector<double> table = {0, 2.5};
  Population pop;
  pop.append(small_conf(0, 1.0, 1.0));
  double best = kUnscored;
  int best_index = -1;
  select(pop, 1, best, best_index, {}, table);
  EXPECT_EQ(pop.fitness[0], 2.5);
  EXPECT_EQ(proj_time, 0);
}

// Survivor selection on preset scores (none is the unscored mark, so nothing
// is projected). Individual k carries id k in lac_circ.
struct SelectionCase {
  const char* what;
  std::vector<double> fitness;
  int base_size;
  std::vector<int> want_ids;  // ids in slots 0 ... base_size - 1 afterwards
};

TEST_F(SelectionTest, OffspringReplaceTheWorstSurvivor) {
  const SelectionCase cases[] = {
      {"two equal offspring better than the worst: the worst is searched again",
       {5, 9, 9, 3, 7, 7},
       4,
       {0, 4, 5, 3}},
      {"an offspring equal to the worst is dropped", {5, 9, 3, 9}, 3, {0, 1, 2}},
      {"after a drop the same worst competes with the next", {5, 9, 3, 10, 8}, 3, {0, 4, 2}},
      {"equal worst survivors: the lowest index goes", {9, 5, 9, 1}, 3, {3, 1, 2}},
      {"the search after a replacement finds a new worst", {4, 6, 5, 1, 2}, 3, {0, 3, 4}},
      {"no offspring: nothing changes", {5, 9, 3}, 3, {0, 1, 2}},
      {"base size above the population: nothing changes", {5, 9}, 3, {0, 1}},
      {"no survivors: every offspring is dropped", {5, 9}, 0, {}},
  };
  const std::vector<double> measured(8, 0.0);
  const std::vector<double> table = {0, 0, 0};
  for (const SelectionCase& c : cases) {
    SCOPED_TRACE(c.what);
    Population pop;
    for (std::size_t k = 0; k < c.fitness.size(); ++k) {
      CircConf conf = small_conf(0, 0);
      conf.lac_circ = static_cast<double>(k);
      pop.append(conf);
      pop.fitness[k] = c.fitness[k];
    }
    double best = 0;  // below every score: no best line
    int best_index = -1;
    const std::string out = select(pop, c.base_size, best, best_index, measured, table);
    EXPECT_EQ(out, "");
    EXPECT_EQ(proj_time, 0);
    ASSERT_EQ(pop.pop_size(), static_cast<int>(c.want_ids.size()));
    ASSERT_EQ(pop.fitness.size(), c.want_ids.size());
    for (std::size_t s = 0; s < c.want_ids.size(); ++s) {
      const int id = static_cast<int>(pop.population[s].lac_circ);
      EXPECT_EQ(id, c.want_ids[s]) << "slot " << s;
      EXPECT_EQ(pop.fitness[s], c.fitness[static_cast<std::size_t>(c.want_ids[s])]) << "slot " << s;
    }
  }
}

TEST_F(SelectionTest, OffspringBeyondTheTableEntersOnlyAboveTheMark) {
  const std::vector<double> measured(8, 0.0);
  const std::vector<double> table = {0, 0, 0};
  for (double worst : {6.0, 2e7}) {
    SCOPED_TRACE(worst);
    Population pop;
    pop.append(small_conf(0, 0));
    pop.fitness[0] = worst;
    pop.append(small_conf(0, 0));
    pop.fitness[1] = 5;
    pop.append(small_conf(5, 0));  // seven entries: scores kUnscored
    double best = 0;
    int best_index = -1;
    select(pop, 2, best, best_index, measured, table);
    ASSERT_EQ(pop.pop_size(), 2);
    if (worst > kUnscored) {
      EXPECT_EQ(pop.population[0].nr_objects, 7);
      EXPECT_EQ(pop.fitness[0], kUnscored);
    } else {
      EXPECT_EQ(pop.population[0].nr_objects, 2);
      EXPECT_EQ(pop.fitness[0], 6.0);
    }
  }
}

TEST_F(SelectionTest, EveryImprovementOfTheRunningBestIsPrinted) {
  const std::vector<double> measured(8, 0.0);
  const std::vector<double> table = {0, 0, 0};
  struct Case {
    const char* what;
    std::vector<double> fitness;
    int base_size;
    double best_before;
    std::string want_out;
    double want_best;
    int want_index;
  };
  const Case cases[] = {
      {"5, 3, 4 below 10: two lines",
       {5, 3, 4},
       3,
       10,
       "best_value: 5.000000\tindex: 0\nbest_value: 3.000000\tindex: 1\n",
       3,
       1},
      {"equal to the best: no line", {7, 7.5}, 2, 7, "", 7, -1},
      {"the scan runs after the cut: an offspring shows at the slot it took",
       {4, 9, 2.25},
       2,
       kUnscored,
       "best_value: 4.000000\tindex: 0\nbest_value: 2.250000\tindex: 1\n",
       2.25,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Population pop;
    for (double f : c.fitness) {
      pop.append(small_conf(0, 0));
      pop.fitness.back() = f;
    }
    double best = c.best_before;
    int best_index = -1;
    EXPECT_EQ(select(pop, c.base_size, best, best_index, measured, table), c.want_out);
    EXPECT_EQ(best, c.want_best);
    EXPECT_EQ(best_index, c.want_index);
  }
}

TEST_F(SelectionTest, NewScoresAreInTheBestScan) {
  // Both individuals hold the mark. The first has more entries than the
  // table and stays at the mark, which never improves a best value of 1e7;
  // the second scores E = 0 plus the penalty 1.5 and is printed.
  const std::vector<double> measured(8, 0.0);
  const std::vector<double> table = {0, 1.5};
  Population pop;
  pop.append(small_conf(1, 0));
  pop.append(small_conf(0, 0));
  double best = kUnscored;
  int best_index = 0;
  EXPECT_EQ(select(pop, 2, best, best_index, measured, table), "best_value: 1.500000\tindex: 1\n");
  EXPECT_EQ(pop.fitness[0], kUnscored);
  EXPECT_EQ(best, 1.5);
  EXPECT_EQ(best_index, 1);
  EXPECT_EQ(proj_time, 2);
}

TEST(GenerationCycle, SurvivorsAlwaysCarryTheirOwnScores) {
  // Whole generations on a picture of 100: after every selection the store
  // is back at its base size, every survivor is scored, its score is what
  // scoring it afresh gives, and the best value is the lowest score.
  const int saved_pic_size = pic_size;
  const double saved_min_radius = min_search_radius;
  pic_size = 100;
  min_search_radius = 5.0;
  InitParams settings;
  settings.proj_num = 3;
  settings.proj_angle = {0, 60, 120};

  auto conf = [](std::vector<Circle> inclusions) {
    CircConf c;
    c.data = {{50, 50, 45}, {50, 50, 40}};
    c.data.insert(c.data.end(), inclusions.begin(), inclusions.end());
    c.nr_objects = static_cast<int>(c.data.size());
    c.lac_cyl = 1;
    c.lac_circ = 2;
    return c;
  };
  const CircConf target = conf({{40, 40, 8}, {62, 55, 10}, {45, 70, 6}});
  std::vector<Projection> records(3);
  Projection* items[3] = {&records[0], &records[1], &records[2]};
  proj_fast(items, target, settings.proj_angle.data(), 3, 0, 99, 49.5, 49.5, 1);
  std::vector<double> measured;
  for (const Projection& p : records) measured.insert(measured.end(), p.bins.begin(), p.bins.end());
  std::vector<double> table(11);
  for (int k = 0; k < 11; ++k) table[k] = k < 5 ? 5 - k : k - 5;

  Population pop;
  pop.append(conf({{30, 50, 7}}));
  pop.append(conf({{60, 60, 9}, {35, 35, 6}}));
  pop.append(conf({{50, 30, 8}, {50, 70, 8}, {70, 50, 6}}));
  pop.append(conf({}));
  pop.append(conf({{45, 45, 12}, {65, 65, 5}}));
  const int base = pop.pop_size();
  double best = kUnscored;
  int best_index = 0;
  stdgen::srand(20261222);
  testing::internal::CaptureStdout();
  for (int generation = 0; generation < 30; ++generation) {
    crossOver(pop, 0.5);
    mutation(pop, 0.3, 0.3, 0.3);
    const double best_before = best;
    topOfThePops(pop, base, best, best_index, measured.data(), settings, 11, table.data(), 0.0025,
                 0.2);
    ASSERT_EQ(pop.pop_size(), base);
    ASSERT_EQ(pop.fitness.size(), static_cast<std::size_t>(base));
    EXPECT_LE(best, best_before);
    double lowest = kUnscored;
    for (int i = 0; i < base; ++i) {
      EXPECT_NE(pop.fitness[i], kUnscored) << "generation " << generation << " slot " << i;
      Population alone;
      alone.append(pop.population[i]);
      double unused_best = -1;
      int unused_index = 0;
      topOfThePops(alone, 1, unused_best, unused_index, measured.data(), settings, 11, table.data(),
                   0.0025, 0.2);
      EXPECT_EQ(pop.fitness[i], alone.fitness[0]) << "generation " << generation << " slot " << i;
      lowest = std::min(lowest, pop.fitness[i]);
    }
    EXPECT_EQ(best, lowest);
    EXPECT_EQ(pop.fitness[best_index], best);
  }
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("best_value: "), std::string::npos);
  pic_size = saved_pic_size;
  min_search_radius = saved_min_radius;
}

}  // namespace

namespace {

std::uint64_t bits_of(double x) {
  std::uint64_t b = 0;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// A pipe of picture 100 with up to 12 random inclusions (more than the
// table of 11 covers), or none of its entries at all.
CircConf random_pipe(std::mt19937& gen) {
  std::uniform_real_distribution<double> at(20, 80), size(2, 12);
  CircConf c;
  const int inclusions = std::uniform_int_distribution<int>(-2, 12)(gen);
  if (inclusions > -2) {
    c.data = {{at(gen), at(gen), 40 + size(gen)}, {at(gen), at(gen), 30 + size(gen)}};
    for (int i = 0; i < inclusions; ++i) c.data.push_back({at(gen), at(gen), size(gen)});
  }
  c.nr_objects = static_cast<int>(c.data.size());
  c.lac_cyl = 1;
  c.lac_circ = std::uniform_real_distribution<double>(0.5, 2)(gen);
  return c;
}

TEST(ScoreTwo, EachScoreIsTheOneScoreGives) {
  const int saved_pic_size = pic_size;
  pic_size = 100;
  for (Projector projector : {Projector::kExact, Projector::kFast}) {
    for (unsigned seed = 1; seed <= 300; ++seed) {
      std::mt19937 gen(seed);
      InitParams settings;
      settings.proj_num = std::uniform_int_distribution<int>(1, 6)(gen);
      for (int k = 0; k < settings.proj_num; ++k) {
        settings.proj_angle.push_back(std::uniform_real_distribution<double>(0, 180)(gen));
      }
      // Measured: a random pipe's projections, give or take a little.
      const CircConf truth = random_pipe(gen);
      std::vector<double> measured;
      for (int k = 0; k < settings.proj_num; ++k) {
        Projection p;
        proj(p, truth, settings.proj_angle[static_cast<std::size_t>(k)], 0, 99, 49.5, 49.5, 1);
        for (double v : p.bins)
          measured.push_back(v + std::uniform_real_distribution<double>(-1, 1)(gen));
      }
      std::vector<double> table(11);
      for (int k = 0; k < 11; ++k) table[static_cast<std::size_t>(k)] = k < 5 ? 5 - k : k - 5;
      const Measured2d against{measured.data(), &settings, 11, table.data(), 0.0025, 0.2};
      // b a child of a now and then: the same pipe, one inclusion moved.
      const CircConf a = random_pipe(gen);
      CircConf b = random_pipe(gen);
      if (seed % 3 == 0 && a.nr_objects > 2) {
        b = a;
        b.data.back().x += 1.5;
      }
      ScoreWorkspace paired;
      ScoreWorkspace single;
      double score_a = 0;
      double score_b = 0;
      score_two(a, b, against, projector, paired, score_a, score_b);
      ASSERT_EQ(bits_of(score(a, against, projector, single)), bits_of(score_a))
          << "seed " << seed << ", first, exact " << (projector == Projector::kExact);
      ASSERT_EQ(bits_of(score(b, against, projector, single)), bits_of(score_b))
          << "seed " << seed << ", second, exact " << (projector == Projector::kExact);
    }
  }
  pic_size = saved_pic_size;
}

}  // namespace
