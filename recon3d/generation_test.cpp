#include "recon3d/generation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "recon3d/simplify.h"
#include "support/random.h"
#include "tests/serial_generation.h"

namespace {

using serial_generation::admitOffspring;
using serial_generation::breedMember;
using serial_generation::makeBuffers;

constexpr int kN = 20;  // picture size of every test here

std::vector<int> flat(const std::vector<Rudavi>& spheres) {
  std::vector<int> v;
  for (const Rudavi& s : spheres) v.insert(v.end(), {s.x, s.y, s.z, s.r});
  return v;
}

// The generator's sequence from a seed, drawn here directly, so the expected
// draws do not come from the code under test. `at` counts what was used.
struct Replay {
  explicit Replay(unsigned seed) : seed_(seed) {
    stdgen::srand(seed);
    for (int k = 0; k < 64; ++k) d.push_back(stdgen::rand());
  }
  int next() { return d.at(at++); }
  // The probability test: passes when p > u = draw / 32767, strictly.
  bool passes(double p) { return p > next() / 32767.0; }
  // The generator's state after the draws used so far.
  std::uint32_t stateAfterUse() const {
    stdgen::srand(seed_);
    for (std::size_t k = 0; k < at; ++k) stdgen::rand();
    return stdgen::state();
  }
  std::vector<int> d;
  std::size_t at = 0;

 private:
  unsigned seed_;
};

// The first seed from 1 up whose sequence makes `wanted` true.
unsigned findSeed(const std::function<bool(Replay&)>& wanted) {
  for (unsigned seed = 1; seed < 100000; ++seed) {
    Replay r(seed);
    if (wanted(r)) return seed;
  }
  ADD_FAILURE() << "no seed found";
  return 0;
}

int shiftOf(int draw) { return draw % 31 - 15; }

class GenerationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    picSize = kN;
    ASSERT_EQ(init(1u), 1);
    // The reference: one sphere, projected by the model.
    const Conf target = confOf({{9, 10, 11, 6}});
    inputProj.assign(3 * kN * kN, 0);
    makeProjs(&target, inputProj.data());
    pos_CO = pos_m_nr = pos_m_move = pos_m_size = 0;
    worstfitness = INT_MAX;
    worstplace = 0;
  }
  void TearDown() override {
    pos_CO = pos_m_nr = pos_m_move = pos_m_size = 0;
    releaseOffspringBuffers();
  }

  ProjArray input() const { return ProjArray{inputProj.data(), kN}; }
  int fitnessOf(const std::vector<Rudavi>& spheres) {
    const Conf c = confOf(spheres);
    return calcFitness(&c, inputProj.data());
  }
  // Breeds member i of pop from `seed` with the buffers made fresh.
  int breed(const std::vector<Conf>& pop, int i, unsigned seed) {
    makeBuffers(static_cast<int>(pop.size()));
    stdgen::srand(seed);
    return breedMember(input(), pop, i, 0);
  }
  void expectSlot(int k, const std::vector<Rudavi>& spheres) {
    const Conf& got = nG.at(static_cast<std::size_t>(k));
    EXPECT_EQ(flat(got.data), flat(spheres)) << "slot " << k;
    EXPECT_EQ(got.nrObjects, static_cast<int>(spheres.size())) << "slot " << k;
    EXPECT_EQ(newfitness.at(static_cast<std::size_t>(k)), fitnessOf(spheres)) << "slot " << k;
  }

  std::vector<Proj> inputProj;
  SphereRunContext run;
};

const std::vector<Rudavi> kA{{2, 3, 4, 5}, {6, 7, 8, 6}, {10, 11, 12, 7}};
const std::vector<Rudavi> kB{{15, 1, 2, 5}, {3, 16, 4, 8}, {5, 6, 17, 5}, {18, 18, 18, 9}};
const std::vector<Rudavi> kC{{1, 1, 1, 5}, {12, 12, 12, 6}};

TEST_F(GenerationTest, AllProbabilitiesZeroDrawFourTestsPerMemberAndChangeNothing) {
  SpherePopulation pop{
      {confOf(kA), confOf(kB), confOf(kC)}, {fitnessOf(kA), fitnessOf(kB), fitnessOf(kC)}, 1, 7};
  const std::vector<int> before = pop.fitness;
  worstfitness = *std::max_element(pop.fitness.begin(), pop.fitness.end());
  Replay replay(11);
  replay.at = 12;
  stdgen::srand(11);
  ASSERT_EQ(nextGeneration(run, input(), pop), 1);
  EXPECT_EQ(stdgen::state(), replay.stateAfterUse());
  EXPECT_EQ(flat(pop.members[0].data), flat(kA));
  EXPECT_EQ(flat(pop.members[1].data), flat(kB));
  EXPECT_EQ(flat(pop.members[2].data), flat(kC));
  EXPECT_EQ(pop.fitness, before);
  EXPECT_EQ(pop.bestfitness, 1);
  EXPECT_EQ(pop.bestitem, 7);
  EXPECT_EQ(nG.size(), 18u);  // allocated by the first call, 6 * popSize
}

// The test passes only when the probability is strictly greater than
// draw / 32767: equal to it is not enough, just above it is.
TEST_F(GenerationTest, ProbabilityTestIsStrict) {
  const std::vector<Conf> pop{confOf(kA), confOf(kB)};
  Replay r(21);
  const int moveDraw = r.d[2];  // after the crossover and count tests
  ASSERT_GT(moveDraw, 0);
  r.at = 4;  // no move: the resize test follows directly
  pos_m_move = moveDraw / 32767.0;
  EXPECT_EQ(breed(pop, 0, 21), 0);
  EXPECT_EQ(stdgen::state(), r.stateAfterUse());
  pos_m_move = (moveDraw + 0.001) / 32767.0;
  EXPECT_EQ(breed(pop, 0, 21), 1);
  // Above 1 always passes, 0 or less never does, even against a draw of 0.
  const unsigned zeroSeed = findSeed([](Replay& z) { return z.d[2] == 0 || z.d[2] == 32767; });
  Replay z(zeroSeed);
  pos_m_move = z.d[2] == 0 ? 0.0 : 1.0;
  EXPECT_EQ(breed(pop, 0, zeroSeed), 0) << "draw " << z.d[2];
  pos_m_move = z.d[2] == 0 ? -0.5 : 1.5;
  EXPECT_EQ(breed(pop, 0, zeroSeed), z.d[2] == 0 ? 0 : 1);
}

// Crossover on member 1 with a seed whose first partner draw hits member 1
// itself, so the partner is drawn again.
TEST_F(GenerationTest, CrossoverRedrawsThePartnerAndCutsBothParents) {
  pos_CO = 1;
  const std::vector<Conf> pop{confOf(kA), confOf(kB), confOf(kC)};
  const std::vector<std::vector<Rudavi>> parents{kA, kB, kC};
  const unsigned seed = findSeed([](Replay& r) {
    if (!r.passes(1.0) || r.next() % 3 != 1) return false;
    const int partner = r.next() % 3;
    if (partner == 1) return false;
    const int m = partner == 0 ? 3 : 2;
    const int r1 = r.next() % 4, r2 = r.next() % m;
    return r1 > 0 && r2 > 0 && r1 < 4 && r2 < m;
  });
  Replay r(seed);
  ASSERT_TRUE(r.passes(1.0));
  ASSERT_EQ(r.next() % 3, 1);
  const int partner = r.next() % 3;
  const std::vector<Rudavi>& other = parents[static_cast<std::size_t>(partner)];
  const int r1 = r.next() % 4;
  const int r2 = r.next() % static_cast<int>(other.size());
  r.at += 3;  // the other three tests, all failing at 0
  std::vector<Rudavi> heads(kB.begin(), kB.begin() + r1);
  heads.insert(heads.end(), other.begin(), other.begin() + r2);
  std::vector<Rudavi> tails(kB.begin() + r1, kB.end());
  tails.insert(tails.end(), other.begin() + r2, other.end());
  ASSERT_EQ(heads.size(), static_cast<std::size_t>(r1 + r2));
  ASSERT_EQ(tails.size(), static_cast<std::size_t>(4 - r1 + static_cast<int>(other.size()) - r2));

  ASSERT_EQ(breed(pop, 1, seed), 2);
  EXPECT_EQ(stdgen::state(), r.stateAfterUse());
  expectSlot(0, heads);
  expectSlot(1, tails);

  // Child A is kept whatever its fitness; child B only when strictly better
  // than the worst member, so B's own fitness as the worst rejects it.
  const int tailsFitness = fitnessOf(tails);
  ASSERT_GT(tailsFitness, 0);
  worstfitness = tailsFitness;
  EXPECT_EQ(breed(pop, 1, seed), 1);
  expectSlot(0, heads);
  EXPECT_TRUE(nG[1].data.empty());
  worstfitness = tailsFitness + 1;
  EXPECT_EQ(breed(pop, 1, seed), 2);
  worstfitness = 0;
  EXPECT_EQ(breed(pop, 1, seed), 1);
}

TEST_F(GenerationTest, CrossoverWithBothCutsAtZeroMakesNothing) {
  pos_CO = 1;
  // One sphere each: r1 = rand() % 1 and r2 = rand() % 1 are both 0.
  const std::vector<Conf> pop{confOf({{5, 5, 5, 5}}), confOf({{9, 9, 9, 6}})};
  Replay r(3);
  ASSERT_TRUE(r.passes(1.0));
  while (r.next() % 2 == 0) {
  }
  r.at += 2 + 3;  // r1, r2, then the other three tests
  EXPECT_EQ(breed(pop, 0, 3), 0);
  EXPECT_EQ(stdgen::state(), r.stateAfterUse());
}

TEST_F(GenerationTest, LoneMemberDrawsTheCrossoverTestButMakesNoChild) {
  pos_CO = 1;
  std::vector<Conf> pop{confOf(kA)};
  Replay r(5);
  r.at = 4;
  EXPECT_EQ(breed(pop, 0, 5), 0);
  EXPECT_EQ(stdgen::state(), r.stateAfterUse());

  // And a whole generation terminates and keeps the member.
  SpherePopulation whole{pop, {fitnessOf(kA)}, 0, 0};
  worstfitness = whole.bestfitness = whole.fitness[0];
  stdgen::srand(5);
  EXPECT_EQ(nextGeneration(run, input(), whole), 1);
  EXPECT_EQ(stdgen::state(), r.stateAfterUse());
  EXPECT_EQ(flat(whole.members[0].data), flat(kA));
}

TEST_F(GenerationTest, InsertionAppendsARandomSphere) {
  pos_m_nr = 1;
  const std::vector<Conf> pop{confOf(kC), confOf(kA)};
  const unsigned seed = findSeed([](Replay& r) {
    r.next();  // crossover test
    return r.passes(1.0) && r.passes(0.5);
  });
  Replay r(seed);
  r.at = 3;
  Rudavi added;
  added.x = r.next() % kN;
  added.y = r.next() % kN;
  added.z = r.next() % kN;
  added.r = r.next() % (kN / 2 - 4) + 5;
  r.at += 2;  // move and resize tests
  std::vector<Rudavi> expected = kC;
  expected.push_back(added);

  ASSERT_EQ(breed(pop, 0, seed), 1);
  EXPECT_EQ(stdgen::state(), r.stateAfterUse());
  expectSlot(0, expected);

  // Equal to the worst member is not better: rejected and freed.
  worstfitness = fitnessOf(expected);
  EXPECT_EQ(breed(pop, 0, seed), 0);
  EXPECT_TRUE(nG[0].data.empty());
  EXPECT_EQ(stdgen::state(), r.stateAfterUse());
}

TEST_F(GenerationTest, RemovalDropsTheDrawnSphereKeepingTheOrder) {
  pos_m_nr = 1;
  const std::vector<Conf> pop{confOf(kA), confOf(kC)};
  const unsigned seed = findSeed([](Replay& r) {
    r.next();
    return r.passes(1.0) && !r.passes(0.5) && r.next() % 3 == 1;  // the middle one
  });
  Replay r(seed);
  r.at = 6;  // crossover, count, direction, index, move, resize
  ASSERT_EQ(breed(pop, 0, seed), 1);
  EXPECT_EQ(stdgen::state(), r.stateAfterUse());
  expectSlot(0, {kA[0], kA[2]});
}

TEST_F(GenerationTest, RemovalFromASingleSphereMakesNothingAndDrawsNoIndex) {
  pos_m_nr = 1;
  const std::vector<Conf> pop{confOf({{5, 5, 5, 5}}), confOf(kA)};
  const unsigned seed = findSeed([](Replay& r) {
    r.next();
    return r.passes(1.0) && !r.passes(0.5);
  });
  Replay r(seed);
  r.at = 5;  // crossover, count, direction, move, resize
  EXPECT_EQ(breed(pop, 0, seed), 0);
  EXPECT_EQ(stdgen::state(), r.stateAfterUse());
}

// x = 0 moved down and z = picSize - 1 moved up stay in the cube.
TEST_F(GenerationTest, MoveShiftsEachAxisAndClampsIntoTheCube) {
  pos_m_move = 1;
  const std::vector<Rudavi> spheres{{0, 10, kN - 1, 6}, {10, 10, 10, 5}};
  const std::vector<Conf> pop{confOf(spheres), confOf(kA)};
  const unsigned seed = findSeed([](Replay& r) {
    r.at = 2;  // crossover and count tests
    return r.passes(1.0) && r.next() % 2 == 0 && shiftOf(r.next()) < 0 && (r.next(), true) &&
           shiftOf(r.next()) > 0;
  });
  Replay r(seed);
  r.at = 3;
  ASSERT_EQ(r.next() % 2, 0);
  const int dy = shiftOf(r.d[5]);
  r.at = 8;  // index, three shifts, resize test
  std::vector<Rudavi> expected = spheres;
  expected[0] = {0, std::clamp(10 + dy, 0, kN - 1), kN - 1, 6};
  ASSERT_EQ(breed(pop, 0, seed), 1);
  EXPECT_EQ(stdgen::state(), r.stateAfterUse());
  expectSlot(0, expected);
}

TEST_F(GenerationTest, MoveOfALoneSphereDrawsNoIndex) {
  pos_m_move = 1;
  // Shifts of -15 and +15 at x = 3 and y = picSize - 2, as far as they go.
  const std::vector<Conf> pop{confOf({{3, kN - 2, 10, 5}}), confOf(kA)};
  const unsigned seed = findSeed([](Replay& r) {
    r.at = 2;
    return r.passes(1.0) && shiftOf(r.next()) == -15 && shiftOf(r.next()) == 15;
  });
  Replay r(seed);
  const int dz = shiftOf(r.d[5]);
  r.at = 7;  // crossover, count, move, dx, dy, dz, resize
  ASSERT_EQ(breed(pop, 0, seed), 1);
  EXPECT_EQ(stdgen::state(), r.stateAfterUse());
  expectSlot(0, {{0, kN - 1, 10 + dz, 5}});
}

TEST_F(GenerationTest, ResizeClampsTheRadius) {
  pos_m_size = 1;
  struct Row {
    int radius;
    std::function<bool(int)> shiftWanted;
    std::function<int(int)> expected;  // from the shift
  };
  const std::vector<Row> rows = {
      {8, [](int s) { return s == -15; }, [](int) { return 5; }},  // 8 - 15 -> 5
      {6, [](int s) { return s == -2; }, [](int) { return 5; }},   // 4 -> 5
      {6, [](int s) { return s == -1; }, [](int) { return 5; }},   // 5 stays
      {10, [](int s) { return s > 0 && s < 9; }, [](int s) { return 10 + s; }},
      {kN - 5, [](int s) { return s == 5; }, [](int) { return kN - 1; }},  // picSize -> picSize - 1
      {kN - 5, [](int s) { return s == 15; }, [](int) { return kN - 1; }},
  };
  for (const Row& row : rows) {
    const std::vector<Conf> pop{confOf({{10, 10, 10, row.radius}}), confOf(kA)};
    const unsigned seed = findSeed([&](Replay& r) {
      r.at = 3;  // crossover, count and move tests
      return r.passes(1.0) && row.shiftWanted(shiftOf(r.next()));
    });
    Replay r(seed);
    const int shift = shiftOf(r.d[4]);
    r.at = 5;
    ASSERT_EQ(breed(pop, 0, seed), 1) << row.radius << " " << shift;
    EXPECT_EQ(stdgen::state(), r.stateAfterUse());
    expectSlot(0, {{10, 10, 10, row.expected(shift)}});
  }
}

// All four operators on one member of three spheres: the whole order of
// draws, and the five offspring in the order they were made.
TEST_F(GenerationTest, AllOperatorsDrawInOrderAndStartFromTheMember) {
  pos_CO = pos_m_nr = pos_m_move = pos_m_size = 1;
  const std::vector<Conf> pop{confOf(kA), confOf(kB), confOf(kC)};
  const std::vector<std::vector<Rudavi>> parents{kA, kB, kC};
  for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    Replay r(seed);
    std::vector<std::vector<Rudavi>> expected;
    ASSERT_TRUE(r.passes(1.0));
    int partner;
    do {
      partner = r.next() % 3;
    } while (partner == 0);
    const std::vector<Rudavi>& other = parents[static_cast<std::size_t>(partner)];
    const int r1 = r.next() % 3;
    const int r2 = r.next() % static_cast<int>(other.size());
    if (r1 + r2 != 0) {
      std::vector<Rudavi> heads(kA.begin(), kA.begin() + r1);
      heads.insert(heads.end(), other.begin(), other.begin() + r2);
      std::vector<Rudavi> tails(kA.begin() + r1, kA.end());
      tails.insert(tails.end(), other.begin() + r2, other.end());
      expected.push_back(heads);
      expected.push_back(tails);
    }
    ASSERT_TRUE(r.passes(1.0));
    std::vector<Rudavi> counted = kA;
    if (r.passes(0.5)) {
      Rudavi s;
      s.x = r.next() % kN;
      s.y = r.next() % kN;
      s.z = r.next() % kN;
      s.r = r.next() % (kN / 2 - 4) + 5;
      counted.push_back(s);
    } else {
      counted.erase(counted.begin() + r.next() % 3);
    }
    expected.push_back(counted);
    ASSERT_TRUE(r.passes(1.0));
    std::vector<Rudavi> moved = kA;
    Rudavi& m = moved[static_cast<std::size_t>(r.next() % 3)];
    m.x = std::clamp(m.x + shiftOf(r.next()), 0, kN - 1);
    m.y = std::clamp(m.y + shiftOf(r.next()), 0, kN - 1);
    m.z = std::clamp(m.z + shiftOf(r.next()), 0, kN - 1);
    expected.push_back(moved);
    ASSERT_TRUE(r.passes(1.0));
    std::vector<Rudavi> resized = kA;
    Rudavi& g = resized[static_cast<std::size_t>(r.next() % 3)];
    g.r = std::min(std::max(g.r + shiftOf(r.next()), 5), kN - 1);
    expected.push_back(resized);

    ASSERT_EQ(breed(pop, 0, seed), static_cast<int>(expected.size())) << "seed " << seed;
    EXPECT_EQ(stdgen::state(), r.stateAfterUse()) << "seed " << seed;
    for (std::size_t k = 0; k < expected.size(); ++k) expectSlot(static_cast<int>(k), expected[k]);
  }
}

// Replacement: each entering offspring takes the current worst member's
// place; the worst is then searched again and the lowest index wins ties.
TEST_F(GenerationTest, ReplacementTakesTheWorstLowestIndexFirst) {
  const int popSize = 4;
  SpherePopulation pop;
  for (int j = 0; j < popSize; ++j) pop.members.push_back(confOf({{j, 0, 0, 5}}));
  pop.fitness = {60, 40, 60, 40};
  worstfitness = 60;
  worstplace = 0;  // as the initial scan leaves it
  pop.bestfitness = 40;
  pop.bestitem = 1;
  makeBuffers(popSize);
  // Offspring marked by x = 100 + k.
  const std::vector<int> offspringFitness{10, 20, 40, 30, 5, 39};
  for (std::size_t k = 0; k < offspringFitness.size(); ++k) {
    nG[k] = confOf({{100 + static_cast<int>(k), 0, 0, 5}});
    newfitness[k] = offspringFitness[k];
  }
  admitOffspring(static_cast<int>(offspringFitness.size()), pop);
  // 10 -> index 0, worst 60 at 2; 20 -> index 2, worst 40 at 1 (lowest of
  // two); 40 is only equal: rejected; 30 -> index 1, worst 40 at 3; 5 ->
  // index 3, best; worst 30 at 1; 39 is not below 30: rejected.
  EXPECT_EQ(pop.fitness, (std::vector<int>{10, 30, 20, 5}));
  EXPECT_EQ(pop.members[0].data[0].x, 100);
  EXPECT_EQ(pop.members[1].data[0].x, 103);
  EXPECT_EQ(pop.members[2].data[0].x, 101);
  EXPECT_EQ(pop.members[3].data[0].x, 104);
  EXPECT_EQ(worstfitness, 30);
  EXPECT_EQ(worstplace, 1);
  EXPECT_EQ(pop.bestfitness, 5);
  EXPECT_EQ(pop.bestitem, 3);
  for (const Conf& slot : nG) EXPECT_TRUE(slot.data.empty());
}

TEST_F(GenerationTest, BestChangesOnlyWhenStrictlyBetter) {
  SpherePopulation pop{{confOf({{0, 0, 0, 5}}), confOf({{1, 0, 0, 5}})}, {7, 50}, 7, 0};
  worstfitness = 50;
  worstplace = 1;
  makeBuffers(2);
  nG[0] = confOf({{100, 0, 0, 5}});
  newfitness[0] = 7;  // enters (7 < 50) but only ties the best
  admitOffspring(1, pop);
  EXPECT_EQ(pop.fitness, (std::vector<int>{7, 7}));
  EXPECT_EQ(pop.bestfitness, 7);
  EXPECT_EQ(pop.bestitem, 0);
  EXPECT_EQ(worstplace, 0);
}

TEST_F(GenerationTest, AllFitnessZeroKeepsTheWorstPlace) {
  SpherePopulation pop{{confOf({{0, 0, 0, 5}}), confOf({{1, 0, 0, 5}})}, {0, 5}, 0, 0};
  worstfitness = 5;
  worstplace = 1;
  makeBuffers(2);
  nG[0] = confOf({{100, 0, 0, 5}});
  newfitness[0] = 0;
  nG[1] = confOf({{101, 0, 0, 5}});
  newfitness[1] = 0;  // not below 0: rejected
  admitOffspring(2, pop);
  EXPECT_EQ(worstfitness, 0);
  EXPECT_EQ(worstplace, 1);
  EXPECT_EQ(pop.members[1].data[0].x, 100);
  EXPECT_EQ(pop.bestfitness, 0);
  EXPECT_EQ(pop.bestitem, 0);
}

// Many generations with every operator on, simplifying every tenth as the
// command does: the population stays scored, well formed and inside the
// cube; the worst and best values describe it; the buffers own nothing
// between generations. The sanitizer build runs this too.
TEST_F(GenerationTest, LongRunKeepsEveryInvariant) {
  for (unsigned seed : {1u, 99u}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    pos_CO = 0.5;
    pos_m_nr = 0.3;
    pos_m_move = 0.4;
    pos_m_size = 0.4;
    const int popSize = 12;
    stdgen::srand(seed);
    SpherePopulation p;
    p.members.resize(popSize);
    ASSERT_EQ(genInitPop(p.members.data(), popSize), 1);
    std::vector<int>& fitness = p.fitness;
    fitness.resize(popSize);
    for (int j = 0; j < popSize; ++j) fitness[j] = calcFitness(&p.members[j], inputProj.data());
    worstfitness = 0;
    worstplace = 0;
    int& best = p.bestfitness;
    int& bestItem = p.bestitem;
    for (int j = 0; j < popSize; ++j) {
      if (fitness[j] > worstfitness) {
        worstfitness = fitness[j];
        worstplace = j;
      }
      if (fitness[j] < best) {
        best = fitness[j];
        bestItem = j;
      }
    }
    const int initialBest = best;
    for (int gen = 0; gen < 300; ++gen) {
      const int previousBest = best;
      ASSERT_EQ(nextGeneration(run, input(), p), 1);
      if (gen % 10 == 0) {
        ASSERT_EQ(simplify(run, p.members.data(), popSize), 1);
      }
      ASSERT_LE(best, previousBest);
      for (int j = 0; j < popSize; ++j) {
        const Conf& c = p.members[static_cast<std::size_t>(j)];
        ASSERT_GE(c.nrObjects, 1);
        ASSERT_EQ(c.nrObjects, static_cast<int>(c.data.size()));
        for (const Rudavi& s : c.data) {
          ASSERT_TRUE(s.x >= 0 && s.x < kN && s.y >= 0 && s.y < kN && s.z >= 0 && s.z < kN);
          ASSERT_TRUE(s.r >= 5 && s.r <= kN - 1);
        }
        ASSERT_EQ(fitness[j], calcFitness(&c, inputProj.data()))
            << "seed " << seed << " gen " << gen;
      }
      const auto worst = std::max_element(fitness.begin(), fitness.end());
      ASSERT_EQ(worstfitness, *worst);
      ASSERT_EQ(worstplace, worst - fitness.begin());
      ASSERT_EQ(best, *std::min_element(fitness.begin(), fitness.end()));
      ASSERT_EQ(fitness[bestItem], best);
      for (const Conf& slot : nG) ASSERT_TRUE(slot.data.empty());
    }
    EXPECT_LT(best, initialBest) << "seed " << seed;
  }
}

// The generation in its plain form (tests/serial_generation.h: calcFitness
// on each offspring as it is made, the keep rule at once, member after
// member, then the replacement phase) against nextGeneration, which makes
// all offspring first, scores them on several threads, incrementally where
// that pays: both must end in the same state (population, fitness values,
// worst and best values, the generator's state). Sizes 20 and 70 (one and
// two words per column), one and four threads, both kernel forms, z-only and
// three-axis projections; the simplification every tenth generation leaves
// members whose stored fitness is stale, as in a run.
TEST_F(GenerationTest, ParallelIncrementalStepEqualsTheSequentialOne) {
  struct Scoring {
    int threads;
    Kernels kernels;
  };
  for (const ProjectionMode mode : {ProjectionMode::kZOnly, ProjectionMode::kThreeAxis})
    for (const int n : {20, 70}) {
      SCOPED_TRACE(testing::Message() << "n " << n);
      for (const Scoring scoring : {Scoring{1, Kernels::fastest}, Scoring{4, Kernels::fastest},
                                    Scoring{4, Kernels::portable}}) {
        const int threads = scoring.threads;
        picSize = n;
        ASSERT_EQ(init(5u), 1);
        std::vector<Proj> target(3 * static_cast<std::size_t>(n) * n);
        const Conf truth = confOf({{n / 3, n / 2, n / 2, n / 4}, {2 * n / 3, n / 3, n / 2, n / 5}});
        makeProjs(&truth, target.data(), mode);
        pos_CO = 0.5;
        pos_m_nr = 0.3;
        pos_m_move = 0.4;
        pos_m_size = 0.4;
        const int popSize = 24;
        const ProjArray targetProj{target.data(), n, mode};
        struct Run {
          SpherePopulation pop;
          int worst = 0, worstAt = 0;
          std::uint32_t state = 0;
        };
        stdgen::srand(77);
        Run start;
        start.pop.members.resize(popSize);
        ASSERT_EQ(genInitPop(start.pop.members.data(), popSize), 1);
        for (int j = 0; j < popSize; ++j) {
          start.pop.fitness.push_back(calcFitness(&start.pop.members[j], target.data(), mode));
          if (start.pop.fitness[j] > start.worst) {
            start.worst = start.pop.fitness[j];
            start.worstAt = j;
          }
          if (start.pop.fitness[j] < start.pop.bestfitness) {
            start.pop.bestfitness = start.pop.fitness[j];
            start.pop.bestitem = j;
          }
        }
        start.state = stdgen::state();
        Run seq = start, par = start;
        // The step under test keeps its state (known fitness values, origins,
        // threads) in its own context from generation to generation.
        SphereRunContext parRun;
        parRun.scoringThreads = threads;
        parRun.kernels = scoring.kernels;
        for (int gen = 0; gen < 60; ++gen) {
          // The plain reference.
          stdgen::set_state(seq.state);
          worstfitness = seq.worst;
          worstplace = seq.worstAt;
          ASSERT_TRUE(serial_generation::generation(targetProj, seq.pop));
          seq.worst = worstfitness;
          seq.worstAt = worstplace;
          seq.state = stdgen::state();
          // The step under test.
          stdgen::set_state(par.state);
          worstfitness = par.worst;
          worstplace = par.worstAt;
          ASSERT_EQ(nextGeneration(parRun, targetProj, par.pop), 1);
          par.worst = worstfitness;
          par.worstAt = worstplace;
          par.state = stdgen::state();
          if (gen % 10 == 0) {
            ASSERT_EQ(simplify(seq.pop.members.data(), popSize), 1);
            ASSERT_EQ(simplify(parRun, par.pop.members.data(), popSize), 1);
          }
          const std::string where = "n " + std::to_string(n) + " threads " +
                                    std::to_string(threads) +
                                    (scoring.kernels == Kernels::portable ? " portable" : "") +
                                    (mode == ProjectionMode::kThreeAxis ? " three-axis" : "") +
                                    " gen " + std::to_string(gen);
          ASSERT_EQ(par.state, seq.state) << where;
          ASSERT_EQ(par.pop.fitness, seq.pop.fitness) << where;
          ASSERT_EQ(par.pop.bestfitness, seq.pop.bestfitness) << where;
          ASSERT_EQ(par.pop.bestitem, seq.pop.bestitem) << where;
          ASSERT_EQ(par.worst, seq.worst) << where;
          ASSERT_EQ(par.worstAt, seq.worstAt) << where;
          for (int j = 0; j < popSize; ++j)
            ASSERT_EQ(flat(par.pop.members[j].data), flat(seq.pop.members[j].data))
                << where << " member " << j;
        }
      }
    }
  picSize = kN;
}

}  // namespace
