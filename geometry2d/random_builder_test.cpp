#include "geometry2d/random_builder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>

#include "geometry2d/picture_settings.h"
#include "geometry2d/radius_feasibility.h"
#include "geometry2d/validity.h"
#include "support/random.h"

namespace {

class Builder : public ::testing::Test {
 protected:
  void SetUp() override {
    pic_size = 100;
    min_search_radius = 5.0;
  }
  void TearDown() override { SetUp(); }
};

double draw() { return static_cast<double>(stdgen::rand()) / 32767; }

// The generator state after `draws` more draws from `state`.
std::uint32_t state_after(std::uint32_t state, int draws) {
  std::uint32_t saved = stdgen::state();
  stdgen::set_state(state);
  for (int i = 0; i < draws; ++i) stdgen::rand();
  std::uint32_t result = stdgen::state();
  stdgen::set_state(saved);
  return result;
}

// The distance as the builders compute it; the growth draws depend on its bits.
double dist(const Circle& a, const Circle& b) {
  double dx = a.x - b.x;
  double dy = a.y - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

CircConf pipe(Circle wall, Circle bore) {
  CircConf c;
  c.data = {wall, bore};
  c.nr_objects = 2;
  return c;
}

TEST_F(Builder, CylinderDrawsTwoRadii) {
  for (unsigned seed = 0; seed < 500; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    stdgen::srand(seed);
    double u1 = draw();
    double u2 = draw();
    const std::uint32_t after = stdgen::state();

    stdgen::srand(seed);
    CircConf c;  // no room yet: the builder makes it
    c.nr_objects = 7;
    add_cylinder(c);
    ASSERT_EQ(stdgen::state(), after) << seed;
    ASSERT_EQ(c.nr_objects, 2);
    ASSERT_GE(c.data.size(), 2u);
    const Circle& wall = c.data[0];
    const Circle& bore = c.data[1];
    EXPECT_EQ(wall.x, 50.0);
    EXPECT_EQ(wall.y, 50.0);
    EXPECT_EQ(bore.x, 50.0);
    EXPECT_EQ(bore.y, 50.0);
    EXPECT_EQ(wall.r, 50 - u1 * 10) << seed;
    EXPECT_EQ(bore.r, (wall.r - 2) - u2 * 10) << seed;
    EXPECT_GE(wall.r, 40);
    EXPECT_LE(wall.r, 50);
    EXPECT_GE(bore.r, wall.r - 12);
    EXPECT_LE(bore.r, wall.r - 2);
  }
}

TEST_F(Builder, CylinderCentreOfAnOddPicture) {
  pic_size = 101;
  CircConf c;
  add_cylinder(c);
  EXPECT_EQ(c.data[0].x, 50.5);
  EXPECT_EQ(c.data[1].y, 50.5);
  EXPECT_LE(c.data[0].r, 50.5);
  EXPECT_GE(c.data[0].r, 40.5);
}

TEST_F(Builder, RefusedCountsChangeNothing) {
  for (int count : {0, -1, INT_MIN}) {
    for (auto build : {add_circle, add_circle_fast}) {
      CircConf c = pipe({50, 50, 45}, {50, 50, 38});
      stdgen::srand(3);
      EXPECT_EQ(build(c, count, 5), -2) << count;
      EXPECT_EQ(c.nr_objects, 2);
      EXPECT_EQ(c.data.size(), 2u);
      EXPECT_EQ(stdgen::state(), state_after(3, 0)) << "no draw";
    }
  }
  // A count no configuration can hold is refused before anything is made.
  CircConf c = pipe({50, 50, 45}, {50, 50, 38});
  EXPECT_EQ(add_circle(c, INT_MAX, 5), -1);
  EXPECT_EQ(c.nr_objects, 2);
  EXPECT_EQ(c.data.size(), 2u);
}

TEST_F(Builder, MinimumRadiusAgainstTheLargestFreeRadius) {
  struct Case {
    int (*build)(CircConf&, int, double);
    int attempts;
  };
  for (Case b : {Case{add_circle, 1000}, Case{add_circle_fast, 100}}) {
    // Above the bore radius + 1e-6: refused before any draw.
    CircConf c = pipe({50, 50, 45}, {50, 50, 38});
    stdgen::srand(11);
    EXPECT_EQ(b.build(c, 1, 38 + 2e-6), -1);
    EXPECT_EQ(c.nr_objects, 2);
    EXPECT_EQ(stdgen::state(), state_after(11, 0));

    // Within 1e-6 of it: not refused, but no drawn centre is close enough to
    // the bore centre, so every attempt (two draws each) is used up; the
    // entry stays counted with radius x.
    c = pipe({50, 50, 45}, {50, 50, 38});
    stdgen::srand(11);
    EXPECT_EQ(b.build(c, 2, 38 + 0.5e-6), -1);
    EXPECT_EQ(c.nr_objects, 3);
    EXPECT_EQ(c.data[2].r, 38 + 0.5e-6);
    EXPECT_EQ(stdgen::state(), state_after(11, 2 * b.attempts));
  }
}

// The attempt (1, 2, ...) at which the first placement of an inclusion of
// radius x into the bore of `start` succeeds after srand(seed), or 0 when none
// of the first `limit` does.
int first_fit(const CircConf& start, double x, unsigned seed, int limit) {
  const Circle& bore = start.data[1];
  CircConf c = start;
  c.data.push_back({0, 0, x});
  c.nr_objects = 3;
  stdgen::srand(seed);
  for (int a = 1; a <= limit; ++a) {
    double u = draw();
    double cx = (2 * bore.r) * u + (bore.x - bore.r);
    u = draw();
    double cy = (2 * bore.r) * u + (bore.y - bore.r);
    if (cond_check_fast(c, 2, cx, cy, x) == 1) return a;
  }
  return 0;
}

TEST_F(Builder, TheLastAttemptStillCounts) {
  // Only centres within about 1 of the bore centre take a radius of 29: about
  // one attempt in 1150 fits.
  const CircConf start = pipe({50, 50, 45}, {50, 50, 30});
  struct Case {
    int (*build)(CircConf&, int, double);
    int attempts;
  };
  for (Case b : {Case{add_circle, 1000}, Case{add_circle_fast, 100}}) {
    unsigned at_limit = 0, past_limit = 0;
    for (unsigned seed = 1; seed < 400000 && (!at_limit || !past_limit); ++seed) {
      int a = first_fit(start, 29, seed, b.attempts + 1);
      if (a == b.attempts && !at_limit) at_limit = seed;
      if (a == b.attempts + 1 && !past_limit) past_limit = seed;
    }
    ASSERT_NE(at_limit, 0u);
    ASSERT_NE(past_limit, 0u);
    CircConf c = start;
    stdgen::srand(at_limit);
    EXPECT_EQ(b.build(c, 1, 29), 0) << "seed " << at_limit;
    c = start;
    stdgen::srand(past_limit);
    EXPECT_EQ(b.build(c, 1, 29), -1) << "seed " << past_limit;
  }
}

// One inclusion into an empty bore: the first attempt draws x, then y; the
// growth draws the radius between x and the bore clearance.
TEST_F(Builder, DrawOrderOfPlacementAndGrowth) {
  int checked = 0;
  for (unsigned seed = 0; seed < 300; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    const CircConf start = pipe({50, 50, 45}, {50, 50, 30});
    stdgen::srand(seed);
    double ux = draw(), uy = draw(), ur = draw();
    const std::uint32_t after = stdgen::state();
    Circle expected{60 * ux + 20, 60 * uy + 20, 6};
    CircConf probe = start;
    probe.data.push_back(expected);
    probe.nr_objects = 3;
    if (cond_check(probe) != 1) continue;  // the first attempt would miss
    double v = 30 - dist(expected, start.data[1]);
    expected.r = (v - 6) * ur + 6;
    probe.data[2] = expected;
    if (cond_check(probe) != 1) continue;  // rounding would ask for a second radius

    CircConf c = start;
    stdgen::srand(seed);
    ASSERT_EQ(add_circle(c, 1, 6), 0) << seed;
    ++checked;
    EXPECT_EQ(stdgen::state(), after) << seed;
    EXPECT_EQ(c.data[2].x, expected.x) << seed;
    EXPECT_EQ(c.data[2].y, expected.y) << seed;
    EXPECT_EQ(c.data[2].r, expected.r) << seed;
  }
  EXPECT_GT(checked, 100);
}

// The clearance of new entry i: the bore wall and, when the configuration held
// inclusions at the call, every other inclusion (earlier ones with their final
// radii, later new ones with the minimum radius x).
double clearance(const CircConf& c, int n0, int i, double x) {
  double v = c.data[1].r - dist(c.data[i], c.data[1]);
  if (n0 == 2) return v;
  for (int k = 2; k < c.nr_objects; ++k) {
    if (k == i) continue;
    double rk = k > i ? x : c.data[k].r;
    v = std::min(v, dist(c.data[i], c.data[k]) - rk);
  }
  return v;
}

void expect_grown(const CircConf& c, int n0, int count, double x, unsigned seed) {
  ASSERT_EQ(c.nr_objects, n0 + count) << seed;
  ASSERT_EQ(cond_check(c), 1) << seed;
  for (int i = n0; i < n0 + count; ++i) {
    EXPECT_GE(c.data[i].r, x) << "seed " << seed << " entry " << i;
    EXPECT_LE(c.data[i].r, clearance(c, n0, i, x) + 1e-9) << "seed " << seed << " entry " << i;
  }
}

TEST_F(Builder, BuiltConfigurationsAreValidAndWithinTheirClearance) {
  int built = 0, failed = 0, extended = 0;
  for (unsigned seed = 0; seed < 400; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    stdgen::srand(seed);
    CircConf c;
    add_cylinder(c);
    const int count = 1 + static_cast<int>(seed % 6);
    const double x = seed % 3 == 0 ? 5.0 : 6.5;
    int result = add_circle(c, count, x);
    ASSERT_TRUE(result == 0 || result == -1) << seed;
    if (result != 0) {
      ++failed;
      EXPECT_GT(c.nr_objects, 2) << seed;
      EXPECT_LE(c.nr_objects, 2 + count) << seed;
      continue;
    }
    ++built;
    expect_grown(c, 2, count, x, seed);

    // Inserting into a configuration that already holds inclusions.
    const CircConf before = c;
    const int more = 1 + static_cast<int>(seed % 2);
    result = add_circle_fast(c, more, 5.0);
    ASSERT_TRUE(result == 0 || result == -1) << seed;
    for (int k = 0; k < before.nr_objects; ++k) {
      EXPECT_EQ(c.data[k].x, before.data[k].x);
      EXPECT_EQ(c.data[k].y, before.data[k].y);
      EXPECT_EQ(c.data[k].r, before.data[k].r);
    }
    if (result == 0) {
      ++extended;
      expect_grown(c, before.nr_objects, more, 5.0, seed);
    }
  }
  // Both outcomes occur, and most small requests succeed.
  EXPECT_GT(built, 250);
  EXPECT_GT(failed, 0);
  EXPECT_GT(extended, 100);
}

TEST_F(Builder, SameSeedSameConfiguration) {
  CircConf a, b;
  stdgen::srand(77);
  add_cylinder(a);
  ASSERT_EQ(add_circle(a, 4, 5), 0);
  std::uint32_t after = stdgen::state();
  stdgen::srand(77);
  add_cylinder(b);
  ASSERT_EQ(add_circle(b, 4, 5), 0);
  EXPECT_EQ(stdgen::state(), after);
  ASSERT_EQ(a.nr_objects, b.nr_objects);
  for (int k = 0; k < a.nr_objects; ++k) {
    EXPECT_EQ(a.data[k].x, b.data[k].x);
    EXPECT_EQ(a.data[k].y, b.data[k].y);
    EXPECT_EQ(a.data[k].r, b.data[k].r);
  }
}

// Configurations that no radius can make valid end with -1 instead of
// drawing radii for ever.
TEST_F(Builder, HopelessGrowthEnds) {
  // A wall reaching the picture's edge. Two inclusions are placed (the
  // largest free radius of the bore alone, and beside one inclusion, does not
  // look at validity); the growth of the first cannot succeed.
  for (auto build : {add_circle, add_circle_fast}) {
    CircConf c = pipe({50, 50, 50}, {50, 50, 40});
    stdgen::srand(5);
    EXPECT_EQ(build(c, 2, 5), -1);
    EXPECT_EQ(c.nr_objects, 4);
    EXPECT_EQ(c.data[2].r, 5);
    EXPECT_EQ(c.data[3].r, 5);
  }

  // add_cylinder gives such a wall when its first draw is exactly 0.
  std::uint32_t s = 0;
  for (;; ++s) {
    stdgen::set_state(s);
    if (stdgen::rand() == 0) break;
  }
  stdgen::set_state(s);
  CircConf c;
  add_cylinder(c);
  ASSERT_EQ(c.data[0].r, 50);
  EXPECT_EQ(add_circle(c, 2, 5), -1);

  // An old inclusion out of the bore: placement of the new one succeeds,
  // growth cannot.
  c = pipe({50, 50, 45}, {50, 50, 38});
  c.data.push_back({50, 90, 5});
  c.nr_objects = 3;
  stdgen::srand(9);
  EXPECT_EQ(add_circle_fast(c, 1, 5), -1);
  EXPECT_EQ(c.nr_objects, 4);
}

}  // namespace
