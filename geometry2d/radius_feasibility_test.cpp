#include "geometry2d/radius_feasibility.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <random>

#include "geometry2d/picture_settings.h"
#include "geometry2d/validity.h"

namespace {

class FreeRadius : public ::testing::Test {
 protected:
  void SetUp() override {
    pic_size = 100;
    min_search_radius = 5.0;
  }
  void TearDown() override { SetUp(); }
};

// Wall (50, 50, 40) and bore (50, 50, 30) with the given inclusions.
CircConf pipe(std::initializer_list<Circle> inclusions) {
  CircConf c;
  c.data = {{50, 50, 40}, {50, 50, 30}};
  c.data.insert(c.data.end(), inclusions);
  c.nr_objects = static_cast<int>(c.data.size());
  return c;
}

double dist(const Circle& a, const Circle& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Two inclusions against the bore wall on opposite ends of a diameter: every
// bore-wall position of one lands on the other, so only the pair positions
// remain.
CircConf east_west() { return pipe({{72, 50, 8}, {28, 50, 8}}); }

TEST_F(FreeRadius, WorkedExampleBesideOneInclusion) {
  const CircConf c = pipe({{50, 40, 5}});
  ASSERT_EQ(cond_check(c), 1);
  Circle t{};
  // The gap between the inclusion and the wall is 15 wide (near = 7.5): a
  // radius of 7 goes into it, touching the bore at (50, 20).
  ASSERT_TRUE(is_radius_safe(c, 7, &t));
  EXPECT_EQ(t.x, 50);
  EXPECT_EQ(t.y, 27);
  EXPECT_EQ(t.r, 7);
  // A radius of 8 does not; it goes to the far end, touching the bore at (50, 80).
  ASSERT_TRUE(is_radius_safe(c, 8, &t));
  EXPECT_EQ(t.x, 50);
  EXPECT_EQ(t.y, 72);
  EXPECT_EQ(t.r, 8);
  EXPECT_EQ(min_search_radius, 5.0);
  EXPECT_EQ(c.nr_objects, 3);
  EXPECT_EQ(c.data.size(), 3u);
  // Beyond the far gap (far = 17.5) nothing is tried.
  EXPECT_FALSE(is_radius_safe(c, 17.6));
}

TEST_F(FreeRadius, RadiiBelowTheGlobalMinimumAndItsRestoring) {
  const CircConf c = pipe({{50, 40, 5}});
  min_search_radius = 20;  // the inclusion itself is below it
  EXPECT_TRUE(is_radius_safe(c, 7));
  EXPECT_EQ(min_search_radius, 20);
  EXPECT_TRUE(is_radius_safe(c, 3));
  EXPECT_EQ(min_search_radius, 20);
  EXPECT_FALSE(is_radius_safe(pipe({}), 3));
  EXPECT_EQ(min_search_radius, 20);
  EXPECT_FALSE(is_radius_safe(c, 18));
  EXPECT_EQ(min_search_radius, 20);
}

TEST_F(FreeRadius, ClosedForms) {
  const CircConf empty = pipe({});
  EXPECT_EQ(get_max_radius(empty), 30);
  for (double x : {0.5, 5.0, 15.0, 29.0}) EXPECT_FALSE(is_radius_safe(empty, x)) << x;

  EXPECT_EQ(get_max_radius(pipe({{50, 40, 5}})), 17.5);  // (10 + 30 - 5) / 2
  EXPECT_EQ(get_max_radius(pipe({{53, 54, 6}})), 14.5);  // (5 + 30 - 6) / 2
  const CircConf concentric = pipe({{50, 50, 8}});
  EXPECT_EQ(get_max_radius(concentric), 11);
  for (double x : {1.0, 5.0, 10.0, 11.0}) EXPECT_FALSE(is_radius_safe(concentric, x)) << x;

  // The closed forms look neither at validity nor at the minimum radius.
  EXPECT_EQ(get_max_radius(pipe({{50, 95, 5}})), 35);
  min_search_radius = 50;
  EXPECT_EQ(get_max_radius(pipe({{50, 40, 5}})), 17.5);
}

TEST_F(FreeRadius, WideGapBetweenTwoInclusionsTouchesTheLowerNumberedFirst) {
  Circle t{};
  ASSERT_TRUE(is_radius_safe(east_west(), 5, &t));
  EXPECT_NEAR(t.x, 72 - 13, 1e-9);  // 8 + 5 from entry 2, towards entry 3
  EXPECT_NEAR(t.y, 50, 1e-9);
  EXPECT_EQ(t.r, 5);

  const CircConf swapped = pipe({{28, 50, 8}, {72, 50, 8}});
  ASSERT_TRUE(is_radius_safe(swapped, 5, &t));
  EXPECT_NEAR(t.x, 28 + 13, 1e-9);
  EXPECT_NEAR(t.y, 50, 1e-9);
}

TEST_F(FreeRadius, NarrowGapTouchesBothOnTheSideOfW) {
  // The gap is 28 wide, so a radius of 15 touches both inclusions, first on
  // the side of the direction from entry 2 to entry 3 turned a quarter turn.
  Circle t{};
  ASSERT_TRUE(is_radius_safe(east_west(), 15, &t));
  const double half_chord = std::sqrt(23.0 * 23.0 - 22.0 * 22.0);
  EXPECT_NEAR(t.x, 50, 1e-9);
  EXPECT_NEAR(t.y, 50 + half_chord, 1e-9);
  EXPECT_NEAR(t.r, 15, 1e-9);
  EXPECT_LE(t.r, dist(t, {72, 50, 8}) - 8);
  EXPECT_LE(t.r, dist(t, {28, 50, 8}) - 8);

  ASSERT_TRUE(is_radius_safe(pipe({{28, 50, 8}, {72, 50, 8}}), 15, &t));
  EXPECT_NEAR(t.y, 50 - half_chord, 1e-9);

  // With the first crossing point taken (by an inclusion that, with a small
  // one below, also blocks the bore-wall positions), the second one is used.
  CircConf blocked = east_west();
  blocked.data.push_back({50, 74, 5});
  blocked.data.push_back({50, 22, 2});
  blocked.nr_objects = 6;
  ASSERT_TRUE(is_radius_safe(blocked, 15, &t));
  EXPECT_NEAR(t.x, 50, 1e-9);
  EXPECT_NEAR(t.y, 50 - half_chord, 1e-9);
  EXPECT_EQ(min_search_radius, 5.0);

  // Inclusions that touch each other leave only positions touching both.
  const CircConf touching = pipe({{61, 50, 11}, {39, 50, 11}});
  ASSERT_TRUE(is_radius_safe(touching, 8, &t));
  EXPECT_NEAR(dist(t, {61, 50, 11}), 19, 1e-9);
  EXPECT_NEAR(dist(t, {39, 50, 11}), 19, 1e-9);
  EXPECT_GT(t.y, 50);
}

TEST_F(FreeRadius, LargestRadiusByBisection) {
  // The largest circle at the pair positions touches both inclusions and the
  // wall: centre (50, c) with sqrt(22^2 + c^2) = 8 + r and c + r = 30, so
  // c = 960 / 76.
  const double exact = 30 - 960.0 / 76;
  double r = get_max_radius(east_west());
  EXPECT_GT(r, exact - 0.001);
  EXPECT_LT(r, exact + 1e-5);
  EXPECT_TRUE(is_radius_safe(east_west(), r));
  EXPECT_FALSE(is_radius_safe(east_west(), exact + 1e-4));
  EXPECT_EQ(min_search_radius, 5.0);
}

TEST_F(FreeRadius, InvalidConfigurationsFit) {
  struct Case {
    const char* name;
    CircConf conf;
  };
  const Case cases[] = {
      // The crossing circles of this pair do not meet at all (one inclusion
      // inside the other), and the concentric pair has no direction.
      {"nested inclusions", pipe({{50, 50, 10}, {52, 50, 3}})},
      {"concentric inclusions", pipe({{50, 50, 10}, {50, 50, 5}})},
      {"overlapping inclusions", pipe({{40, 50, 6}, {48, 50, 6}})},
      {"inclusion out of the bore", pipe({{40, 50, 5}, {50, 85, 5}})},
      {"wall out of the picture",
       [] {
         CircConf c = pipe({{40, 50, 5}, {60, 50, 5}});
         c.data[0] = {50, 50, 50};
         return c;
       }()},
  };
  for (const Case& c : cases) {
    ASSERT_NE(cond_check(c.conf), 1) << c.name;
    for (double x : {0.5, 2.0, 5.0, 10.0}) EXPECT_FALSE(is_radius_safe(c.conf, x)) << c.name;
    EXPECT_EQ(get_max_radius(c.conf), 0) << c.name;
    EXPECT_EQ(min_search_radius, 5.0) << c.name;
  }
}

// On random valid configurations every accepted position is a touching one:
// the trial circle touches the bore from inside or one or two inclusions from
// outside, overlaps nothing beyond the tolerance and keeps its radius.
TEST_F(FreeRadius, AcceptedPositionsTouchAndFit) {
  std::mt19937 rng(1222);
  std::uniform_real_distribution<double> pos(22, 78), rad(5, 11), want(1, 16);
  int found = 0, lost = 0;
  for (int i = 0; i < 1500; ++i) {
    CircConf c = pipe({});
    int target = 2 + static_cast<int>(rng() % 5);
    for (int tries = 0; tries < 300 && c.nr_objects < 2 + target; ++tries) {
      c.data.push_back({pos(rng), pos(rng), rad(rng)});
      c.nr_objects++;
      if (cond_check(c) != 1) {
        c.data.pop_back();
        c.nr_objects--;
      }
    }
    if (c.nr_objects < 4) continue;
    double x = want(rng);
    Circle t{};
    if (!is_radius_safe(c, x, &t)) {
      ++lost;
      continue;
    }
    ++found;
    EXPECT_EQ(min_search_radius, 5.0);
    EXPECT_NEAR(t.r, x, 1e-6) << "case " << i;
    const Circle& bore = c.data[1];
    double wall_gap = bore.r - (dist(t, bore) + t.r);
    EXPECT_GE(wall_gap, -1e-6) << "case " << i;
    bool touches = std::abs(wall_gap) < 1e-6;
    for (int k = 2; k < c.nr_objects; ++k) {
      double gap = dist(t, c.data[k]) - (t.r + c.data[k].r);
      EXPECT_GE(gap, -1e-6) << "case " << i << " inclusion " << k;
      touches = touches || std::abs(gap) < 1e-6;
    }
    EXPECT_TRUE(touches) << "case " << i;
  }
  EXPECT_GT(found, 200);
  EXPECT_GT(lost, 50);
}

// A random pipe of seed `seed`: wall and bore off centre, one to six
// inclusions, all of them valid for two seeds of three and placed anywhere
// for the third (overlaps, inclusions out of the bore), now and then a NaN.
CircConf random_pipe(unsigned seed, std::mt19937& rng) {
  std::uniform_real_distribution<double> unit(0, 1);
  CircConf c = pipe({});
  c.data[0] = {50 + 8 * unit(rng), 50 + 8 * unit(rng), 36 + 10 * unit(rng)};
  c.data[1] = {c.data[0].x + 3 * unit(rng), c.data[0].y + 3 * unit(rng), 20 + 12 * unit(rng)};
  const int inclusions = 1 + static_cast<int>(rng() % 6);
  const bool only_valid = seed % 3 != 0;
  for (int tries = 0; tries < 200 && c.nr_objects < 2 + inclusions; ++tries) {
    c.data.push_back({25 + 50 * unit(rng), 25 + 50 * unit(rng), 2 + 10 * unit(rng)});
    c.nr_objects++;
    if (only_valid && cond_check(c) != 1) {
      c.data.pop_back();
      c.nr_objects--;
    }
  }
  if (seed % 97 == 0 && c.nr_objects > 2) c.data[2 + rng() % (c.nr_objects - 2)].x = std::nan("");
  return c;
}

// The incremental form against the whole one, the oracle: the same answer
// and the same accepted circle, bit for bit, on random configurations valid
// and not (overlaps, inclusions out of the bore, a wall out of the picture,
// radii below min_search_radius, a NaN), with trial radii from tiny to
// larger than the bore.
TEST_F(FreeRadius, IncrementalCheckGivesTheWholeChecksAnswers) {
  int accepted_cases = 0, refused_cases = 0;
  for (unsigned seed = 1; seed <= 3000; ++seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    const CircConf c = random_pipe(seed, rng);
    for (int k = 0; k < 4; ++k) {
      const double x = k == 3 ? 40 * unit(rng) : 0.01 + 12 * unit(rng);
      Circle fast{-1, -1, -1}, whole{-1, -1, -1};
      const bool fast_fits = is_radius_safe(c, x, &fast, RadiusCheck::kIncremental);
      const double radius_after_fast = min_search_radius;
      const bool whole_fits = is_radius_safe(c, x, &whole, RadiusCheck::kWhole);
      ASSERT_EQ(fast_fits, whole_fits) << "seed " << seed << " x " << x;
      ASSERT_EQ(std::memcmp(&fast, &whole, sizeof fast), 0)
          << "seed " << seed << " x " << x << ": (" << fast.x << ", " << fast.y << ", " << fast.r
          << ") against (" << whole.x << ", " << whole.y << ", " << whole.r << ")";
      ASSERT_EQ(radius_after_fast, 5.0) << "seed " << seed;
      (fast_fits ? accepted_cases : refused_cases)++;
    }
  }
  // Both answers are common, so both paths of the search were compared.
  EXPECT_GT(accepted_cases, 2000);
  EXPECT_GT(refused_cases, 2000);
}

// get_max_radius, which keeps what cond_check said about the configuration
// from one bisection step to the next, against the bisection written out
// over the whole check: the same radius, bit for bit. Among the cases are
// pipes whose bore is too small for min_search_radius, so that the lowered
// value decides.
TEST_F(FreeRadius, LargestRadiusIsThePlainBisections) {
  int positive = 0;
  for (unsigned seed = 1; seed <= 1500; ++seed) {
    std::mt19937 rng(seed);
    CircConf c = random_pipe(seed, rng);
    if (c.nr_objects < 4) continue;
    if (seed % 5 == 0) c.data[1].r = 4 + 3 * std::uniform_real_distribution<double>(0, 1)(rng);
    double lo = 0;
    double hi = c.data[1].r;
    while (hi - lo >= 0.001) {
      const double mid = (lo + hi) / 2;
      (is_radius_safe(c, mid, nullptr, RadiusCheck::kWhole) ? lo : hi) = mid;
    }
    const double got = get_max_radius(c);
    ASSERT_EQ(std::memcmp(&got, &lo, sizeof got), 0)
        << "seed " << seed << ": " << got << " against " << lo;
    ASSERT_EQ(min_search_radius, 5.0) << "seed " << seed;
    if (lo > 0) ++positive;
  }
  EXPECT_GT(positive, 300);
}

}  // namespace
