// The tuned 2D search: the pipe-radius mutation's draws and bounds, the
// final refinement (never worse, always valid, no draws), and the score it
// uses, which is survivor selection's.

#include "recon2d/tuned_refinement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "acquisition2d/projection.h"
#include "geometry2d/picture_settings.h"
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

}  // namespace
