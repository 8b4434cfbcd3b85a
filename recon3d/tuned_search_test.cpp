// The tuned search's operators: their bounds, their draws and the order of
// the draws for one member, the blend of matched spheres, and the removal
// of spheres that change no projection value (checked against makeProjs).

#include "recon3d/tuned_search.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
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

// Moves and resizes stay in the cube and in 5 ... picSize - 1, change by at
// most their scale, and each makes its fixed number of draws (one for the
// scale, three for a move, two for a resize, one for a blend weight).
TEST_F(TunedOperators, StepsKeepTheirBoundsAndDraws) {
  const Rudavi edges[] = {{0, 0, 0, 5}, {kN - 1, kN - 1, kN - 1, kN - 1}, {15, 3, 27, 9}};
  for (unsigned seed = 1; seed <= 400; ++seed) {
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
    EXPECT_TRUE(r.r >= 5 && r.r <= kN - 1) << seed << " " << r.r;
    EXPECT_LE(std::abs(r.r - s.r), scale) << seed;
    EXPECT_TRUE(r.x == s.x && r.y == s.y && r.z == s.z);
    // An unclamped resize always changes the radius.
    if (s.r - scale > 4 && s.r + scale < kN) {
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
  // Beyond the cube's face the centre is clamped, below 5 the radius.
  const Conf edge = confOf({{kN - 2, 1, 5, 6}});
  const Conf away = confOf({{kN - 1, 0, 5, 5}});
  EXPECT_EQ(blendSpheres(edge, away, 1.5)[0], (Rudavi{kN - 1, 0, 5, 5}));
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
  const std::vector<Rudavi> member{{10, 11, 12, 6}, {15, 15, 15, 9}, {4, 20, 9, 5}};
  for (unsigned seed = 1; seed <= 60; ++seed) {
    {  // move: test 4, then index, scale, three shifts
      OneMember m(member);
      TunedSearch t(only(&TunedSettings::pMove));
      t.layIslands(2);
      Replay r(seed);
      t.makeOffspring(m.pop, 0);
      for (int k = 0; k < 4; ++k) r.next();
      const int index = r.next() % 3;
      const int scale = kStepScales[r.next() % kStepScaleCount];
      Rudavi want = member[static_cast<std::size_t>(index)];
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
      const int scale = kStepScales[r.next() % kStepScaleCount];
      const int step = r.next() % scale + 1;
      const bool grow = r.next() % 2 == 0;
      EXPECT_EQ(stdgen::state(), stateAfter(seed, r.at)) << seed;
      Rudavi want = member[static_cast<std::size_t>(index)];
      want.r = std::clamp(want.r + (grow ? step : -step), 5, kN - 1);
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
