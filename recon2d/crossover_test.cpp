#include "recon2d/crossover.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "geometry2d/picture_settings.h"
#include "geometry2d/validity.h"
#include "support/random.h"
#include "tests/allocation_countdown.h"
#include "tests/conf_expectations.h"

namespace {

// Eight inclusion places of radius 5 on a circle of radius 25 around the
// centre of a bore (50, 50, 40): any set of distinct places is valid in it.
const Circle kSlot[8] = {{75, 50, 5}, {68, 68, 5}, {50, 75, 5}, {32, 68, 5},
                         {25, 50, 5}, {32, 32, 5}, {50, 25, 5}, {68, 32, 5}};

// A pipe (wall, bore) with the given inclusions; `id` goes into both
// coefficients so that a child shows whose coefficients it carries.
CircConf make_conf(Circle wall, Circle bore, const std::vector<Circle>& inclusions, double id) {
  CircConf c;
  c.data.push_back(wall);
  c.data.push_back(bore);
  c.data.insert(c.data.end(), inclusions.begin(), inclusions.end());
  c.nr_objects = static_cast<int>(c.data.size());
  c.lac_cyl = id;
  c.lac_circ = id + 0.5;
  return c;
}

CircConf slot_conf(const std::vector<int>& slots, double id, double wall_r = 45,
                   double bore_r = 40) {
  std::vector<Circle> inc;
  for (int s : slots) inc.push_back(kSlot[s]);
  return make_conf({50, 50, wall_r}, {50, 50, bore_r}, inc, id);
}

// A pipe whose bore is too small for the places above, holding one
// inclusion in its centre.
CircConf narrow_conf(double id) { return make_conf({50, 50, 45}, {50, 50, 20}, {{50, 50, 5}}, id); }

Population make_population(const std::vector<CircConf>& confs) {
  Population pop;
  for (const CircConf& c : confs) pop.append(c);
  return pop;
}

double u_of(int r) { return static_cast<double>(r) / 32767; }

// Plain reference of one crossover call, drawing from stdgen in the order
// the operator must: selection, partner, cut of A, cut of B per attempt.
std::vector<CircConf> reference_children(const std::vector<CircConf>& pop, double p_cross) {
  const int size = static_cast<int>(pop.size());
  std::vector<CircConf> children;
  for (int j = 0; j < size; ++j) {
    if (!(u_of(stdgen::rand()) < p_cross)) continue;
    for (int attempt = 0; attempt < 50; ++attempt) {
      int k;
      do {
        k = stdgen::rand() % size;
      } while (k == j);
      const CircConf& a = pop[j];
      const CircConf& b = pop[k];
      int cut_a = 2, cut_b = 2;
      if (a.nr_objects >= 4) cut_a = 2 + stdgen::rand() % (a.nr_objects - 2);
      if (b.nr_objects >= 4) cut_b = 2 + stdgen::rand() % (b.nr_objects - 2);
      CircConf c1, c2;
      for (int e = 0; e < cut_a; ++e) c1.data.push_back(a.data[e]);
      for (int e = cut_b; e < b.nr_objects; ++e) c1.data.push_back(b.data[e]);
      for (int e = 0; e < cut_b; ++e) c2.data.push_back(b.data[e]);
      for (int e = cut_a; e < a.nr_objects; ++e) c2.data.push_back(a.data[e]);
      c1.nr_objects = static_cast<int>(c1.data.size());
      c2.nr_objects = static_cast<int>(c2.data.size());
      c1.lac_cyl = a.lac_cyl;
      c1.lac_circ = a.lac_circ;
      c2.lac_cyl = b.lac_cyl;
      c2.lac_circ = b.lac_circ;
      bool done = false;
      if (cond_check(c1) == 1) {
        children.push_back(c1);
        done = true;
      }
      if (cond_check(c2) == 1) {
        children.push_back(c2);
        done = true;
      }
      if (done) break;
    }
  }
  return children;
}

class CrossOverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_pic_size_ = pic_size;
    saved_min_radius_ = min_search_radius;
    pic_size = 100;
    min_search_radius = 5.0;
  }
  void TearDown() override {
    pic_size = saved_pic_size_;
    min_search_radius = saved_min_radius_;
  }

 private:
  int saved_pic_size_ = 0;
  double saved_min_radius_ = 0;
};

// The first seed from 1 on whose draws satisfy `wanted` (which replays them).
template <typename Pred>
unsigned find_seed(Pred wanted) {
  for (unsigned seed = 1; seed < 100000; ++seed) {
    stdgen::srand(seed);
    if (wanted()) return seed;
  }
  ADD_FAILURE() << "no seed found";
  return 1;
}

TEST_F(CrossOverTest, FiveAndFourEntriesCutAtThreeAndTwo) {
  // A: its own pipe and three inclusions; B: a slightly larger pipe and two.
  const CircConf a = slot_conf({0, 1, 2}, 1.0);
  const CircConf b = slot_conf({3, 4}, 2.0, 46, 39);
  // Individual 0 takes part, its partner is 1 (S = 2), rand() % 3 == 1 gives
  // cut_A 3, rand() % 2 == 0 gives cut_B 2; individual 1 stays out.
  const unsigned seed = find_seed([] {
    if (!(u_of(stdgen::rand()) < 0.5)) return false;
    while (stdgen::rand() % 2 == 0) {
    }
    if (stdgen::rand() % 3 != 1) return false;
    if (stdgen::rand() % 2 != 0) return false;
    return !(u_of(stdgen::rand()) < 0.5);
  });
  const std::uint32_t expected_state = stdgen::state();

  Population pop = make_population({a, b});
  stdgen::srand(seed);
  EXPECT_EQ(crossOver(pop, 0.5), 0);
  EXPECT_EQ(stdgen::state(), expected_state) << "seed " << seed;
  ASSERT_EQ(pop.pop_size(), 4);
  expect_same_conf(pop.population[0], a, "parent A unchanged");
  expect_same_conf(pop.population[1], b, "parent B unchanged");
  // Child 1: A[0], A[1], A[2], B[2], B[3]; child 2: B[0], B[1], A[3], A[4].
  expect_same_conf(pop.population[2],
                   make_conf(a.data[0], a.data[1], {a.data[2], b.data[2], b.data[3]}, 1.0),
                   "child 1");
  expect_same_conf(pop.population[3], make_conf(b.data[0], b.data[1], {a.data[3], a.data[4]}, 2.0),
                   "child 2");
  EXPECT_EQ(pop.fitness[2], kUnscored);
  EXPECT_EQ(pop.fitness[3], kUnscored);
}

TEST_F(CrossOverTest, OneInclusionEachSwapsInclusionsWithoutCutDraws) {
  const CircConf a = slot_conf({0}, 1.0);
  const CircConf b = slot_conf({5}, 2.0, 46, 39);
  // Selection and partner draws only: no cut is drawn for three entries.
  const unsigned seed = find_seed([] {
    if (!(u_of(stdgen::rand()) < 0.5)) return false;
    while (stdgen::rand() % 2 == 0) {
    }
    return !(u_of(stdgen::rand()) < 0.5);
  });
  const std::uint32_t expected_state = stdgen::state();

  Population pop = make_population({a, b});
  stdgen::srand(seed);
  crossOver(pop, 0.5);
  EXPECT_EQ(stdgen::state(), expected_state) << "seed " << seed;
  ASSERT_EQ(pop.pop_size(), 4);
  expect_same_conf(pop.population[2], make_conf(a.data[0], a.data[1], {b.data[2]}, 1.0),
                   "A's pipe with B's inclusion");
  expect_same_conf(pop.population[3], make_conf(b.data[0], b.data[1], {a.data[2]}, 2.0),
                   "B's pipe with A's inclusion");
}

TEST_F(CrossOverTest, BarePipeAsTailGivesChildWithoutInclusions) {
  const CircConf a = slot_conf({0, 1}, 1.0);  // 4 entries: cut 2 or 3
  const CircConf b = slot_conf({}, 2.0);      // the pipe alone: cut 2, no draw
  const unsigned seed = find_seed([] {
    if (!(u_of(stdgen::rand()) < 0.5)) return false;
    while (stdgen::rand() % 2 == 0) {
    }
    if (stdgen::rand() % 2 != 0) return false;  // cut_A = 2
    return !(u_of(stdgen::rand()) < 0.5);
  });
  Population pop = make_population({a, b});
  stdgen::srand(seed);
  crossOver(pop, 0.5);
  ASSERT_EQ(pop.pop_size(), 4);
  expect_same_conf(pop.population[2], make_conf(a.data[0], a.data[1], {}, 1.0), "A's bare pipe");
  expect_same_conf(pop.population[3], make_conf(b.data[0], b.data[1], {a.data[2], a.data[3]}, 2.0),
                   "B's pipe with both of A's inclusions");
}

TEST_F(CrossOverTest, MatchesPlainReferenceOnMixedPopulations) {
  // Entry counts 2 to 5 on the same pipe (every combination valid), and a
  // narrow-bore pipe whose head children mostly fail, so that some
  // individuals need several attempts and some children are rejected.
  const std::vector<CircConf> confs = {slot_conf({}, 1.0),     slot_conf({0}, 2.0),
                                       slot_conf({1, 2}, 3.0), slot_conf({3, 4, 5}, 4.0),
                                       narrow_conf(5.0),       slot_conf({6}, 6.0, 46, 39)};
  std::size_t children = 0;
  int calls_with_rejections = 0;
  for (double p_cross : {0.25, 0.6, 2.0}) {
    for (unsigned seed : {1u, 7u, 42u, 1234u, 99991u}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed);
      stdgen::srand(seed);
      const std::vector<CircConf> want = reference_children(confs, p_cross);
      const std::uint32_t want_state = stdgen::state();

      Population pop = make_population(confs);
      stdgen::srand(seed);
      EXPECT_EQ(crossOver(pop, p_cross), 0);
      SCOPED_TRACE(::testing::Message() << "seed " << seed << " p_cross " << p_cross);
      EXPECT_EQ(stdgen::state(), want_state);
      ASSERT_EQ(pop.pop_size(), static_cast<int>(confs.size() + want.size()));
      ASSERT_EQ(pop.fitness.size(), pop.population.size());
      for (std::size_t i = 0; i < confs.size(); ++i) {
        expect_same_conf(pop.population[i], confs[i], "parent");
      }
      children += want.size();
      if (want.size() < 2 * confs.size()) ++calls_with_rejections;
      for (std::size_t c = 0; c < want.size(); ++c) {
        const CircConf& got = pop.population[confs.size() + c];
        expect_same_conf(got, want[c], "child");
        EXPECT_EQ(cond_check(got), 1);
        EXPECT_EQ(pop.fitness[confs.size() + c], kUnscored);
      }
    }
  }
  // The cases are not vacuous: children were made, and not always two per
  // individual.
  EXPECT_GT(children, 20u);
  EXPECT_GT(calls_with_rejections, 0);
}

TEST_F(CrossOverTest, SelectionIsStrictlyBelowTheProbability) {
  // Two individuals whose children are always invalid: every selected one
  // runs all 50 attempts, so the draws show who was selected.
  const std::vector<CircConf> confs = {make_conf({50, 50, 45}, {35, 50, 25}, {{20, 50, 5}}, 1.0),
                                       make_conf({50, 50, 45}, {65, 50, 25}, {{80, 50, 5}}, 2.0)};
  stdgen::srand(2024);
  const int r0 = stdgen::rand();
  const int r1 = stdgen::rand();
  ASSERT_LT(r0, r1);
  ASSERT_LT(r1, stdgen::kRandMax);
  const std::uint32_t after_two = stdgen::state();

  struct Case {
    double p_cross;
    bool first_selected;
    bool second_selected;
  };
  const double at_r0 = u_of(r0);
  const Case cases[] = {
      {0.0, false, false},
      {at_r0, false, false},  // u equal to p_cross does not select
      {std::nextafter(at_r0, 1.0), true, false},
      {1.0, true, true},  // rand() < 32767 here, so u < 1
      {1.5, true, true},
  };
  for (const Case& c : cases) {
    // Expected draws: the two selection draws, then for every selected
    // individual 50 partner searches (three entries: no cut draws).
    stdgen::srand(2024);
    for (int j = 0; j < 2; ++j) {
      stdgen::rand();
      if (!(j == 0 ? c.first_selected : c.second_selected)) continue;
      for (int attempt = 0; attempt < 50; ++attempt) {
        while (stdgen::rand() % 2 == j) {
        }
      }
    }
    const std::uint32_t want_state = stdgen::state();
    if (!c.first_selected && !c.second_selected) {
      EXPECT_EQ(want_state, after_two);
    }

    Population pop = make_population(confs);
    stdgen::srand(2024);
    crossOver(pop, c.p_cross);
    EXPECT_EQ(stdgen::state(), want_state) << "p_cross " << c.p_cross;
    EXPECT_EQ(pop.pop_size(), 2) << "p_cross " << c.p_cross;
  }
}

TEST_F(CrossOverTest, OneValidChildIsKeptAndEndsTheAttempts) {
  // Child 1 of (narrow, wide) puts a place inclusion in the narrow bore and
  // fails; child 2 puts the centre inclusion in the wide bore and passes.
  const CircConf narrow = narrow_conf(1.0);
  const CircConf wide = slot_conf({2}, 2.0);
  Population pop = make_population({narrow, wide});
  // One selection draw and one partner draw per individual (S = 2: the
  // partner of 0 is 1 and of 1 is 0, each found after draws of the wrong one).
  std::uint32_t want_state;
  {
    stdgen::srand(5);
    for (int j = 0; j < 2; ++j) {
      stdgen::rand();
      while (stdgen::rand() % 2 == j) {
      }
    }
    want_state = stdgen::state();
  }
  stdgen::srand(5);
  crossOver(pop, 2.0);
  EXPECT_EQ(stdgen::state(), want_state);
  ASSERT_EQ(pop.pop_size(), 4);
  // For 0: child 2 (wide's pipe, narrow's inclusion); for 1: child 1 (the same).
  const CircConf want = make_conf(wide.data[0], wide.data[1], {narrow.data[2]}, 2.0);
  expect_same_conf(pop.population[2], want, "child of individual 0");
  expect_same_conf(pop.population[3], want, "child of individual 1");
}

TEST_F(CrossOverTest, FewerThanTwoIndividualsMakeNoChildButKeepTheirSelectionDraws) {
  // Selected (p 2.0) or not (p 0.0), a lone individual costs exactly its one
  // selection draw and gets no child; an empty population draws nothing.
  for (int size : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "size " << size);
    for (double p : {0.0, 2.0}) {
      Population pop;
      if (size == 1) pop.append(slot_conf({0, 1}, 1.0));
      stdgen::srand(77);
      for (int j = 0; j < size; ++j) stdgen::rand();
      const std::uint32_t want_state = stdgen::state();
      stdgen::srand(77);
      EXPECT_EQ(crossOver(pop, p), 0);
      EXPECT_EQ(pop.pop_size(), size);
      EXPECT_EQ(pop.fitness.size(), static_cast<std::size_t>(size));
      EXPECT_EQ(stdgen::state(), want_state) << "size " << size << " p " << p;
    }
  }
}

TEST_F(CrossOverTest, AppendsAtMostTwoChildrenPerIndividual) {
  // Every combination valid: every individual succeeds at its first attempt
  // with both children.
  const std::vector<CircConf> confs = {slot_conf({0}, 1.0), slot_conf({1, 2}, 2.0),
                                       slot_conf({3, 4, 5}, 3.0)};
  Population pop = make_population(confs);
  stdgen::srand(31337);
  crossOver(pop, 2.0);
  EXPECT_EQ(pop.pop_size(), 3 + 2 * 3);
  // Scored individuals keep their scores; only children are unscored.
  pop.fitness[0] = 1.0;
  const int before = pop.pop_size();
  crossOver(pop, -1.0);
  EXPECT_EQ(pop.pop_size(), before);
  EXPECT_EQ(pop.fitness[0], 1.0);
}

TEST_F(CrossOverTest, AllocationFailureLeavesThePopulationAsItWas) {
  const std::vector<CircConf> confs = {slot_conf({0}, 1.0), slot_conf({1, 2}, 2.0),
                                       slot_conf({3, 4, 5}, 3.0)};
  // With room taken beforehand, the only allocations of the call are the
  // children's entry arrays (two per attempt).
  auto fresh = [&] {
    Population pop = make_population(confs);
    pop.population.reserve(64);
    pop.fitness.reserve(64);
    return pop;
  };
  Population probe = fresh();
  stdgen::srand(8);
  allocations = 0;
  ASSERT_EQ(crossOver(probe, 2.0), 0);
  const long used = allocations;
  ASSERT_EQ(probe.pop_size(), 9);
  ASSERT_GE(used, 6);

  for (long fail_at : {0L, used - 1}) {
    Population pop = fresh();
    stdgen::srand(8);
    fail_countdown = fail_at;
    const int result = crossOver(pop, 2.0);
    fail_countdown = -1;
    EXPECT_EQ(result, -1) << "fail at " << fail_at;
    ASSERT_EQ(pop.pop_size(), 3);
    ASSERT_EQ(pop.fitness.size(), 3u);
    for (std::size_t i = 0; i < confs.size(); ++i) {
      expect_same_conf(pop.population[i], confs[i], "parent");
    }
  }
}

}  // namespace
