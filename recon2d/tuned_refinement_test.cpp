// The tuned 2D search: the two mutations' draws and bounds, the changes of
// inclusions they and the polish make, the fit (whose score is survivor
// selection's), the missing-material peak, and the final refinement and
// polish (never worse, always valid, no draws).

#include "recon2d/tuned_refinement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "acquisition2d/projection.h"
#include "geometry2d/picture_settings.h"
#include "geometry2d/unif_rand.h"
#include "geometry2d/validity.h"
#include "support/random.h"

namespace {

CircConf pipe(std::vector<Circle> entries) {
  CircConf c;
  c.nr_objects = static_cast<int>(entries.size());
  c.data = std::move(entries);
  c.lac_cyl = 1.0;
  c.lac_circ = 1.0;
  return c;
}

std::uint32_t stateAfter(unsigned seed, int draws) {
  stdgen::srand(seed);
  for (int k = 0; k < draws; ++k) stdgen::rand();
  return stdgen::state();
}

class TunedPipe : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = pic_size;
    pic_size = 40;
    settings_.proj_num = 3;
    settings_.proj_angle = {0.0, 60.0, 120.0};
    settings_.projector = Projector::kExact;  // the measurement's own projector
    truth_ = pipe({{20, 20, 17}, {20, 20, 14}, {15, 18, 5}, {25, 23, 5.5}});
    ASSERT_EQ(cond_check(truth_), 1);
    measured_ = projectionsOf(truth_);
    scoring_ = PipeScoring{measured_.data(), &settings_, &table_, 0.0025, 0.2};
  }
  void TearDown() override { pic_size = saved_; }

  std::vector<double> projectionsOf(const CircConf& c) const {
    std::vector<double> out;
    for (const double a : settings_.proj_angle) {
      Projection p;
      proj(p, c, a, 0.0, pic_size - 1.0, (pic_size - 1.0) / 2, (pic_size - 1.0) / 2, 1.0);
      out.insert(out.end(), p.bins.begin(), p.bins.end());
    }
    return out;
  }

  int saved_ = 0;
  InitParams settings_;
  CircConf truth_;
  std::vector<double> measured_;
  std::vector<double> table_{5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5};
  PipeScoring scoring_;
};

// Each individual: one test draw; when it passes, the circle and the
// change. Only the wall or the bore radius changes, by at most the step,
// and only valid copies are appended, unscored.
TEST_F(TunedPipe, PipeRadiusMutationDrawsAndBounds) {
  for (unsigned seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    Population pop;
    pop.append(truth_);
    pop.append(pipe({{20, 20, 17}, {20, 20, 16.7}, {20, 20, 5}}));  // bore next to the wall
    stdgen::srand(seed);
    std::vector<int> d;
    for (int k = 0; k < 6; ++k) d.push_back(stdgen::rand());
    stdgen::srand(seed);
    mutate_pipe_radii(pop, 0.5);
    int draws = 0;
    std::vector<const CircConf*> expected;
    for (int i = 0; i < 2; ++i) {
      const bool passes = 0.5 > d[static_cast<std::size_t>(draws++)] / 32767.0;
      if (passes) draws += 2;
    }
    EXPECT_EQ(stdgen::state(), stateAfter(seed, draws)) << seed;
    ASSERT_LE(pop.pop_size(), 4) << seed;
    for (int k = 2; k < pop.pop_size(); ++k) {
      const CircConf& c = pop.population[static_cast<std::size_t>(k)];
      EXPECT_EQ(pop.fitness[static_cast<std::size_t>(k)], kUnscored);
      EXPECT_EQ(cond_check(c), 1) << seed;
      const CircConf& from = c.nr_objects == 4 ? truth_ : pop.population[1];
      int changed = 0;
      for (int e = 0; e < c.nr_objects; ++e) {
        const Circle& a = c.data[static_cast<std::size_t>(e)];
        const Circle& b = from.data[static_cast<std::size_t>(e)];
        EXPECT_EQ(a.x, b.x);
        EXPECT_EQ(a.y, b.y);
        if (a.r != b.r) {
          ++changed;
          EXPECT_LT(e, 2) << seed << ": an inclusion changed";
          EXPECT_LE(std::fabs(a.r - b.r), kPipeRadiusStep) << seed;
        }
      }
      EXPECT_LE(changed, 1) << seed;
    }
  }
}

TEST_F(TunedPipe, ScoreIsTheSelectionsScore) {
  Population counter;
  // Four entries: table entry 3, 2; the projections match exactly.
  EXPECT_EQ(score_pipe(counter, truth_, scoring_), 0.2 * 2);
  EXPECT_EQ(counter.evaluations, 1);
  CircConf off = truth_;
  off.data[2].x += 2;
  EXPECT_GT(score_pipe(counter, off, scoring_), 0.2 * 2);
  EXPECT_EQ(counter.evaluations, 2);
}

// From perturbed starts the refinement never ends worse than it started,
// stays valid, draws nothing; with the exact projector's data a wall and
// bore off by a pixel or less come back within the finest steps.
TEST_F(TunedPipe, RefinementNeverWorseValidAndWithoutDraws) {
  const double offsets[][3] = {
      {0.0, 0.0, 0.0}, {0.6, -0.4, 0.0}, {-1.0, 0.5, -1.0}, {0.3, 0.3, -1.0}};
  for (const auto& o : offsets) {
    CircConf start = truth_;
    start.data[0].r += o[0];
    start.data[1].r += o[1];
    start.data[2].x += o[2];
    ASSERT_EQ(cond_check(start), 1);
    Population counter;
    const PipeFit before = fit_pipe(counter, start, scoring_);
    stdgen::srand(7);
    const std::uint32_t state = stdgen::state();
    CircConf refined = start;
    const PipeFit after = refine_pipe(counter, refined, before, scoring_);
    EXPECT_EQ(stdgen::state(), state);
    EXPECT_LE(after.score, before.score);
    EXPECT_EQ(cond_check(refined), 1);
    EXPECT_EQ(score_pipe(counter, refined, scoring_), after.score);
    EXPECT_LT(std::fabs(refined.data[0].r - truth_.data[0].r), 0.3) << o[0];
    EXPECT_LT(std::fabs(refined.data[1].r - truth_.data[1].r), 0.3) << o[1];
  }
}

// The fit's score is survivor selection's to the bit, with either
// projector, on perturbed copies of the truth (valid or not scored alike);
// the residual is the sum of the absolute differences it hands back.
TEST_F(TunedPipe, FitScoreIsTheSelectionsScore) {
  for (const Projector projector : {Projector::kExact, Projector::kFast}) {
    settings_.projector = projector;
    stdgen::srand(11);
    for (int k = 0; k < 300; ++k) {
      CircConf c = truth_;
      for (Circle& e : c.data) {
        e.x += (unif_rand() - 0.5) * 3;
        e.y += (unif_rand() - 0.5) * 3;
        e.r += (unif_rand() - 0.5) * 2;
      }
      if (k % 3 == 0) c = pipe({c.data[0], c.data[1], c.data[2]});
      Population counter;
      std::vector<double> differences;
      const PipeFit fit = fit_pipe(counter, c, scoring_, &differences);
      EXPECT_EQ(fit.score, score_pipe(counter, c, scoring_)) << k;
      EXPECT_EQ(counter.evaluations, 2);
      ASSERT_EQ(differences.size(), 3u * 40u);
      double sum = 0;
      for (const double d : differences) sum += std::fabs(d);
      EXPECT_EQ(fit.residual, sum) << k;
    }
  }
  settings_.projector = Projector::kExact;
  Population counter;
  const PipeFit truth = fit_pipe(counter, truth_, scoring_);
  EXPECT_EQ(truth.score, 0.2 * 2);
  EXPECT_EQ(truth.residual, 0.0);
  // Beyond the penalty table: not scored, no differences.
  std::vector<Circle> many = truth_.data;
  for (int k = 0; k < 9; ++k) many.push_back({20, 20, 5});
  std::vector<double> differences{1.0};
  EXPECT_EQ(fit_pipe(counter, pipe(many), scoring_, &differences).score, kUnscored);
  EXPECT_TRUE(differences.empty());
}

// Inclusions taken out, cut in two and joined: entry counts, order, areas
// and the nearest neighbour (lowest index among equals).
TEST_F(TunedPipe, ChangesOfInclusions) {
  const CircConf c = pipe({{50, 50, 45}, {50, 50, 40}, {30, 50, 8}, {50, 30, 6}, {70, 50, 8}});
  const CircConf rest = without_inclusion(c, 3);
  ASSERT_EQ(rest.nr_objects, 4);
  ASSERT_EQ(rest.data.size(), 4u);
  EXPECT_EQ(rest.data[2].x, 30);
  EXPECT_EQ(rest.data[3].x, 70);

  const double kPi = 3.141592653589793;
  struct SplitCase {
    int i;
    double angle, r;  // r: the expected radius of each half
  } splits[] = {{2, 0.0, 8 / std::sqrt(2.0)}, {4, kPi / 2, 8 / std::sqrt(2.0)}, {3, kPi / 4, 5.0}};
  for (const SplitCase& t : splits) {
    const CircConf s = split_inclusion(c, t.i, t.angle);
    const Circle old = c.data[static_cast<std::size_t>(t.i)];
    ASSERT_EQ(s.nr_objects, 6);
    ASSERT_EQ(s.data.size(), 6u);
    const Circle a = s.data[static_cast<std::size_t>(t.i)];
    const Circle b = s.data[5];
    EXPECT_DOUBLE_EQ(a.r, t.r);  // 6 / sqrt 2 is below min_search_radius
    EXPECT_EQ(b.r, a.r);
    EXPECT_NEAR((a.x + b.x) / 2, old.x, 1e-12);
    EXPECT_NEAR((a.y + b.y) / 2, old.y, 1e-12);
    EXPECT_NEAR(std::hypot(b.x - a.x, b.y - a.y), 2 * (t.r + kSplitGap), 1e-9);
    EXPECT_NEAR(std::atan2(b.y - a.y, b.x - a.x), t.angle, 1e-9);
    for (int e = 0; e < 5; ++e) {
      if (e == t.i) continue;
      const std::size_t k = static_cast<std::size_t>(e);
      EXPECT_TRUE(s.data[k].x == c.data[k].x && s.data[k].y == c.data[k].y) << e;
    }
  }

  const CircConf m = merge_inclusions(c, 2, 4);
  ASSERT_EQ(m.nr_objects, 4);
  EXPECT_DOUBLE_EQ(m.data[2].r * m.data[2].r, 8.0 * 8 + 8 * 8);
  EXPECT_DOUBLE_EQ(m.data[2].x, 50);
  EXPECT_DOUBLE_EQ(m.data[2].y, 50);
  EXPECT_EQ(m.data[3].y, 30);                         // inclusion 3 keeps its place after 2
  const CircConf uneven = merge_inclusions(c, 2, 3);  // areas 64 and 36
  EXPECT_DOUBLE_EQ(uneven.data[2].x, (64 * 30.0 + 36 * 50) / 100);
  EXPECT_DOUBLE_EQ(uneven.data[2].y, (64 * 50.0 + 36 * 30) / 100);

  EXPECT_EQ(nearest_inclusion(c, 2), 3);  // 3 and 4 ... 3 is nearer
  EXPECT_EQ(nearest_inclusion(c, 3), 2);  // 2 and 4 equally near: the lower
  EXPECT_EQ(nearest_inclusion(c, 4), 3);
  EXPECT_EQ(nearest_inclusion(pipe({{50, 50, 45}, {50, 50, 40}, {30, 50, 8}}), 2), -1);
}

// The split-or-merge mutation against the draws it is given: for each
// individual the test, then (with an inclusion) the kind, the inclusion and
// for a split the direction; the children are exactly what the changes
// make of those draws, appended unscored when valid, in individual order.
TEST_F(TunedPipe, SplitOrMergeDrawsAndChildren) {
  const std::vector<CircConf> parents = {
      truth_,
      pipe({{20, 20, 17}, {20, 20, 14}}),               // no inclusion
      pipe({{20, 20, 17}, {20, 20, 14}, {20, 20, 6}}),  // one: a merge makes nothing
      pipe({{20, 20, 17}, {20, 20, 14}, {10, 20, 5}, {28, 20, 5}, {20, 12, 5}}),
      pipe({{20, 20, 17}, {20, 20, 14}, {20, 28.5, 5.5}}),  // a split leaves the bore
  };
  int made = 0;
  for (unsigned seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    Population pop;
    for (const CircConf& c : parents) pop.append(c);
    stdgen::srand(seed);
    std::vector<int> d;
    for (int k = 0; k < 4 * static_cast<int>(parents.size()); ++k) d.push_back(stdgen::rand());
    std::size_t next = 0;
    const auto draw = [&] { return d[next++] / 32767.0; };
    std::vector<CircConf> expected;
    for (const CircConf& p : parents) {
      if (!(0.5 > draw()) || p.nr_objects < 3) continue;
      const bool splits = draw() < 0.5;
      const int i = 2 + d[next++] % (p.nr_objects - 2);
      CircConf child;
      if (splits) {
        child = split_inclusion(p, i, draw() * 3.141592653589793);
      } else {
        const int o = nearest_inclusion(p, i);
        if (o < 0) continue;
        child = merge_inclusions(p, std::min(i, o), std::max(i, o));
      }
      if (cond_check(child) == 1) expected.push_back(child);
    }
    stdgen::srand(seed);
    split_or_merge(pop, 0.5);
    EXPECT_EQ(stdgen::state(), stateAfter(seed, static_cast<int>(next))) << seed;
    ASSERT_EQ(pop.pop_size(), static_cast<int>(parents.size() + expected.size())) << seed;
    for (std::size_t k = 0; k < expected.size(); ++k) {
      const std::size_t at = parents.size() + k;
      const CircConf& got = pop.population[at];
      EXPECT_EQ(pop.fitness[at], kUnscored);
      EXPECT_EQ(cond_check(got), 1) << seed;
      ASSERT_EQ(got.nr_objects, expected[k].nr_objects) << seed;
      for (int e = 0; e < got.nr_objects; ++e) {
        const Circle& a = got.data[static_cast<std::size_t>(e)];
        const Circle& b = expected[k].data[static_cast<std::size_t>(e)];
        EXPECT_TRUE(a.x == b.x && a.y == b.y && a.r == b.r) << seed << " entry " << e;
      }
      ++made;
    }
  }
  EXPECT_GT(made, 50);  // both kinds happen often enough to be compared
}

// Where an inclusion is missing, the peak lies on it, and where two are,
// the two strongest peaks apart; with nothing missing there is no peak, nor
// with differences of the wrong size.
TEST_F(TunedPipe, MissingPeakFindsAMissingInclusion) {
  Population counter;
  for (int missing = 2; missing < 4; ++missing) {
    const CircConf rest = without_inclusion(truth_, missing);
    std::vector<double> differences;
    fit_pipe(counter, rest, scoring_, &differences);
    MissingPeak peak;
    ASSERT_TRUE(missing_peak(rest, differences, settings_, peak));
    const Circle& gone = truth_.data[static_cast<std::size_t>(missing)];
    EXPECT_LE(std::hypot(peak.x - gone.x, peak.y - gone.y), 1.5) << missing;
    EXPECT_GT(peak.amount, gone.r);  // about the diameter
    EXPECT_LE(peak.amount, 2 * gone.r + 1e-9);
  }
  // Both missing: the two strongest peaks apart lie one on each, the first
  // is missing_peak's.
  const CircConf bare = without_inclusion(without_inclusion(truth_, 3), 2);
  std::vector<double> bare_differences;
  fit_pipe(counter, bare, scoring_, &bare_differences);
  const std::vector<MissingPeak> peaks = missing_peaks(bare, bare_differences, settings_, 2);
  ASSERT_EQ(peaks.size(), 2u);
  MissingPeak strongest;
  ASSERT_TRUE(missing_peak(bare, bare_differences, settings_, strongest));
  EXPECT_TRUE(peaks[0].x == strongest.x && peaks[0].y == strongest.y);
  EXPECT_GE(peaks[0].amount, peaks[1].amount);
  for (int gone = 2; gone < 4; ++gone) {
    const Circle& c = truth_.data[static_cast<std::size_t>(gone)];
    const double nearest = std::min(std::hypot(peaks[0].x - c.x, peaks[0].y - c.y),
                                    std::hypot(peaks[1].x - c.x, peaks[1].y - c.y));
    EXPECT_LE(nearest, 1.5) << gone;
  }
  EXPECT_EQ(missing_peaks(bare, bare_differences, settings_, 1).size(), 1u);
  std::vector<double> differences;
  fit_pipe(counter, truth_, scoring_, &differences);
  EXPECT_TRUE(missing_peaks(truth_, differences, settings_, 4).empty());
  MissingPeak peak;
  EXPECT_FALSE(missing_peak(truth_, differences, settings_, peak));
  differences.pop_back();
  EXPECT_FALSE(missing_peak(without_inclusion(truth_, 2), differences, settings_, peak));
}

// An inclusion placed at a peak: where it fits, nothing else changes;
// where a grown circle blocks it, that circle is made smaller until the
// two come within the split gap; where that would take a circle below the
// smallest radius, or the new one cannot fit the bore, nothing is placed.
TEST_F(TunedPipe, InclusionAtAPeakMakesRoom) {
  const Circle wall{20, 20, 17}, bore{20, 20, 14};
  struct Case {
    const char* name;
    CircConf conf;
    MissingPeak peak;
    bool placed;
    double radius;         // of the new inclusion
    double shrunk_radius;  // of inclusion 2 afterwards
  } cases[] = {
      {"free room", pipe({wall, bore, {12, 20, 5}}), {26, 20, 12}, true, 6, 5},
      {"largest radius blocked, a smaller fits",
       pipe({wall, bore, {12, 20, 5}}),
       {22, 20, 12},
       true,
       5,
       5},
      {"grown circle made smaller",
       pipe({wall, bore, {14, 20, 7.5}}),
       {26, 20, 10},
       true,
       5,
       12 - 5 - kSplitGap},
      {"grown circle would fall below the floor",
       pipe({wall, bore, {18, 20, 7}}),
       {26, 20, 10},
       false,
       0,
       7},
      {"outside the bore's reach", pipe({wall, bore}), {20, 31, 10}, false, 0, 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(cond_check(c.conf), 1) << c.name;
    CircConf out;
    EXPECT_EQ(with_inclusion_at(c.conf, c.peak, out), c.placed) << c.name;
    if (!c.placed) continue;
    EXPECT_EQ(cond_check(out), 1) << c.name;
    ASSERT_EQ(out.nr_objects, c.conf.nr_objects + 1) << c.name;
    const Circle& added = out.data.back();
    EXPECT_TRUE(added.x == c.peak.x && added.y == c.peak.y) << c.name;
    EXPECT_DOUBLE_EQ(added.r, c.radius) << c.name;
    EXPECT_NEAR(out.data[2].r, c.shrunk_radius, 1e-12) << c.name;
    EXPECT_TRUE(out.data[2].x == c.conf.data[2].x && out.data[2].y == c.conf.data[2].y) << c.name;
  }
}

// Between two equal scores the refinement goes for the lower residual.
TEST_F(TunedPipe, RefinementOrdersEqualScoresByResidual) {
  CircConf start = truth_;
  start.data[2].x += 0.05;
  Population counter;
  const PipeFit before = fit_pipe(counter, start, scoring_);
  ASSERT_EQ(before.score, 0.2 * 2);  // within a pixel's worth everywhere
  ASSERT_GT(before.residual, 0);
  const PipeFit after = refine_pipe(counter, start, before, scoring_);
  EXPECT_EQ(after.score, before.score);
  EXPECT_LT(after.residual, before.residual / 10);
  EXPECT_LT(std::fabs(start.data[2].x - truth_.data[2].x), 0.05);
}

// The polish from a configuration lacking an inclusion, and from one whose
// two inclusions are merged: never worse, valid, no draws, and the same
// result twice; with the target already reached it only refines (the entry
// count stays).
TEST_F(TunedPipe, PolishNeverWorseValidAndWithoutDraws) {
  const CircConf starts[] = {without_inclusion(truth_, 3), merge_inclusions(truth_, 2, 3)};
  for (const CircConf& start : starts) {
    ASSERT_EQ(cond_check(start), 1);
    Population counter;
    const PipeFit before = fit_pipe(counter, start, scoring_);
    stdgen::srand(7);
    const std::uint32_t state = stdgen::state();
    CircConf once = start;
    const PipeFit after = polish_pipe(counter, once, before, scoring_, 0.0);
    EXPECT_EQ(stdgen::state(), state);
    EXPECT_LT(after.score, before.score);
    EXPECT_EQ(once.nr_objects, truth_.nr_objects);
    EXPECT_EQ(cond_check(once), 1);
    EXPECT_EQ(score_pipe(counter, once, scoring_), after.score);
    CircConf twice = start;
    const PipeFit again = polish_pipe(counter, twice, before, scoring_, 0.0);
    EXPECT_EQ(again.score, after.score);
    EXPECT_EQ(again.residual, after.residual);

    CircConf reached = start;
    const PipeFit refined = polish_pipe(counter, reached, before, scoring_, before.score);
    EXPECT_EQ(reached.nr_objects, start.nr_objects);
    EXPECT_LE(refined.score, before.score);
  }
}

}  // namespace

namespace {

// The polish chooses the inclusion count by the criterion, not by the
// penalty table's preferred count, and not within the table's range: a
// phantom inclusion in an empty pipe goes (down to no inclusion), a missing
// one is added beyond the largest count the table covers, and the true
// count stays.
TEST_F(TunedPipe, PolishCountIsFreeOfTheTable) {
  struct Case {
    const char* name;
    CircConf truth;
    CircConf start;
    std::vector<double> table;
  };
  const Circle wall{20, 20, 17}, bore{20, 20, 14};
  const Case cases[] = {
      {"phantom in an empty pipe",
       pipe({wall, bore}),
       pipe({wall, bore, {15, 18, 5}}),
       {5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5}},
      {"missing beyond the table", truth_, pipe({wall, bore, {15, 18, 5}}), {1, 0, 1}},
      {"true count kept", truth_, truth_, {5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(cond_check(c.start), 1) << c.name;
    const std::vector<double> measured = projectionsOf(c.truth);
    const PipeScoring scoring{measured.data(), &settings_, &c.table, 0.0025, 0.2};
    Population counter;
    CircConf conf = c.start;
    const PipeFit before = fit_pipe(counter, conf, scoring);
    polish_pipe(counter, conf, before, scoring, 0.0);
    EXPECT_EQ(cond_check(conf), 1) << c.name;
    EXPECT_EQ(conf.nr_objects, c.truth.nr_objects) << c.name;
  }
}

// The extended table keeps the given entries and goes on with the last
// step, never downwards.
TEST(TunedPipeTable, ExtendedPenaltyTable) {
  EXPECT_EQ(extended_penalty_table({2, 1, 0, 1}, 6), (std::vector<double>{2, 1, 0, 1, 2, 3}));
  EXPECT_EQ(extended_penalty_table({1, 0}, 4), (std::vector<double>{1, 0, 0, 0}));
  EXPECT_EQ(extended_penalty_table({3, 4, 5}, 2), (std::vector<double>{3, 4, 5}));
  EXPECT_EQ(extended_penalty_table({}, 2), (std::vector<double>{0, 0}));
}

}  // namespace
