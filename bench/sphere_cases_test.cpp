// The benchmarks' sphere configurations: what they promise the rows that
// read them.

#include "bench/sphere_cases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <tuple>
#include <vector>

#include "sphere3d/plain_evaluator.h"

namespace {

// Compares squared integer distances, so there is no rounding, and a centre exactly on the surface
// counts as inside: for r = 5 the offset (3, 4, 0) gives 25 <= 25. This matches the draw in
// drawClusteredSphere, which rejects only offsets beyond the radius. The radius of `s` plays no
// part.
bool insideBall(const Rudavi& s, const Rudavi& ball) {
  const int dx = s.x - ball.x, dy = s.y - ball.y, dz = s.z - ball.z;
  return dx * dx + dy * dy + dz * dz <= ball.r * ball.r;
}

// Works on its own copy, so the caller's order survives. All four fields take part in the order,
// so two lists holding the same spheres, duplicates included, come out equal.
std::vector<Rudavi> sorted(std::vector<Rudavi> spheres) {
  std::sort(spheres.begin(), spheres.end(), [](const Rudavi& a, const Rudavi& b) {
    return std::tie(a.x, a.y, a.z, a.r) < std::tie(b.x, b.y, b.z, b.r);
  });
  return spheres;
}

struct Sample {
  int n;
  ProjectionMode mode;
  int spheres;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// Sample.
void PrintTo(const Sample& p, std::ostream* os) {
  *os << "n " << p.n << (p.mode == ProjectionMode::kThreeAxis ? " three-axis" : " z only") << ", "
      << p.spheres << " spheres";
}

class SphereCasesTest : public testing::TestWithParam<Sample> {};

// Members: the asked-for count, radii 5 ... n / 4, centres in the cube and
// in a truth sphere (before clamping: a clamped centre still lies in the
// cube, so only unclamped ones are checked against the truth); their
// fitness is the plain cube's.
TEST_P(SphereCasesTest, MembersClusterInsideTheTruth) {
  const Sample p = GetParam();
  // The last two values are 16 members and seed 3. The other parameterized test asks for the same
  // settings and so gets the same cached object, which must not be changed.
  const SphereCases& c = sphereCasesFor({p.n, p.mode, p.spheres, 16, 3});
  ASSERT_EQ(c.members.size(), 16u);
  ASSERT_GE(c.truth.nrObjects, 3);
  ASSERT_LE(c.truth.nrObjects, 6);
  PlainFlatCube plain(p.n);
  int spheresSeen = 0;
  for (std::size_t i = 0; i < c.members.size(); ++i) {
    const Conf& m = c.members[i];
    if (p.spheres > 10) {
      EXPECT_EQ(m.nrObjects, p.spheres) << i;
    }
    EXPECT_GE(m.nrObjects, 1) << i;
    EXPECT_LE(m.nrObjects, std::max(p.spheres, 10)) << i;
    for (const Rudavi& s : m.data) {
      EXPECT_GE(s.r, 5);
      // For n = 50 the limit is 12: the generator draws 0 ... 7 and adds 5.
      EXPECT_LE(s.r, p.n / 4);
      for (int v : {s.x, s.y, s.z}) {
        EXPECT_GE(v, 0);
        EXPECT_LT(v, p.n);
      }
      // A centre drawn exactly onto a face looks the same as a clamped one and is skipped too.
      const bool clamped = std::min({s.x, s.y, s.z}) == 0 || std::max({s.x, s.y, s.z}) == p.n - 1;
      if (!clamped) {
        // The cases do not record which truth sphere a member sphere was drawn around, so any of
        // them may contain it.
        EXPECT_TRUE(std::any_of(c.truth.data.begin(), c.truth.data.end(), [&](const Rudavi& t) {
          return insideBall(s, t);
        })) << i;
      }
    }
    spheresSeen += m.nrObjects;
    EXPECT_EQ(c.memberFitness[i], plain.calcFitness(m, c.ref.data(), p.mode)) << i;
  }
  // Each member has at least one sphere, so a larger sum proves that some member has two or more,
  // without which there would be no removal children.
  EXPECT_GT(spheresSeen, static_cast<int>(c.members.size()));
}

// Every one-sphere child is its parent under its change, so scoring it from
// the parent gives its own fitness; the changes stay within the operators'
// rules.
TEST_P(SphereCasesTest, ChildrenAreTheirParentsUnderTheirChange) {
  const Sample p = GetParam();
  const SphereCases& c = sphereCasesFor({p.n, p.mode, p.spheres, 16, 3});
  ColumnCube cube;
  ASSERT_TRUE(cube.allocate(p.n));
  for (int kind = 0; kind < kChildKinds; ++kind) {
    const auto& children = c.children[static_cast<std::size_t>(kind)];
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(children.empty()) << childKindName(static_cast<ChildKind>(kind));
    for (const OneSphereChild& ch : children) {
      const Conf& parent = c.members[static_cast<std::size_t>(ch.parent)];
      std::vector<Rudavi> expected;
      for (int j = 0; j < parent.nrObjects; ++j)
        if (j != ch.change.removed) expected.push_back(parent.data[static_cast<std::size_t>(j)]);
      if (ch.change.added) expected.push_back(ch.change.sphere);
      EXPECT_EQ(sorted(ch.child.data), sorted(expected));
      EXPECT_EQ(ch.child.nrObjects, static_cast<int>(ch.child.data.size()));
      switch (static_cast<ChildKind>(kind)) {
        case ChildKind::insert:
          // No sphere has index -1, so the loop above copied the whole parent.
          EXPECT_EQ(ch.change.removed, -1);
          EXPECT_GE(ch.change.sphere.r, 5);
          EXPECT_LE(ch.change.sphere.r, p.n / 2);
          break;
        case ChildKind::remove:
          EXPECT_FALSE(ch.change.added);
          EXPECT_GE(parent.nrObjects, 2);
          break;
        case ChildKind::move:
        case ChildKind::resize: {
          // Must stop the test here: a negative index cast to std::size_t would read far outside
          // the parent's spheres.
          ASSERT_GE(ch.change.removed, 0);
          const Rudavi& was = parent.data[static_cast<std::size_t>(ch.change.removed)];
          const Rudavi& now = ch.change.sphere;
          // Clamping can only shorten a shift, since the parent already lies within the limits: a
          // radius of 7 shifted by -10 becomes 5, a difference of 2.
          for (int d : {now.x - was.x, now.y - was.y, now.z - was.z, now.r - was.r}) {
            EXPECT_LE(std::abs(d), 15);
          }
          if (static_cast<ChildKind>(kind) == ChildKind::move) {
            EXPECT_EQ(now.r, was.r);
          }
          if (static_cast<ChildKind>(kind) == ChildKind::resize) {
            EXPECT_TRUE(now.x == was.x && now.y == was.y && now.z == was.z);
            EXPECT_GE(now.r, 5);
            EXPECT_LT(now.r, p.n);
          }
          break;
        }
      }
      // Both calls use the same cube and C++ leaves the order of the two arguments open, so each
      // must give its result whichever ran before.
      EXPECT_EQ(
          incrementalFitness(cube, parent, c.memberFitness[static_cast<std::size_t>(ch.parent)],
                             ch.change, c.prepared),
          fastFitness(cube, ch.child, c.prepared))
          << childKindName(static_cast<ChildKind>(kind)) << " of member " << ch.parent;
    }
  }
  // Crossover children: the first half of one member and the second half
  // of the next.
  ASSERT_EQ(c.crossovers.size(), c.members.size());
  // The last member pairs with member 0. Order counts here, unlike for the one-sphere children.
  // With 3 and 8 spheres the child takes 1 + 4 = 5.
  for (std::size_t i = 0; i < c.members.size(); ++i) {
    const Conf& a = c.members[i];
    const Conf& b = c.members[(i + 1) % c.members.size()];
    std::vector<Rudavi> expected(a.data.begin(), a.data.begin() + a.nrObjects / 2);
    expected.insert(expected.end(), b.data.begin() + b.nrObjects / 2, b.data.end());
    EXPECT_EQ(c.crossovers[i].data, expected) << i;
  }
}

// The 10 takes the generator's branch of 1 to 10 spheres per member, the larger counts the branch
// with an exact number.
INSTANTIATE_TEST_SUITE_P(Sizes, SphereCasesTest,
                         testing::Values(Sample{50, ProjectionMode::kZOnly, 10},
                                         Sample{50, ProjectionMode::kThreeAxis, 100},
                                         Sample{65, ProjectionMode::kZOnly, 300},
                                         Sample{128, ProjectionMode::kThreeAxis, 100}));

// The same settings give the same cases, another seed other ones.
TEST(SphereCases, SettingsFixTheCases) {
  const SphereCaseSettings s{50, ProjectionMode::kZOnly, 100, 8, 5};
  // Calls makeSphereCases directly, because sphereCasesFor would return one cached object and
  // compare it with itself. The second call starts from a generator the first has advanced, so
  // equality depends on the reseeding.
  const SphereCases a = makeSphereCases(s);
  const SphereCases b = makeSphereCases(s);
  SphereCaseSettings other = s;
  other.seed = 6;
  const SphereCases d = makeSphereCases(other);
  ASSERT_EQ(a.members.size(), b.members.size());
  for (std::size_t i = 0; i < a.members.size(); ++i) {
    EXPECT_EQ(a.members[i].data, b.members[i].data) << i;
    EXPECT_EQ(a.crossovers[i].data, b.crossovers[i].data) << i;
  }
  EXPECT_EQ(a.ref, b.ref);
  // Both members have exactly 100 spheres, so the difference must lie in the spheres themselves
  // and not in their number.
  EXPECT_NE(a.members[0].data, d.members[0].data);
}

}  // namespace
