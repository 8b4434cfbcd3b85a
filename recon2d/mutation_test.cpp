/*
 * Checks the mutation operator against the random draws it should make. The tests seed stdgen,
 * replay or count the expected draws themselves, then reseed with the same value and run mutation,
 * so both sides see the same sequence. The broadest test compares whole populations with a plain
 * reference implementation, and narrower ones pin the probability bounds, drawing ranges, mutant
 * order, timers and recovery from failed allocations. The tests share global settings, timers and
 * an allocation countdown, which the fixture sets before each test and puts back afterwards. Since
 * results depend on the draw sequence, a change in the order or number of draws in the operator
 * must be mirrored here.
 */
#include "recon2d/mutation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "geometry2d/picture_settings.h"
#include "geometry2d/random_builder.h"
#include "geometry2d/validity.h"
#include "recon2d/timers.h"
#include "support/random.h"
#include "tests/allocation_countdown.h"
#include "tests/conf_expectations.h"

namespace {

// Builds a configuration whose nr_objects matches its entries. The id gives each parent its own
// coefficients, for example 3 and 3.5 for id 3, so a mutant that took them from another parent can
// be told apart.
CircConf make_conf(const std::vector<Circle>& entries, double id = 1.0) {
  CircConf c;
  c.data = entries;
  c.nr_objects = static_cast<int>(entries.size());
  c.lac_cyl = id;
  c.lac_circ = id + 0.5;
  return c;
}

// With this bore the bounding square for moved centres runs from 50 - 40 = 10 to 50 + 40 = 90 on
// both axes; the clipped ranges in the move cases follow from that.
const Circle kWall{50, 50, 45};
const Circle kBore{50, 50, 40};

// Turns a raw draw into the value the operator's unif_rand must give for the same draw. The scale
// and the division have to agree with unif_rand, or the predicted centres and radii drift from the
// real ones.
double u_of(int r) { return static_cast<double>(r) / 32767; }

// Never reset between cases; the timers add up differences between readings, so only the number of
// readings inside a timed span matters.
std::time_t ticks = 0;
// Every reading is one second after the one before.
std::time_t ticking_clock() { return ++ticks; }

// Fixture that fixes the global picture size and smallest radius for the tests. Both are
// process-wide variables, so they are saved first and restored at the end, which keeps one test's
// settings out of the next.
class MutationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_pic_size_ = pic_size;
    saved_min_radius_ = min_search_radius;
    pic_size = 100;
    min_search_radius = 5.0;
    // The operator only adds to these timers, so they must start at zero for a test to read them
    // as the cost of its own calls.
    cond_time = mut1_time = mut2_time = mut3_time = mut4_time = 0;
  }
  void TearDown() override {
    pic_size = saved_pic_size_;
    min_search_radius = saved_min_radius_;
    // Disarms the allocation countdown even when a test ends early, so that a pending failure
    // cannot hit an unrelated later allocation.
    fail_countdown = -1;
  }

 private:
  int saved_pic_size_ = 0;
  double saved_min_radius_ = 0;
};

// Plain reference of one mutation call on `parents`, drawing from stdgen in
// the order the operator must. Validity of a moved or resized inclusion is
// judged by cond_check on the whole changed configuration (the parents are
// valid, so this is the same verdict as testing the one circle).
std::vector<CircConf> reference_mutants(const std::vector<CircConf>& parents, double p_count,
                                        double p_move, double p_size) {
  std::vector<CircConf> out;
  for (const CircConf& p : parents) {
    const int n = p.nr_objects;
    // The draw is consumed whether or not the step goes ahead. The same holds for the move and
    // resize tests below, where the draw stands before the check on n, so a parent with too few
    // inclusions still uses one draw per step.
    if (u_of(stdgen::rand()) <= p_count) {
      if (stdgen::rand() % 2 == 0) {
        CircConf m = p;
        // Entry n has to exist before the call, because add_circle_fast places the new inclusion
        // there and raises nr_objects itself.
        m.data.resize(n + 1);
        if (add_circle_fast(m, 1, min_search_radius) == 0) out.push_back(m);
      } else if (n >= 4) {
        // Entries 0 and 1 are the wall and the bore, so the index starts at 2: with n = 5 the
        // result is 2, 3 or 4. The guard n >= 4 is the operator's n - 1 > 2 and leaves at least
        // one inclusion after a removal.
        const int d = 2 + stdgen::rand() % (n - 2);
        CircConf m = p;
        m.data.erase(m.data.begin() + d);
        m.nr_objects = n - 1;
        if (cond_check(m) == 1) out.push_back(m);
      }
    }
    if (u_of(stdgen::rand()) <= p_move && n >= 4) {
      const int d = 2 + stdgen::rand() % (n - 2);
      const Circle c = p.data[d];
      const Circle b = p.data[1];
      // The same clipping as in the operator. No inclusion of mixed_parents lies within 5 of its
      // bore's bounding square, so the limits take no effect there;
      // MovedCentreIsDrawnFromTheClippedSquare covers them.
      const double xl = std::max(c.x - 5, b.x - b.r), xh = std::min(c.x + 5, b.x + b.r);
      const double yl = std::max(c.y - 5, b.y - b.r), yh = std::min(c.y + 5, b.y + b.r);
      // x and y are drawn in separate statements because their order is part of the expected
      // sequence; swapping them would exchange the two random values.
      const double x = xl + u_of(stdgen::rand()) * (xh - xl);
      const double y = yl + u_of(stdgen::rand()) * (yh - yl);
      CircConf m = p;
      m.data[d] = {x, y, c.r};
      if (cond_check(m) == 1) out.push_back(m);
    }
    if (u_of(stdgen::rand()) <= p_size && n >= 4) {
      const int d = 2 + stdgen::rand() % (n - 2);
      const Circle c = p.data[d];
      // For r = 6 and a smallest radius of 5, lo is max(3.5, 5) = 5 and the radius comes from [5,
      // 8.5]. The upper end is not limited; a radius that is too large is left to the validity
      // check.
      const double lo = std::max(c.r - 2.5, min_search_radius);
      const double r = lo + u_of(stdgen::rand()) * (c.r + 2.5 - lo);
      CircConf m = p;
      m.data[d].r = r;
      if (cond_check(m) == 1) out.push_back(m);
    }
  }
  return out;
}

Population make_population(const std::vector<CircConf>& confs) {
  Population pop;
  for (const CircConf& c : confs) pop.append(c);
  return pop;
}

// Valid parents with 0 to 4 inclusions, some crowded so that adds, moves and
// resizes are rejected now and then.
std::vector<CircConf> mixed_parents() {
  // The parents hold 2 to 6 entries, so the first two are too small for a removal, move or resize.
  // In the fourth, centres 21 apart with radii of 10 leave gaps of only 1, which makes many
  // changes fail. The fifth has its own wall and bore radii.
  return {
      make_conf({kWall, kBore}, 1),
      make_conf({kWall, kBore, {50, 50, 8}}, 2),
      make_conf({kWall, kBore, {30, 50, 6}, {70, 50, 10}}, 3),
      make_conf({kWall, kBore, {50, 50, 10}, {50, 71, 10}, {50, 29, 10}}, 4),
      make_conf({{50, 50, 46}, {50, 50, 38}, {36, 50, 7}, {50, 36, 6}, {64, 50, 9}, {50, 70, 8}},
                5),
  };
}

TEST_F(MutationTest, MatchesPlainReferenceOverSeedsAndProbabilities) {
  const std::vector<CircConf> parents = mixed_parents();
  for (const CircConf& p : parents) ASSERT_EQ(cond_check(p), 1);
  struct Probabilities {
    double count, move, size;
  };
  // A probability of 1 lets every draw pass and -1 lets none, so the middle three cases isolate
  // one step each, while the last mixes passing and failing steps.
  const Probabilities cases[] = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}, {0.5, 0.3, 0.7}};
  std::size_t mutants = 0;
  for (const Probabilities& c : cases) {
    for (unsigned seed = 1; seed <= 60; ++seed) {
      SCOPED_TRACE(testing::Message() << "seed " << seed);
      stdgen::srand(seed);
      const std::vector<CircConf> want = reference_mutants(parents, c.count, c.move, c.size);
      // Comparing the generator's end state catches a missing or extra draw even where the mutants
      // happen to agree, including draws spent on rejected attempts.
      const std::uint32_t want_state = stdgen::state();

      Population pop = make_population(parents);
      stdgen::srand(seed);
      ASSERT_EQ(mutation(pop, c.count, c.move, c.size), 0);
      SCOPED_TRACE(::testing::Message()
                   << "seed " << seed << " p " << c.count << " " << c.move << " " << c.size);
      EXPECT_EQ(stdgen::state(), want_state);
      ASSERT_EQ(pop.pop_size(), static_cast<int>(parents.size() + want.size()));
      ASSERT_EQ(pop.fitness.size(), pop.population.size());
      // Mutants are appended behind the parents, so the first entries must still be the parents in
      // their old order and the mutants start at index parents.size().
      for (std::size_t i = 0; i < parents.size(); ++i) {
        expect_same_conf(pop.population[i], parents[i], "parent unchanged");
      }
      for (std::size_t m = 0; m < want.size(); ++m) {
        const CircConf& got = pop.population[parents.size() + m];
        expect_same_conf(got, want[m], "mutant");
        EXPECT_EQ(cond_check(got), 1);
        EXPECT_EQ(pop.fitness[parents.size() + m], kUnscored);
      }
      mutants += want.size();
    }
  }
  // Keeps the comparison from passing on almost empty results: the 5 cases with 60 seeds each make
  // 300 runs, which together must yield more than 500 mutants.
  EXPECT_GT(mutants, 500u);
}

TEST_F(MutationTest, ProbabilityTestIncludesAnEqualDraw) {
  // A parent with three inclusions; seed 9 gives an odd choice draw, so a
  // count mutation is a removal (one index draw).
  const CircConf parent = make_conf({kWall, kBore, {30, 50, 6}, {70, 50, 10}, {50, 75, 5}});
  const unsigned seed = 9;
  stdgen::srand(seed);
  const int r_count = stdgen::rand();
  ASSERT_EQ(stdgen::rand() % 2, 1);
  stdgen::srand(seed);
  stdgen::rand();
  // With the count step switched off, the second draw is the move step's probability draw, and
  // with the move step off too, the third is the resize step's.
  const int r_move = stdgen::rand();
  stdgen::srand(seed);
  stdgen::rand();
  stdgen::rand();
  const int r_size = stdgen::rand();

  struct Case {
    int kind;  // 0 count, 1 move, 2 size
    double p;
    int extra_draws;  // draws of that kind when it is attempted
  };
  // Each pair uses the drawn value itself, which must pass because the test is <=, and the next
  // smaller double, which must fail. A removal then takes two more draws (choice, index), a move
  // three (index, x, y) and a resize two (index, radius).
  const Case cases[] = {
      {0, u_of(r_count), 2}, {0, std::nextafter(u_of(r_count), -1.0), 0},
      {1, u_of(r_move), 3},  {1, std::nextafter(u_of(r_move), -1.0), 0},
      {2, u_of(r_size), 2},  {2, std::nextafter(u_of(r_size), -1.0), 0},
  };
  for (const Case& c : cases) {
    double p[3] = {-1, -1, -1};
    p[c.kind] = c.p;
    // The draws: count u, its extra draws, move u, its extras, size u, its extras.
    stdgen::srand(seed);
    // The three probability draws happen in any case; a removal, for example, makes 3 + 2 = 5
    // draws in total.
    for (int i = 0; i < 3 + c.extra_draws; ++i) stdgen::rand();
    const std::uint32_t want_state = stdgen::state();
    Population pop = make_population({parent});
    stdgen::srand(seed);
    mutation(pop, p[0], p[1], p[2]);
    EXPECT_EQ(stdgen::state(), want_state) << "kind " << c.kind << " p " << c.p;
  }
}

TEST_F(MutationTest, NothingPassesGivesThreeDrawsPerIndividualAndNoMutant) {
  const std::vector<CircConf> parents = mixed_parents();
  stdgen::srand(4242);
  // Three failed probability tests for each of the five parents make 15 draws.
  for (std::size_t i = 0; i < 3 * parents.size(); ++i) stdgen::rand();
  const std::uint32_t want_state = stdgen::state();
  Population pop = make_population(parents);
  stdgen::srand(4242);
  EXPECT_EQ(mutation(pop, -1, -1, -1), 0);
  EXPECT_EQ(stdgen::state(), want_state);
  EXPECT_EQ(pop.pop_size(), static_cast<int>(parents.size()));
}

struct MoveCase {
  const char* what;
  Circle moved;                   // the inclusion that is moved (entry 2)
  Circle other;                   // entry 3
  double x_lo, x_hi, y_lo, y_hi;  // the square its new centre is drawn from
  // Becomes min_search_radius for the case. Circles near the edge of the bore must be smaller than
  // the fixture's 5: at x = 88 a radius of 1.5 reaches 89.5, just inside the bore's 90.
  double min_radius;
};

TEST_F(MutationTest, MovedCentreIsDrawnFromTheClippedSquare) {
  const MoveCase cases[] = {
      {"centred in the bore", {50, 50, 5}, {20, 50, 5}, 45, 55, 45, 55, 5.0},
      // bx + br = 90 clips the right side: x' in [83, 90].
      {"near the right side", {88, 50, 1.5}, {20, 50, 5}, 83, 90, 45, 55, 1.0},
      // by - br = 10 clips the lower side: y' in [10, 17].
      {"near the lower side", {50, 12, 1.5}, {50, 80, 5}, 45, 55, 10, 17, 1.0},
      {"near the left side", {11.5, 50, 1.2}, {70, 50, 5}, 10, 16.5, 45, 55, 1.0},
      {"near the upper side", {50, 87, 2}, {50, 20, 5}, 45, 55, 82, 90, 1.0},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.what);
    min_search_radius = c.min_radius;
    const CircConf parent = make_conf({kWall, kBore, c.moved, c.other});
    ASSERT_EQ(cond_check(parent), 1);
    int made = 0;
    for (unsigned seed = 1; seed <= 400; ++seed) {
      SCOPED_TRACE(testing::Message() << "seed " << seed);
      // Draws: count u, move u, index, x, y, size u.
      stdgen::srand(seed);
      stdgen::rand();
      stdgen::rand();
      const int d = 2 + stdgen::rand() % 2;
      const double x = c.x_lo + u_of(stdgen::rand()) * (c.x_hi - c.x_lo);
      const double y = c.y_lo + u_of(stdgen::rand()) * (c.y_hi - c.y_lo);
      // The parent has two inclusions, so the index draw gives 2 or 3. The expected square belongs
      // to entry 2, and seeds that pick entry 3 are skipped.
      if (d != 2) continue;
      CircConf want = parent;
      want.data[2] = {x, y, c.moved.r};
      const bool valid = cond_check(want) == 1;

      Population pop = make_population({parent});
      stdgen::srand(seed);
      mutation(pop, -1, 1, -1);
      // A rejected centre is not drawn again, so the population then holds the parent alone.
      ASSERT_EQ(pop.pop_size(), valid ? 2 : 1) << "seed " << seed;
      if (!valid) continue;
      ++made;
      const Circle& got = pop.population[1].data[2];
      EXPECT_GE(got.x, c.x_lo);
      EXPECT_LE(got.x, c.x_hi);
      EXPECT_GE(got.y, c.y_lo);
      EXPECT_LE(got.y, c.y_hi);
      expect_same_conf(pop.population[1], want, "moved mutant");
    }
    EXPECT_GT(made, 20);
  }
}

TEST_F(MutationTest, NewRadiusLiesWithinTwoAndAHalfAndAboveTheMinimum) {
  struct Case {
    double r;
    double lo, hi;
  };
  // r = 6 with minimum 5: [5, 8.5]; r = 10: [7.5, 12.5].
  const Case cases[] = {{6, 5, 8.5}, {10, 7.5, 12.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.r);
    // The resized circle reaches at most y = 50 + 12.5 = 62.5, while the other inclusion starts at
    // 75 - 5 = 70, so no radius in either range can make them overlap.
    const CircConf parent = make_conf({kWall, kBore, {50, 50, c.r}, {50, 75, 5}});
    double seen_lo = 1e9, seen_hi = -1e9;
    for (unsigned seed = 1; seed <= 400; ++seed) {
      SCOPED_TRACE(testing::Message() << "seed " << seed);
      // Draws: count u, move u, size u, index, radius.
      stdgen::srand(seed);
      for (int i = 0; i < 3; ++i) stdgen::rand();
      const int d = 2 + stdgen::rand() % 2;
      const double r = c.lo + u_of(stdgen::rand()) * (c.hi - c.lo);
      if (d != 2) continue;
      Population pop = make_population({parent});
      stdgen::srand(seed);
      mutation(pop, -1, -1, 1);
      // Any radius of the range fits, so every resize is kept.
      ASSERT_EQ(pop.pop_size(), 2) << "seed " << seed;
      CircConf want = parent;
      want.data[2].r = r;
      expect_same_conf(pop.population[1], want, "resized mutant");
      seen_lo = std::min(seen_lo, pop.population[1].data[2].r);
      seen_hi = std::max(seen_hi, pop.population[1].data[2].r);
    }
    EXPECT_GE(seen_lo, c.lo);
    EXPECT_LE(seen_hi, c.hi);
    // Staying inside the range would also hold for a narrower one; coming within 0.2 of both ends
    // shows that the draws cover the whole interval.
    EXPECT_LT(seen_lo, c.lo + 0.2);
    EXPECT_GT(seen_hi, c.hi - 0.2);
  }
}

TEST_F(MutationTest, AddAppendsOneInclusionAtTheEndAndRemoveKeepsTheOrder) {
  const CircConf parent = make_conf({kWall, kBore, {30, 50, 6}, {70, 50, 8}, {50, 75, 5}});
  int adds = 0, removes = 0;
  for (unsigned seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    stdgen::srand(seed);
    stdgen::rand();
    const bool add = stdgen::rand() % 2 == 0;
    // The index is drawn only for a removal, as in the operator; -1 just marks that an add has
    // none.
    const int d = add ? -1 : 2 + stdgen::rand() % 3;
    Population pop = make_population({parent});
    stdgen::srand(seed);
    mutation(pop, 1, -1, -1);
    if (add) {
      if (pop.pop_size() == 1) continue;  // no room found: nothing appended
      ASSERT_EQ(pop.pop_size(), 2);
      const CircConf& m = pop.population[1];
      ASSERT_EQ(m.nr_objects, 6);
      for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(m.data[i].x, parent.data[i].x);
        EXPECT_EQ(m.data[i].r, parent.data[i].r);
      }
      EXPECT_GE(m.data[5].r, min_search_radius);
      EXPECT_EQ(cond_check(m), 1) << "seed " << seed;
      ++adds;
    } else {
      // Taking a circle out of a valid parent with three inclusions must leave a valid one, so
      // unlike an add, each removal has to produce a mutant.
      ASSERT_EQ(pop.pop_size(), 2) << "seed " << seed;
      std::vector<Circle> kept;
      for (int i = 0; i < 5; ++i) {
        if (i != d) kept.push_back(parent.data[i]);
      }
      expect_same_conf(pop.population[1], make_conf(kept), "parent without inclusion d");
      ++removes;
    }
  }
  EXPECT_GT(adds, 20);
  EXPECT_GT(removes, 20);
}

TEST_F(MutationTest, FewInclusionsAllowOnlyAnAdd) {
  for (int inclusions : {0, 1}) {
    SCOPED_TRACE(inclusions);
    std::vector<Circle> entries = {kWall, kBore};
    if (inclusions == 1) entries.push_back({50, 50, 6});
    const CircConf parent = make_conf(entries);
    int adds = 0;
    for (unsigned seed = 1; seed <= 100; ++seed) {
      SCOPED_TRACE(testing::Message() << "seed " << seed);
      Population pop = make_population({parent});
      stdgen::srand(seed);
      mutation(pop, 1, 1, 1);
      // All three steps pass their probability test, but a removal, move or resize needs two
      // inclusions. At most one mutant can follow the parent, and it must come from an add.
      ASSERT_LE(pop.pop_size(), 2);
      if (pop.pop_size() == 2) {
        EXPECT_EQ(pop.population[1].nr_objects, parent.nr_objects + 1);
        ++adds;
      }
    }
    EXPECT_GT(adds, 10);
  }
}

TEST_F(MutationTest, OneIndividualYieldsCountMoveAndResizeMutantsInThatOrder) {
  const CircConf parent = make_conf({kWall, kBore, {30, 50, 6}, {70, 50, 8}, {50, 75, 5}});
  int triples = 0;
  for (unsigned seed = 1; seed <= 100; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    Population pop = make_population({parent});
    stdgen::srand(seed);
    mutation(pop, 1, 1, 1);
    ASSERT_LE(pop.pop_size(), 4);
    // Only a size of 4, the parent and three mutants, ties indices 1, 2 and 3 to count, move and
    // resize. With fewer, a rejected step would shift the later ones.
    if (pop.pop_size() != 4) continue;
    ++triples;
    // Count mutant: one entry more or fewer; move: same radii, one centre
    // changed; resize: same centres, one radius changed.
    EXPECT_NE(pop.population[1].nr_objects, 5);
    const CircConf& moved = pop.population[2];
    const CircConf& resized = pop.population[3];
    ASSERT_EQ(moved.nr_objects, 5);
    ASSERT_EQ(resized.nr_objects, 5);
    int centres = 0, radii = 0;
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(moved.data[i].r, parent.data[i].r);
      EXPECT_EQ(resized.data[i].x, parent.data[i].x);
      EXPECT_EQ(resized.data[i].y, parent.data[i].y);
      if (moved.data[i].x != parent.data[i].x || moved.data[i].y != parent.data[i].y) ++centres;
      if (resized.data[i].r != parent.data[i].r) ++radii;
    }
    EXPECT_EQ(centres, 1);
    EXPECT_EQ(radii, 1);
  }
  EXPECT_GT(triples, 10);
}

TEST_F(MutationTest, TimersMeasureTheStepsTheyName) {
  const CircConf bare = make_conf({kWall, kBore});
  const CircConf two = make_conf({kWall, kBore, {30, 50, 6}, {70, 50, 8}});
  // Odd choice draw: a removal.
  auto remove_seed = [] {
    // Searches for a seed whose second draw, the choice after the count step's probability draw,
    // is odd. The state this leaves in the generator does not matter, since each case reseeds
    // before its call.
    for (unsigned seed = 1;; ++seed) {
      stdgen::srand(seed);
      stdgen::rand();
      if (stdgen::rand() % 2 == 1) return seed;
    }
  };
  auto add_seed = [] {
    for (unsigned seed = 1;; ++seed) {
      stdgen::srand(seed);
      stdgen::rand();
      if (stdgen::rand() % 2 == 0) return seed;
    }
  };
  struct Case {
    const char* what;
    CircConf parent;
    double p_count, p_move, p_size;
    unsigned seed;
    bool mut1, mut2, mut4, cond;  // which timers run (mut3 always does)
  };
  const Case cases[] = {
      {"nothing passes", two, -1, -1, -1, 1, false, false, false, false},
      {"add", two, 1, -1, -1, add_seed(), true, false, false, false},
      {"remove", two, 1, -1, -1, remove_seed(), false, true, false, true},
      {"remove skipped: too few inclusions", bare, 1, -1, -1, remove_seed(), false, true, false,
       false},
      {"move", two, -1, 1, -1, 1, false, false, false, true},
      {"move skipped: too few inclusions", bare, -1, 1, -1, 1, false, false, false, false},
      {"resize", two, -1, -1, 1, 1, false, false, true, true},
      {"resize skipped: too few inclusions", bare, -1, -1, 1, 1, false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cond_time = mut1_time = mut2_time = mut3_time = mut4_time = 0;
    Population pop = make_population({c.parent});
    stdgen::srand(c.seed);
    mutation(pop, c.p_count, c.p_move, c.p_size, ticking_clock);
    EXPECT_EQ(mut1_time > 0, c.mut1);
    EXPECT_EQ(mut2_time > 0, c.mut2);
    EXPECT_EQ(mut4_time > 0, c.mut4);
    EXPECT_EQ(cond_time > 0, c.cond);
    // The move step is timed for every individual, moved or not; a move's
    // validity test lies inside it.
    if (c.p_move > 0 && c.cond) {
      // With one parent, a move that reaches its validity test reads the clock four times: start,
      // check start, check end and end. That makes 3 seconds for mut3_time and 1 for cond_time.
      // Without the test only start and end remain, which gives 1.
      EXPECT_GT(mut3_time, 1);
    } else {
      EXPECT_EQ(mut3_time, 1);
    }
  }
}

TEST_F(MutationTest, AllocationFailureLeavesThePopulationAsItWas) {
  const std::vector<CircConf> parents = {make_conf({kWall, kBore, {30, 50, 6}, {70, 50, 8}}, 1),
                                         make_conf({kWall, kBore, {50, 50, 10}, {50, 75, 5}}, 2)};
  // With room taken beforehand, the only allocations of a move-and-resize
  // call are the mutants' entry arrays.
  auto fresh = [&] {
    Population pop = make_population(parents);
    // mutation asks for room for 2 * 4 = 8 individuals; having 64 already means that neither this
    // request nor an append allocates, and the countdown meets only the mutants' arrays.
    pop.population.reserve(64);
    pop.fitness.reserve(64);
    return pop;
  };
  // A trial run with the same seed counts the allocations, so the later runs can be made to fail
  // at a known one.
  Population probe = fresh();
  stdgen::srand(3);
  allocations = 0;
  ASSERT_EQ(mutation(probe, -1, 1, 1), 0);
  const long used = allocations;
  ASSERT_GE(probe.pop_size(), 4);  // several mutants, the last one failing below
  ASSERT_GE(used, 2);

  // Failing at the first allocation stops the call before any mutant exists. Failing at the last
  // one, index used - 1, leaves earlier mutants already appended, which the operator must cut off
  // again.
  for (long fail_at : {0L, used - 1}) {
    Population pop = fresh();
    stdgen::srand(3);
    // The countdown is armed only around the call, so allocations made by the test's own checks do
    // not fail.
    fail_countdown = fail_at;
    const int result = mutation(pop, -1, 1, 1);
    fail_countdown = -1;
    EXPECT_EQ(result, -1) << "fail at " << fail_at;
    ASSERT_EQ(pop.pop_size(), 2);
    ASSERT_EQ(pop.fitness.size(), 2u);
    expect_same_conf(pop.population[0], parents[0], "parent 0");
    expect_same_conf(pop.population[1], parents[1], "parent 1");
  }
}

}  // namespace
