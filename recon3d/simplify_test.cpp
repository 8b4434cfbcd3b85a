#include "recon3d/simplify.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

Conf conf(std::vector<Rudavi> spheres) {
  Conf c;
  c.nrObjects = static_cast<int>(spheres.size());
  c.data = std::move(spheres);
  return c;
}

std::vector<int> flat(const std::vector<Rudavi>& spheres) {
  std::vector<int> v;
  for (const Rudavi& s : spheres) v.insert(v.end(), {s.x, s.y, s.z, s.r});
  return v;
}

struct SimplifyCase {
  const char* what;
  std::vector<Rudavi> before;
  std::vector<Rudavi> after;
};

TEST(Simplify, Table) {
  const Rudavi big{10, 10, 10, 8};
  const Rudavi apart{30, 30, 30, 6};
  const std::vector<SimplifyCase> cases = {
      {"inside: d = 2, 8 >= 5 + 2", {big, {12, 10, 10, 5}}, {big}},
      {"touching from inside: d = 3, 8 >= 5 + 3", {{13, 10, 10, 5}, big}, {big}},
      {"reaching out: d = 4, 8 < 5 + 4", {big, {14, 10, 10, 5}}, {big, {14, 10, 10, 5}}},
      {"irrational distance: d = sqrt(2), 8 >= 6 + 1.414", {big, {11, 11, 10, 6}}, {big}},
      {"irrational distance just too far: d = sqrt(5), 8 < 6 + 2.236",
       {big, {12, 11, 10, 6}},
       {big, {12, 11, 10, 6}}},
      {"same centre, smaller radius", {{10, 10, 10, 5}, big}, {big}},
      {"nested chain keeps the outermost, others keep their order",
       {apart, {10, 10, 10, 5}, {30, 0, 0, 5}, {11, 10, 10, 12}, big},
       {apart, {30, 0, 0, 5}, {11, 10, 10, 12}}},
      {"one sphere is never changed", {{10, 10, 10, 5}}, {{10, 10, 10, 5}}},
      {"no containment, nothing changes", {big, apart}, {big, apart}},
      // Identical spheres: the first copy stays, later copies go.
      {"two copies and a separate sphere", {big, apart, big}, {big, apart}},
      {"two copies alone become one", {big, big}, {big}},
      {"three copies", {big, big, big}, {big}},
      {"copies inside a bigger sphere all go",
       {{10, 10, 10, 5}, {10, 10, 10, 5}, {10, 10, 10, 9}},
       {{10, 10, 10, 9}}},
      {"copies of the container: first container stays", {{12, 10, 10, 5}, big, big}, {big}},
      {"centres outside the cube are only geometry",
       {{-20, 60, 10, 15}, {-21, 60, 10, 7}},
       {{-20, 60, 10, 15}}},
  };
  for (const SimplifyCase& c : cases) {
    std::vector<Conf> pop{conf(c.before)};
    ASSERT_EQ(simplify(pop.data(), 1), 1) << c.what;
    EXPECT_EQ(flat(pop[0].data), flat(c.after)) << c.what;
    EXPECT_EQ(pop[0].nrObjects, static_cast<int>(pop[0].data.size())) << c.what;
  }
}

TEST(Simplify, EveryConfigurationOfThePopulation) {
  const Rudavi big{10, 10, 10, 8};
  const Rudavi small{11, 10, 10, 4};
  std::vector<Conf> pop{conf({big, small}), conf({small}), conf({small, big, small})};
  ASSERT_EQ(simplify(pop.data(), 3), 1);
  EXPECT_EQ(flat(pop[0].data), flat({big}));
  EXPECT_EQ(flat(pop[1].data), flat({small}));
  EXPECT_EQ(flat(pop[2].data), flat({big}));
}

TEST(SphereContains, BoundaryIncludedAndRadiusRule) {
  // Same radius and centre: contains in both directions.
  EXPECT_TRUE(sphereContains({0, 0, 0, 5}, {0, 0, 0, 5}));
  // The smaller of two concentric spheres does not contain the bigger.
  EXPECT_FALSE(sphereContains({0, 0, 0, 5}, {0, 0, 0, 6}));
  EXPECT_TRUE(sphereContains({0, 0, 0, 10}, {0, 3, 4, 5}));   // d = 5, touching
  EXPECT_FALSE(sphereContains({0, 0, 0, 10}, {0, 3, 4, 6}));  // d = 5, 10 < 11
}

// The integer shortcuts of sphereContains against the test written out in
// doubles, on pairs whose squared distance lies around (r_outer - r_inner)^2
// (where the shortcuts stop and the root decides) and on random pairs with
// radii far apart and large coordinates.
TEST(SphereContains, ShortcutsAgreeWithTheDoubleTest) {
  std::mt19937 rng(12);
  auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto reference = [](const Rudavi& o, const Rudavi& i) {
    const long long dx = i.x - (long long)o.x, dy = i.y - (long long)o.y, dz = i.z - (long long)o.z;
    const double d = std::sqrt(static_cast<double>(dx * dx + dy * dy + dz * dz));
    return o.r >= i.r && o.r >= i.r + d;
  };
  int inside = 0;
  for (int k = 0; k < 200000; ++k) {
    const int span = k % 3 == 0 ? 40 : (k % 3 == 1 ? 3000 : 1 << 20);
    Rudavi outer{uni(-span, span), uni(-span, span), uni(-span, span), uni(-5, 2 * span)};
    Rudavi inner{outer.x + uni(-span / 4, span / 4), outer.y + uni(-span / 4, span / 4),
                 outer.z + uni(-span / 4, span / 4), uni(-5, 2 * span)};
    if (k % 2 == 0) {
      // Put the distance next to r_outer - r_inner along one axis.
      const int m = std::abs(outer.r - inner.r);
      inner.y = outer.y;
      inner.z = outer.z;
      inner.x = outer.x + m + uni(-2, 2);
    }
    const bool got = sphereContains(outer, inner);
    ASSERT_EQ(got, reference(outer, inner))
        << outer.x << " " << outer.y << " " << outer.z << " " << outer.r << " / " << inner.x << " "
        << inner.y << " " << inner.z << " " << inner.r;
    inside += got;
  }
  EXPECT_GT(inside, 1000);
}

}  // namespace
