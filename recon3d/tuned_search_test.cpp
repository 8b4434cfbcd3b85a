// The tuned search's operators: their bounds, their draws and the order of
// the draws for one member, the blend of matched spheres, and the removal
// of spheres that change no projection value (checked against makeProjs).

#include "recon3d/tuned_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/random.h"

namespace {

constexpr int kN = 30;

// The generator's sequence from a seed, drawn here directly, so that the
// expected draws do not come from the code under test.
struct Replay {
  explicit Replay(unsigned seed) {
    stdgen::srand(seed);
    for (int k = 0; k < 64; ++k) d.push_back(stdgen::rand());
    stdgen::srand(seed);
  }
  int next() { return d.at(at++); }
  bool passes(double p) { return p > next() / 32767.0; }
  std::vector<int> d;
  std::size_t at = 0;
};

// The generator's state after `draws` draws from `seed`.
std::uint32_t stateAfter(unsigned seed, std::size_t draws) {
  stdgen::srand(seed);
  for (std::size_t k = 0; k < draws; ++k) stdgen::rand();
  return stdgen::state();
}

class TunedOperators : public ::testing::Test {
 protected:
  void SetUp() override {
    picSize = kN;
    ASSERT_EQ(init(1u), 1);
  }
};

// Moves and resizes stay in the cube and in 1 ... picSize - 1, change by at
// most their scale, and each makes its fixed number of draws (one for the
// scale, three for a move, two for a resize, one for a blend weight).
TEST_F(TunedOperators, StepsKeepTheirBoundsAndDraws) {
  const Rudavi edges[] = {{0, 0, 0, 1}, {kN - 1, kN - 1, kN - 1, kN - 1}, {15, 3, 27, 9}};
  for (unsigned seed = 1; seed <= 400; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    stdgen::srand(seed);
    const int scale = drawStepScale();
    EXPECT_EQ(stdgen::state(), stateAfter(seed, 1)) << seed;
    bool known = false;
    for (const int s : kStepScales) known = known || s == scale;
    EXPECT_TRUE(known) << seed << " " << scale;
    const Rudavi& s = edges[seed % 3];
    stdgen::srand(seed);
    const Rudavi m = drawMove(s, scale);
    EXPECT_EQ(stdgen::state(), stateAfter(seed, 3)) << seed;
    for (const auto& [from, to] : {std::pair{s.x, m.x}, {s.y, m.y}, {s.z, m.z}}) {
      EXPECT_TRUE(to >= 0 && to < kN) << seed;
      EXPECT_LE(std::abs(to - from), scale) << seed;
    }
    EXPECT_EQ(m.r, s.r);
    stdgen::srand(seed);
    const Rudavi r = drawResize(s, scale);
    EXPECT_EQ(stdgen::state(), stateAfter(seed, 2)) << seed;
    EXPECT_TRUE(r.r >= kTunedRadiusFloor && r.r <= kN - 1) << seed << " " << r.r;
    EXPECT_LE(std::abs(r.r - s.r), scale) << seed;
    EXPECT_TRUE(r.x == s.x && r.y == s.y && r.z == s.z);
    // An unclamped resize always changes the radius.
    if (s.r - scale >= kTunedRadiusFloor && s.r + scale < kN) {
      EXPECT_NE(r.r, s.r) << seed;
    }
    stdgen::srand(seed);
    const double w = drawBlendWeight();
    EXPECT_EQ(stdgen::state(), stateAfter(seed, 1)) << seed;
    EXPECT_TRUE(w >= -0.5 && w <= 1.5) << w;
  }
}

TEST_F(TunedOperators, BlendMovesMatchedSpheresOnly) {
  const Conf member = confOf({{10, 10, 10, 6}, {25, 25, 25, 5}, {3, 3, 3, 5}});
  // The partner's first sphere matches member sphere 0 (centre 2 away);
  // nothing of the partner lies near sphere 1; sphere 2's nearest is far.
  const Conf partner = confOf({{12, 10, 10, 8}, {5, 20, 5, 5}});
  EXPECT_EQ(nearestSphere(partner, member.data[0]), 0);
  EXPECT_EQ(blendSpheres(member, partner, 0.0), member.data);
  const std::vector<Rudavi> whole = blendSpheres(member, partner, 1.0);
  EXPECT_EQ(whole[0], (Rudavi{12, 10, 10, 8}));
  EXPECT_EQ(whole[1], member.data[1]);
  EXPECT_EQ(whole[2], member.data[2]);
  const std::vector<Rudavi> half = blendSpheres(member, partner, 0.5);
  EXPECT_EQ(half[0], (Rudavi{11, 10, 10, 7}));
  const std::vector<Rudavi> past = blendSpheres(member, partner, 1.5);
  EXPECT_EQ(past[0], (Rudavi{13, 10, 10, 9}));
  // Beyond the cube's face the centre is clamped, below 1 the radius; radii
  // between 1 and 4 stay (the genetic algorithm's floor of 5 is not the
  // tuned search's).
  const Conf edge = confOf({{kN - 2, 1, 5, 2}});
  const Conf away = confOf({{kN - 1, 0, 5, 1}});
  EXPECT_EQ(blendSpheres(edge, away, 1.5)[0], (Rudavi{kN - 1, 0, 5, 1}));
  const Conf small = confOf({{10, 10, 10, 3}});
  const Conf smaller = confOf({{10, 10, 10, 2}});
  EXPECT_EQ(blendSpheres(small, smaller, 1.5)[0], (Rudavi{10, 10, 10, 1}));
  // Equal distances: the lowest index is the match.
  EXPECT_EQ(nearestSphere(confOf({{8, 10, 10, 6}, {12, 10, 10, 6}}), member.data[0]), 0);
}

// The projections of conf, by the plain drawing.
std::vector<Proj> projectionsOf(const Conf& c) {
  std::vector<Proj> p(3 * static_cast<std::size_t>(kN) * kN);
  makeProjs(&c, p.data());
  return p;
}

Conf without(const Conf& c, int k) {
  Conf r = c;
  r.data.erase(r.data.begin() + k);
  r.nrObjects = static_cast<int>(r.data.size());
  return r;
}

// Against the plain drawing on random configurations with many overlaps:
// a sphere is reported invisible exactly when removing it leaves every
// projection value as it was; the pruned configuration projects exactly as
// before, and none of its spheres can be removed so.
TEST_F(TunedOperators, PruningRemovesExactlyTheSpheresThatChangeNoProjection) {
  ColumnCube cube;
  ASSERT_TRUE(cube.allocate(kN));
  int pruned = 0;
  for (unsigned seed = 1; seed <= 150; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    stdgen::srand(seed);
    Conf c;
    const int n = 2 + stdgen::rand() % 9;
    for (int k = 0; k < n; ++k) {
      // Centres in a small box so that spheres often hide inside the others.
      c.data.push_back(Rudavi{10 + stdgen::rand() % 8, 10 + stdgen::rand() % 8,
                              10 + stdgen::rand() % 8, 5 + stdgen::rand() % 8});
    }
    c.nrObjects = n;
    const std::vector<Proj> before = projectionsOf(c);
    for (int k = 0; k < n; ++k)
      EXPECT_EQ(sphereChangesNothing(cube, c, k), projectionsOf(without(c, k)) == before)
          << seed << " sphere " << k;
    Conf p = c;
    const int removed = pruneInvisibleSpheres(cube, p);
    pruned += removed;
    EXPECT_EQ(p.nrObjects + removed, n) << seed;
    EXPECT_EQ(projectionsOf(p), before) << seed;
    if (p.nrObjects > 1) {
      for (int k = 0; k < p.nrObjects; ++k)
        EXPECT_NE(projectionsOf(without(p, k)), before) << seed << " kept sphere " << k;
    }
    for (int k = 0; k < 3; ++k) EXPECT_EQ(cube.voxel(k + 10, 12, 12), 0) << "cube left set";
  }
  EXPECT_GT(pruned, 50);  // the cases do exercise the removal
}

TEST_F(TunedOperators, PruningCases) {
  ColumnCube cube;
  ASSERT_TRUE(cube.allocate(kN));
  struct Case {
    const char* what;
    std::vector<Rudavi> spheres;
    std::vector<Rudavi> left;
  };
  const Case cases[] = {
      {"inside one other", {{10, 10, 10, 8}, {12, 10, 10, 5}}, {{10, 10, 10, 8}}},
      {"two copies keep one", {{10, 10, 10, 6}, {10, 10, 10, 6}}, {{10, 10, 10, 6}}},
      {"apart", {{8, 8, 8, 5}, {20, 20, 20, 5}}, {{8, 8, 8, 5}, {20, 20, 20, 5}}},
      {"covered by the union of two, inside neither",
       {{10, 15, 15, 6}, {4, 15, 15, 9}, {16, 15, 15, 9}},
       {{4, 15, 15, 9}, {16, 15, 15, 9}}},
      {"a lone sphere stays", {{10, 10, 10, 6}}, {{10, 10, 10, 6}}},
  };
  for (const Case& c : cases) {
    Conf k = confOf(c.spheres);
    pruneInvisibleSpheres(cube, k);
    EXPECT_EQ(k.data, c.left) << c.what;
    EXPECT_EQ(k.nrObjects, static_cast<int>(c.left.size())) << c.what;
  }
}

// A population of two members in one island, for the draw order of one
// member's offspring.
struct OneMember {
  SpherePopulation pop;
  explicit OneMember(std::vector<Rudavi> member) {
    pop.members.push_back(confOf(std::move(member)));
    pop.members.push_back(confOf({{20, 20, 20, 7}, {5, 6, 7, 5}}));
    pop.fitness = {100, 200};
  }
};

TunedSettings only(double TunedSettings::*probability) {
  TunedSettings s;
  s.pCross = s.pBlend = s.pCount = s.pMove = s.pResize = 0;
  s.*probability = 2;  // always passes, still drawn
  s.islands = 1;
  return s;
}

// Each operator alone, its draws replayed from the seed: the five tests in
// their order with the operator's own draws after its test, and nothing
// else drawn.
TEST_F(TunedOperators, OneMemberDrawsInTheirOrder) {
  // The last sphere is small, so that its moves and resizes are bounded by
  // its size.
  const std::vector<Rudavi> member{{10, 11, 12, 6}, {15, 15, 15, 9}, {4, 20, 9, 2}};
  for (unsigned seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    {  // move: test 4, then index, scale, three shifts
      OneMember m(member);
      TunedSearch t(only(&TunedSettings::pMove));
      t.layIslands(2);
      Replay r(seed);
      t.makeOffspring(m.pop, 0);
      for (int k = 0; k < 4; ++k) r.next();
      const int index = r.next() % 3;
      Rudavi want = member[static_cast<std::size_t>(index)];
      // The drawn scale, at most twice the radius.
      const int scale = std::min(kStepScales[r.next() % kStepScaleCount], 2 * want.r);
      const int span = 2 * scale + 1;
      want.x = std::clamp(want.x + r.next() % span - scale, 0, kN - 1);
      want.y = std::clamp(want.y + r.next() % span - scale, 0, kN - 1);
      want.z = std::clamp(want.z + r.next() % span - scale, 0, kN - 1);
      r.next();  // the resize test
      EXPECT_EQ(stdgen::state(), stateAfter(seed, r.at)) << seed;
      if (want == member[static_cast<std::size_t>(index)]) {
        EXPECT_TRUE(t.offspring().empty()) << seed;
      } else {
        ASSERT_EQ(t.offspring().size(), 1u) << seed;
        std::vector<Rudavi> spheres = member;
        spheres[static_cast<std::size_t>(index)] = want;
        EXPECT_EQ(t.offspring()[0].data, spheres) << seed;
      }
    }
    {  // resize: the fifth test, then index, scale, step, sign
      OneMember m(member);
      TunedSearch t(only(&TunedSettings::pResize));
      t.layIslands(2);
      Replay r(seed);
      t.makeOffspring(m.pop, 0);
      for (int k = 0; k < 5; ++k) r.next();
      const int index = r.next() % 3;
      Rudavi want = member[static_cast<std::size_t>(index)];
      // The drawn scale, at most the radius.
      const int scale = std::min(kStepScales[r.next() % kStepScaleCount], want.r);
      const int step = r.next() % scale + 1;
      const bool grow = r.next() % 2 == 0;
      EXPECT_EQ(stdgen::state(), stateAfter(seed, r.at)) << seed;
      want.r = std::clamp(want.r + (grow ? step : -step), kTunedRadiusFloor, kN - 1);
      if (want == member[static_cast<std::size_t>(index)]) {
        EXPECT_TRUE(t.offspring().empty()) << seed;
      } else {
        ASSERT_EQ(t.offspring().size(), 1u) << seed;
        EXPECT_EQ(t.offspring()[0].data[static_cast<std::size_t>(index)], want) << seed;
      }
    }
    {  // blend: the second test, then the partner (the other member), weight
      OneMember m(member);
      TunedSearch t(only(&TunedSettings::pBlend));
      t.layIslands(2);
      Replay r(seed);
      t.makeOffspring(m.pop, 0);
      r.next();
      r.next();
      int partner;
      do {
        partner = r.next() % 2;
      } while (partner == 0);
      const double w = (r.next() % 21 - 5) / 10.0;
      for (int k = 0; k < 3; ++k) r.next();
      EXPECT_EQ(stdgen::state(), stateAfter(seed, r.at)) << seed;
      const std::vector<Rudavi> want = blendSpheres(m.pop.members[0], m.pop.members[1], w);
      if (want == member) {
        EXPECT_TRUE(t.offspring().empty()) << seed;
      } else {
        ASSERT_EQ(t.offspring().size(), 1u) << seed;
        EXPECT_EQ(t.offspring()[0].data, want) << seed;
      }
    }
    {  // crossover: the first test, partner, cuts; children within the cap
      OneMember m(member);
      TunedSearch t(only(&TunedSettings::pCross));
      t.layIslands(2);
      Replay r(seed);
      t.makeOffspring(m.pop, 0);
      r.next();
      int partner;
      do {
        partner = r.next() % 2;
      } while (partner == 0);
      const int r1 = r.next() % 3, r2 = r.next() % 2;
      for (int k = 0; k < 4; ++k) r.next();
      EXPECT_EQ(stdgen::state(), stateAfter(seed, r.at)) << seed;
      EXPECT_EQ(t.offspring().size(), r1 + r2 == 0 ? 0u : 2u) << seed;
      if (r1 + r2 != 0) {
        EXPECT_EQ(t.offspring()[0].nrObjects, r1 + r2) << seed;
        EXPECT_EQ(t.offspring()[1].nrObjects, 5 - r1 - r2) << seed;
      }
    }
  }
}

// The sphere-count mutation below, at and above the cap: insertion at the
// cap draws nothing after its direction test, and no operator grows a
// member beyond the cap.
TEST_F(TunedOperators, SphereCapHolds) {
  const std::vector<Rudavi> three{{10, 11, 12, 6}, {15, 15, 15, 9}, {4, 20, 9, 5}};
  for (unsigned seed = 1; seed <= 80; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    for (const int cap : {3, 4}) {
      OneMember m(three);
      TunedSettings s = only(&TunedSettings::pCount);
      s.pCross = 2;
      s.sphereCap = cap;
      TunedSearch t(s);
      t.layIslands(2);
      Replay r(seed);
      t.makeOffspring(m.pop, 0);
      r.next();  // crossover test
      int partner;
      do {
        partner = r.next() % 2;
      } while (partner == 0);
      r.next();  // r1
      r.next();  // r2
      r.next();  // blend test
      r.next();  // count test
      const bool insert = r.passes(0.5);
      if (insert && cap > 3) {
        for (int k = 0; k < 4; ++k) r.next();
      } else if (!insert) {
        r.next();  // the index removed
      }
      for (int k = 0; k < 2; ++k) r.next();
      EXPECT_EQ(stdgen::state(), stateAfter(seed, r.at)) << seed << " cap " << cap;
      for (const Conf& c : t.offspring()) EXPECT_LE(c.nrObjects, cap) << seed << " cap " << cap;
    }
  }
}

// Gaussian deviates from the project's generator (Box-Muller), for noisy
// test data.
double gaussian() {
  const double u = (stdgen::rand() + 0.5) / 32768.0, v = (stdgen::rand() + 0.5) / 32768.0;
  return std::sqrt(-2 * std::log(u)) * std::cos(6.283185307179586 * v);
}

// proj with Gaussian noise of deviation sigma on every value (rounded,
// never below 0); z-only arrays keep three equal blocks.
std::vector<Proj> noisy(std::vector<Proj> proj, double sigma, ProjectionMode mode, unsigned seed) {
  stdgen::srand(seed);
  const std::size_t block = static_cast<std::size_t>(kN) * kN;
  const std::size_t blocks = mode == ProjectionMode::kThreeAxis ? 3 : 1;
  for (std::size_t i = 0; i < blocks * block; ++i)
    proj[i] = std::max<Proj>(0, static_cast<Proj>(std::lround(proj[i] + sigma * gaussian())));
  if (blocks == 1)
    for (std::size_t i = 0; i < block; ++i) proj[block + i] = proj[2 * block + i] = proj[i];
  return proj;
}

std::vector<Proj> projectionsOf(const Conf& c, ProjectionMode mode) {
  std::vector<Proj> p(3 * static_cast<std::size_t>(kN) * kN);
  makeProjs(&c, p.data(), mode);
  return p;
}

const Conf kThree = confOf({{8, 9, 10, 5}, {20, 18, 12, 4}, {14, 22, 21, 3}});

// In noisy data both estimates find the deviation's mean absolute value
// sigma sqrt(2 / pi): the input's from its second differences, the
// residual's from the truth's residual; within a sixth (a few thousand
// values, rounded to counts, cut off at 0). In noise-free data the residual
// of the truth shows none, and the input little (sphere edges bend).
TEST_F(TunedOperators, NoiseEstimates) {
  for (const ProjectionMode mode : {ProjectionMode::kZOnly, ProjectionMode::kThreeAxis}) {
    const std::vector<Proj> clean = projectionsOf(kThree, mode);
    EXPECT_LT(inputNoise(clean.data(), kN, mode), 0.5) << static_cast<int>(mode);
    EXPECT_EQ(residualNoise(clean.data(), clean.data(), kN), 0);
    for (const double sigma : {1.0, 3.0}) {
      for (unsigned seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const std::vector<Proj> in = noisy(clean, sigma, mode, seed);
        const double want = sigma * std::sqrt(2 / 3.14159265358979);
        const std::string what = "sigma " + std::to_string(sigma) + " seed " +
                                 std::to_string(seed) + " mode " +
                                 std::to_string(static_cast<int>(mode));
        EXPECT_NEAR(inputNoise(in.data(), kN, mode), want, want / 6 + 0.25) << what;
        EXPECT_NEAR(residualNoise(in.data(), clean.data(), kN), want, want / 6 + 0.25) << what;
      }
    }
  }
}

// A noise the case states replaces both estimates.
TEST_F(TunedOperators, KnownNoiseIsTakenAsItIs) {
  const std::vector<Proj> in =
      noisy(projectionsOf(kThree, ProjectionMode::kThreeAxis), 3.0, ProjectionMode::kThreeAxis, 5);
  const ProjArray input{in.data(), kN, ProjectionMode::kThreeAxis};
  for (const double known : {-1.0, 0.0, 1.5}) {
    TunedSettings s;
    s.knownNoise = known;
    TunedSearch t(s);
    SpherePopulation pop;
    pop.members.push_back(kThree);
    pop.fitness.push_back(calcFitness(&pop.members[0], in.data(), input.mode));
    pop.bestfitness = pop.fitness[0];
    pop.bestitem = 0;
    SphereRunContext run;
    ASSERT_TRUE(t.refineBest(run, input, pop)) << known;
    if (known >= 0) {
      EXPECT_EQ(t.noise().meanAbsolute, known);
    } else {
      EXPECT_NEAR(t.noise().meanAbsolute, 3.0 * std::sqrt(2 / 3.14159265358979), 0.65);
    }
  }
}

// A sphere missing from the drawing is found at its centre (its depth too,
// with three views) and with about its radius; where nothing is missing
// there is no peak.
TEST_F(TunedOperators, ResidualPeaksFindMissingSpheres) {
  struct Case {
    const char* name;
    Rudavi missing;
  };
  const Case cases[] = {
      {"middle", {15, 15, 15, 4}}, {"near a face", {3, 25, 6, 3}}, {"small", {22, 7, 19, 1}}};
  for (const Case& c : cases) {
    Conf truth = kThree;
    truth.data.push_back(c.missing);
    truth.nrObjects = 4;
    for (const ProjectionMode mode : {ProjectionMode::kZOnly, ProjectionMode::kThreeAxis}) {
      const std::vector<Proj> in = projectionsOf(truth, mode);
      const std::vector<Proj> drawn = projectionsOf(kThree, mode);
      const std::vector<Rudavi> peaks = residualPeaks(in.data(), drawn.data(), kN, mode, 4, 1);
      ASSERT_FALSE(peaks.empty()) << c.name;
      const Rudavi& p = peaks[0];
      EXPECT_EQ(p.x, c.missing.x) << c.name;
      EXPECT_EQ(p.y, c.missing.y) << c.name;
      EXPECT_LE(std::abs(p.r - c.missing.r), 1) << c.name;
      if (mode == ProjectionMode::kThreeAxis) {
        EXPECT_EQ(p.z, c.missing.z) << c.name;
      } else {
        EXPECT_EQ(p.z, kN / 2) << c.name;
      }
      EXPECT_TRUE(residualPeaks(in.data(), in.data(), kN, mode, 4, 1).empty()) << c.name;
    }
  }
}

// With residual peaks known, an insertion draws one more value: below the
// peak count it inserts that peak, at the count a random sphere (its four
// draws after it).
TEST_F(TunedOperators, InsertionDrawsAPeakOrARandomSphere) {
  const std::vector<Rudavi> peaks{{3, 4, 5, 2}, {20, 21, 22, 3}};
  const std::vector<Rudavi> two{{10, 11, 12, 6}, {15, 15, 15, 9}};
  int fromPeaks = 0, random = 0;
  for (unsigned seed = 1; seed <= 80; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    OneMember m(two);
    TunedSettings settings = only(&TunedSettings::pCount);
    settings.peakInsertion = true;
    TunedSearch t(settings);
    t.layIslands(2);
    t.setPeaks(peaks);
    Replay r(seed);
    t.makeOffspring(m.pop, 0);
    for (int k = 0; k < 3; ++k) r.next();  // crossover, blend, count tests
    if (!r.passes(0.5)) continue;          // a removal
    const int pick = r.next() % 3;
    if (pick == 2) {
      for (int k = 0; k < 4; ++k) r.next();
      ++random;
    } else {
      ASSERT_EQ(t.offspring().size(), 1u) << seed;
      EXPECT_EQ(t.offspring()[0].data.back(), peaks[static_cast<std::size_t>(pick)]) << seed;
      ++fromPeaks;
    }
    for (int k = 0; k < 2; ++k) r.next();  // move and resize tests
    EXPECT_EQ(stdgen::state(), stateAfter(seed, r.at)) << seed;
  }
  EXPECT_GT(fromPeaks, 0);
  EXPECT_GT(random, 0);
}

// The refinement chooses the sphere count by the criterion: from the truth
// with an extra small sphere on noisy data it removes the extra one; from
// the truth less one sphere it inserts one at the residual's peak and ends
// with the truth's count and no worse a fitness than the truth's.
TEST_F(TunedOperators, RefinementChoosesTheCountAgainstTheNoise) {
  struct Case {
    const char* name;
    double sigma;
    std::vector<Rudavi> start;
  };
  std::vector<Rudavi> extra = kThree.data;
  extra.push_back({25, 5, 25, 1});
  const std::vector<Rudavi> less(kThree.data.begin(), kThree.data.begin() + 2);
  const Case cases[] = {{"extra, sigma 2", 2, extra},
                        {"extra, noise-free", 0, extra},
                        {"one less, sigma 1", 1, less},
                        {"one less, noise-free", 0, less}};
  for (const Case& c : cases) {
    const ProjectionMode mode = ProjectionMode::kThreeAxis;
    const std::vector<Proj> in = c.sigma > 0 ? noisy(projectionsOf(kThree, mode), c.sigma, mode, 7)
                                             : projectionsOf(kThree, mode);
    const ProjArray input{in.data(), kN, mode};
    SpherePopulation pop;
    pop.members.push_back(confOf(c.start));
    pop.fitness.push_back(calcFitness(&pop.members[0], in.data(), mode));
    pop.bestfitness = pop.fitness[0];
    pop.bestitem = 0;
    SphereRunContext run;
    TunedSearch t{TunedSettings{}};
    ASSERT_TRUE(t.refineBest(run, input, pop)) << c.name;
    const Conf& got = pop.members[0];
    EXPECT_EQ(got.nrObjects, 3) << c.name;
    EXPECT_EQ(pop.fitness[0], calcFitness(&got, in.data(), mode)) << c.name;
    EXPECT_LE(pop.fitness[0], calcFitness(&kThree, in.data(), mode)) << c.name;
  }
}

// Where one sphere sits misplaced among overlapping ones, or four spheres
// patch what one explains, no single change of the refinement nor a batch
// of apart changes lowers the criterion; its escape takes the group out,
// fits one sphere to what is then missing, and reaches the truth. The
// starting points are where two runs on spherecast's cases 3001 and 3002
// (N = 50, seed 101) stalled, at fitness 66 and 6.
TEST(TunedEscape, RefinementLeavesAStalledLocalOptimum) {
  constexpr int n = 50;
  picSize = n;
  ASSERT_EQ(init(1u), 1);
  struct Case {
    const char* name;
    std::vector<Rudavi> truth, stalled;
    int visible;  // the truth's spheres that change the projections
  };
  const Case cases[] = {
      {"one sphere misplaced (3001)",
       {{44, 36, 46, 24},
        {47, 3, 7, 5},
        {21, 40, 16, 11},
        {15, 47, 25, 6},
        {9, 9, 13, 23},
        {14, 42, 33, 19},
        {10, 9, 20, 22},
        {13, 4, 7, 20}},
       {{10, 9, 20, 22},
        {44, 36, 46, 24},
        {47, 3, 7, 5},
        {14, 42, 33, 19},
        {10, 3, 7, 23},
        {9, 9, 13, 23},
        {21, 40, 16, 11}},
       7},
      {"four spheres for one (3002)",
       {{27, 17, 23, 25}, {25, 18, 2, 19}, {29, 5, 0, 17}, {31, 8, 11, 16}},
       {{34, 5, 10, 12},
        {35, 7, 11, 12},
        {35, 8, 10, 12},
        {35, 5, 12, 11},
        {25, 18, 2, 19},
        {29, 5, 0, 17},
        {27, 17, 23, 25}},
       4},
  };
  for (const Case& c : cases) {
    const ProjectionMode mode = ProjectionMode::kThreeAxis;
    std::vector<Proj> in(3 * static_cast<std::size_t>(n) * n);
    const Conf truth = confOf(c.truth);
    makeProjs(&truth, in.data(), mode);
    const ProjArray input{in.data(), n, mode};
    SpherePopulation pop;
    pop.members.push_back(confOf(c.stalled));
    pop.fitness.push_back(calcFitness(&pop.members[0], in.data(), mode));
    ASSERT_GT(pop.fitness[0], 0) << c.name;
    pop.bestfitness = pop.fitness[0];
    pop.bestitem = 0;
    SphereRunContext run;
    TunedSearch t{TunedSettings{}};
    ASSERT_TRUE(t.refineBest(run, input, pop)) << c.name;
    const Conf& got = pop.members[0];
    EXPECT_EQ(pop.fitness[0], 0) << c.name;
    EXPECT_EQ(calcFitness(&got, in.data(), mode), 0) << c.name;
    EXPECT_EQ(got.nrObjects, c.visible) << c.name;
  }
}

// The end-of-run notes: the fixed bound reached, radii at the floor, a fit
// worse than the noise explains at the limit, and depth left open by z-only
// data (the mirror scores alike); none for an exact three-axis result.
TEST_F(TunedOperators, EndNotesSayWhereTheResultSitsAtALimit) {
  const std::vector<Proj> three = projectionsOf(kThree, ProjectionMode::kThreeAxis);
  const std::vector<Proj> zOnly = projectionsOf(kThree, ProjectionMode::kZOnly);
  struct Case {
    const char* name;
    std::vector<Rudavi> result;
    const std::vector<Proj>* data;
    ProjectionMode mode;
    int cap;
    bool limit;
    std::vector<std::string> starts;  // the notes' first words, in order
  };
  std::vector<Rudavi> tiny = kThree.data;
  tiny.push_back({25, 5, 25, 1});
  const std::vector<Rudavi> off{{8, 9, 10, 5}, {20, 18, 12, 4}};
  const Case cases[] = {
      {"exact", kThree.data, &three, ProjectionMode::kThreeAxis, 0, true, {}},
      {"at the cap",
       kThree.data,
       &three,
       ProjectionMode::kThreeAxis,
       3,
       false,
       {"the result holds 3 spheres"}},
      {"a radius of 1",
       tiny,
       &three,
       ProjectionMode::kThreeAxis,
       0,
       false,
       {"1 sphere of the result has radius 1"}},
      {"missing material at the limit",
       off,
       &three,
       ProjectionMode::kThreeAxis,
       0,
       true,
       {"the run ended at its limit"}},
      {"missing material, interrupted", off, &three, ProjectionMode::kThreeAxis, 0, false, {}},
      {"z only",
       kThree.data,
       &zOnly,
       ProjectionMode::kZOnly,
       0,
       true,
       {"z-only data leave depth undetermined"}},
  };
  for (const Case& c : cases) {
    TunedSettings s;
    s.sphereCap = c.cap;
    TunedSearch t(s);
    SpherePopulation pop;
    pop.members.push_back(confOf(c.result));
    pop.fitness.push_back(calcFitness(&pop.members[0], c.data->data(), c.mode));
    pop.bestfitness = pop.fitness[0];
    pop.bestitem = 0;
    SphereRunContext run;
    const ProjArray input{c.data->data(), kN, c.mode};
    ASSERT_TRUE(t.refineBest(run, input, pop)) << c.name;  // sets the noise
    pop.members[0] = confOf(c.result);
    pop.fitness[0] = pop.bestfitness = calcFitness(&pop.members[0], c.data->data(), c.mode);
    const std::vector<std::string> notes = t.endNotes(input, pop, c.limit);
    ASSERT_EQ(notes.size(), c.starts.size()) << c.name << ": " << (notes.empty() ? "" : notes[0]);
    for (std::size_t k = 0; k < notes.size(); ++k)
      EXPECT_EQ(notes[k].rfind(c.starts[k], 0), 0u) << c.name << ": " << notes[k];
  }
}

// c with one change applied: the sphere at `removed` replaced by `sphere`
// (added) or taken out, or `sphere` appended (removed -1).
Conf changed(const Conf& c, const SphereChange& ch) {
  Conf r = c;
  if (ch.removed < 0) {
    r.data.push_back(ch.sphere);
  } else if (ch.added) {
    r.data[static_cast<std::size_t>(ch.removed)] = ch.sphere;
  } else {
    r.data.erase(r.data.begin() + ch.removed);
  }
  r.nrObjects = static_cast<int>(r.data.size());
  return r;
}

// Both changes, the later index first so that a removal leaves the other's
// index in place.
Conf changedBoth(const Conf& c, const SphereChange& a, const SphereChange& b) {
  const bool aFirst = a.removed > b.removed || a.removed < 0;
  return changed(changed(c, aFirst ? a : b), aFirst ? b : a);
}

SphereChange randomChange(const Conf& c) {
  const int kind = stdgen::rand() % 4;
  const int k = stdgen::rand() % c.nrObjects;
  Rudavi s{stdgen::rand() % kN, stdgen::rand() % kN, stdgen::rand() % kN, 1 + stdgen::rand() % 7};
  if (kind == 0) return SphereChange{-1, true, s};
  if (kind == 1 && c.nrObjects > 2) return SphereChange{k, false, {}};
  s = c.data[static_cast<std::size_t>(k)];
  s.x = std::clamp(s.x + stdgen::rand() % 5 - 2, 0, kN - 1);
  s.z = std::clamp(s.z + stdgen::rand() % 5 - 2, 0, kN - 1);
  s.r = std::max(1, s.r + stdgen::rand() % 3 - 1);
  return SphereChange{k, true, s};
}

// Two changes said to be apart change the fitness, against any input, by
// the sum of what each changes alone (calcFitness, the plain scoring, as the
// oracle); changes that are not apart often do not add up, so the cases do
// reach the overlaps the rule must exclude.
TEST_F(TunedOperators, ApartChangesAddUpTheirFitness) {
  for (const ProjectionMode mode : {ProjectionMode::kZOnly, ProjectionMode::kThreeAxis}) {
    int apart = 0, notAdding = 0;
    for (unsigned seed = 1; seed <= 400; ++seed) {
      stdgen::srand(seed);
      Conf c, truth;
      for (Conf* conf : {&c, &truth}) {
        const int n = 3 + stdgen::rand() % 8;
        for (int k = 0; k < n; ++k)
          conf->data.push_back(Rudavi{stdgen::rand() % kN, stdgen::rand() % kN, stdgen::rand() % kN,
                                      1 + stdgen::rand() % 7});
        conf->nrObjects = n;
      }
      const std::vector<Proj> in = projectionsOf(truth, mode);
      const SphereChange a = randomChange(c), b = randomChange(c);
      if (a.removed >= 0 && a.removed == b.removed) continue;
      const auto fit = [&](const Conf& x) { return calcFitness(&x, in.data(), mode); };
      const int f0 = fit(c);
      const int sum = f0 + (fit(changed(c, a)) - f0) + (fit(changed(c, b)) - f0);
      const int both = fit(changedBoth(c, a, b));
      if (changesApart(c, a, b, mode)) {
        ++apart;
        EXPECT_EQ(both, sum) << "seed " << seed << " mode " << static_cast<int>(mode);
      } else {
        notAdding += both != sum;
      }
    }
    EXPECT_GT(apart, 40) << static_cast<int>(mode);
    EXPECT_GT(notAdding, 40) << static_cast<int>(mode);
  }
}

// The rule itself: the z view sees x and y, the other two x and z, y and z.
TEST_F(TunedOperators, ChangesApartInEveryView) {
  const Conf c = confOf({{5, 5, 5, 2}, {20, 5, 5, 2}, {20, 20, 5, 2}, {20, 20, 20, 2}});
  const auto grow = [&](int k) {
    Rudavi s = c.data[static_cast<std::size_t>(k)];
    ++s.r;
    return SphereChange{k, true, s};
  };
  struct Case {
    int a, b;
    bool zOnly, threeAxis;
  };
  // 0 and 1 apart along x only, 1 and 2 along y only, 2 and 3 along z only;
  // 0 and 2 along x and y, 1 and 3 along y and z, 0 and 3 along all.
  const Case cases[] = {{0, 1, true, false}, {1, 2, true, false}, {2, 3, false, false},
                        {0, 2, true, true},  {1, 3, true, true},  {0, 3, true, true}};
  for (const Case& k : cases) {
    EXPECT_EQ(changesApart(c, grow(k.a), grow(k.b), ProjectionMode::kZOnly), k.zOnly)
        << k.a << " " << k.b;
    EXPECT_EQ(changesApart(c, grow(k.a), grow(k.b), ProjectionMode::kThreeAxis), k.threeAxis)
        << k.a << " " << k.b;
  }
  // A removal's box is the removed sphere's, an insertion's the new one's.
  for (const ProjectionMode mode : {ProjectionMode::kZOnly, ProjectionMode::kThreeAxis}) {
    EXPECT_FALSE(
        changesApart(c, SphereChange{0, false, {}}, SphereChange{-1, true, {6, 6, 25, 1}}, mode));
    EXPECT_TRUE(
        changesApart(c, SphereChange{0, false, {}}, SphereChange{-1, true, {6, 25, 25, 1}}, mode));
  }
}

TEST(TunedIslands, NearlyEqualContiguousIslands) {
  struct Case {
    int islands, popSize;
    std::vector<int> starts;
  };
  const Case cases[] = {{4, 10, {0, 2, 5, 7, 10}}, {8, 3, {0, 1, 2, 3}}, {1, 5, {0, 5}}};
  for (const Case& c : cases) {
    TunedSettings s;
    s.islands = c.islands;
    TunedSearch t(s);
    t.layIslands(c.popSize);
    ASSERT_EQ(t.islandCount() + 1, static_cast<int>(c.starts.size())) << c.popSize;
    for (int k = 0; k <= t.islandCount(); ++k)
      EXPECT_EQ(t.islandStart(k), c.starts[static_cast<std::size_t>(k)]) << c.popSize;
    for (int i = 0; i < c.popSize; ++i)
      EXPECT_TRUE(t.islandStart(t.islandOf(i)) <= i && i < t.islandStart(t.islandOf(i) + 1));
  }
}

}  // namespace
