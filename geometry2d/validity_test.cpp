#include "geometry2d/validity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <random>

#include "geometry2d/picture_settings.h"

namespace {

// Keeps the process-wide picture values at their defaults around each test
// and lets a test change them for itself.
class GeometryGlobals : public ::testing::Test {
 protected:
  void SetUp() override {
    pic_size = 100;
    min_search_radius = 5.0;
  }
  void TearDown() override { SetUp(); }
};

CircConf make(std::initializer_list<Circle> entries) {
  CircConf c;
  c.data.assign(entries);
  c.nr_objects = static_cast<int>(c.data.size());
  return c;
}

// Wall (50, 50, 45) and bore (50, 50, 38) with the given inclusions.
CircConf pipe(std::initializer_list<Circle> inclusions) {
  CircConf c = make({{50, 50, 45}, {50, 50, 38}});
  c.data.insert(c.data.end(), inclusions);
  c.nr_objects = static_cast<int>(c.data.size());
  return c;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct CheckCase {
  const char* name;
  CircConf conf;
  double min_radius;
  int expected;
};

using CondCheck = GeometryGlobals;

TEST_F(CondCheck, Table) {
  const CheckCase cases[] = {
      {"bare pipe", pipe({}), 5, 1},
      {"pipe with inclusions", pipe({{40, 50, 5}, {60, 50, 5}}), 5, 1},
      // Rule 1: the lower edges may be touched, pic_size may not be reached.
      {"wall touches x = 0", make({{45, 50, 45}, {45, 50, 38}}), 5, 1},
      {"wall touches y = 0", make({{50, 45, 45}, {50, 45, 38}}), 5, 1},
      {"wall 1e-9 past x = 0", make({{45 - 1e-9, 50, 45}, {45, 50, 38}}), 5, -1},
      {"wall reaches x = pic_size", make({{55, 50, 45}, {55, 50, 38}}), 5, -1},
      {"wall reaches y = pic_size", make({{50, 55, 45}, {50, 55, 38}}), 5, -1},
      {"wall just short of pic_size", make({{54.999999, 50, 45}, {55, 50, 38}}), 5, 1},
      // Rule 2: strictly inside, no tolerance.
      {"bore touches wall", make({{50, 50, 45}, {53, 50, 42}}), 5, -1},
      {"bore just inside wall", make({{50, 50, 45}, {52.9, 50, 42}}), 5, 1},
      {"bore larger than wall", make({{50, 50, 30}, {50, 50, 31}}), 5, -1},
      // Rule 3, for every entry, eps = 1e-6.
      {"inclusion 0.5e-6 below minimum", pipe({{40, 50, 5 - 0.5e-6}}), 5, 1},
      {"inclusion 2e-6 below minimum", pipe({{40, 50, 5 - 2e-6}}), 5, -2},
      {"bore 2e-6 below minimum", pipe({}), 38 + 2e-6, -2},
      {"bore 0.5e-6 below minimum", pipe({}), 38 + 0.5e-6, 1},
      {"wall and bore below minimum", pipe({}), 45 + 2e-6, -2},
      {"last inclusion too small", pipe({{40, 50, 5}, {60, 50, 5}, {50, 70, 4}}), 5, -2},
      // Rule 4: touching and overlaps up to eps pass.
      {"inclusions touch", pipe({{40, 50, 5}, {50, 50, 5}}), 5, 1},
      {"overlap 0.5e-6", pipe({{40, 50, 5}, {50, 50, 5 + 0.5e-6}}), 5, 1},
      {"overlap 2e-6, centres apart", pipe({{40, 50, 5}, {50, 50, 5 + 2e-6}}), 5, -4},
      {"concentric inclusions", pipe({{50, 50, 6}, {50, 50, 5}}), 5, -3},
      {"centre inside larger", pipe({{45, 50, 6}, {50, 50, 6}}), 5, -3},
      {"centre on larger circle", pipe({{44, 50, 6}, {50, 50, 5}}), 5, -3},
      {"centre just beyond larger", pipe({{44, 50, 6}, {50.5, 50, 5}}), 5, -4},
      {"larger one second", pipe({{50, 50, 5}, {44, 50, 6}}), 5, -3},
      {"overlap in a later pair", pipe({{30, 50, 5}, {50, 50, 5}, {58, 50, 5}}), 5, -4},
      // First overlapping pair in order decides: (2,3) gives -4 before (2,4) -3.
      {"first pair decides", pipe({{40, 50, 5}, {49, 50, 5}, {41, 50, 5}}), 5, -4},
      // Rule 5: touching the bore from inside passes, eps to spare.
      {"inclusion touches bore", pipe({{80, 50, 8}}), 5, 1},
      {"beyond bore by 0.5e-6", pipe({{80, 50, 8 + 0.5e-6}}), 5, 1},
      {"beyond bore by 2e-6, centre inside", pipe({{80, 50, 8 + 2e-6}}), 5, -6},
      {"centre on bore circle", pipe({{88, 50, 5}}), 5, -5},
      {"centre outside bore", pipe({{50, 95, 5}}), 5, -5},
      {"centre just inside bore", pipe({{87.9, 50, 5}}), 5, -6},
      // Rule order.
      {"small radius before overlap", pipe({{40, 50, 4}, {42, 50, 6}}), 5, -2},
      {"overlap before leaving the bore", pipe({{50, 50, 6}, {50, 50, 5}, {88, 50, 5}}), 5, -3},
      {"wall before everything", make({{55, 50, 45}, {55, 50, 38}, {55, 50, 1}}), 5, -1},
      {"bore before radii", make({{50, 50, 45}, {53, 50, 42}, {50, 50, 1}}), 5, -1},
      // A value that is not a number never passes.
      {"NaN wall", make({{kNaN, 50, 45}, {50, 50, 38}}), 5, -1},
      {"NaN bore radius", make({{50, 50, 45}, {50, 50, kNaN}}), 5, -1},
      {"NaN inclusion radius", pipe({{40, 50, kNaN}}), 5, -2},
      {"NaN inclusion centre", pipe({{kNaN, 50, 5}}), 5, -6},
      {"NaN against a neighbour", pipe({{40, 50, 5}, {kNaN, 50, 5}}), 5, -4},
  };
  for (const CheckCase& c : cases) {
    min_search_radius = c.min_radius;
    EXPECT_EQ(cond_check(c.conf), c.expected) << c.name;
  }
}

TEST_F(CondCheck, PictureSizeBoundsTheWall) {
  pic_size = 91;
  EXPECT_EQ(cond_check(make({{45, 45, 45}, {45, 45, 38}})), 1);
  pic_size = 90;
  EXPECT_EQ(cond_check(make({{45, 45, 45}, {45, 45, 38}})), -1);
}

TEST_F(CondCheck, EntriesBeyondCountAreNotRead) {
  CircConf c = pipe({{40, 50, 5}, {40, 50, 5}});
  c.nr_objects = 3;  // the duplicate at entry 3 is spare room
  EXPECT_EQ(cond_check(c), 1);
}

struct FastCase {
  const char* name;
  CircConf conf;
  int index;
  Circle candidate;
  int expected;
};

using CondCheckFast = GeometryGlobals;

TEST_F(CondCheckFast, Table) {
  // Entry 2 holds garbage that the candidate replaces: it must not be read.
  const CircConf four = pipe({{50, 50, 1}, {30, 50, 5}, {50, 30, 5}, {70, 50, 5}});
  const FastCase cases[] = {
      // Wall role: only the picture, not the minimum radius nor the inclusions.
      {"wall in picture", four, 0, {50, 50, 45}, 1},
      {"wall tiny radius", four, 0, {50, 50, 3}, 1},
      {"wall touches x = 0", four, 0, {45, 50, 45}, 1},
      {"wall reaches pic_size", four, 0, {55, 50, 45}, -1},
      {"wall past y = 0", four, 0, {50, 44, 45}, -1},
      {"wall reaches y = pic_size", four, 0, {50, 56, 45}, -1},
      // Bore role: only strictly inside the stored wall.
      {"bore tiny radius", four, 1, {50, 50, 3}, 1},
      {"bore cutting inclusions", four, 1, {50, 50, 10}, 1},
      {"bore touches wall", four, 1, {53, 50, 42}, -1},
      {"bore just inside wall", four, 1, {52.9, 50, 42}, 1},
      // Inclusion role, replacing entry 2.
      {"free spot", four, 2, {50, 70, 5}, 1},
      {"radius 0.5e-6 short", four, 2, {50, 70, 5 - 0.5e-6}, 1},
      {"radius 2e-6 short", four, 2, {50, 70, 5 - 2e-6}, -2},
      {"small radius before overlap", four, 2, {30, 50, 4}, -2},
      {"touches entry 3", four, 2, {40, 50, 5}, 1},
      {"overlaps entry 3 by 0.5e-6", four, 2, {40, 50, 5 + 0.5e-6}, 1},
      {"overlaps entry 3 by 2e-6", four, 2, {40, 50, 5 + 2e-6}, -4},
      {"overlaps the last entry only", four, 2, {62, 50, 5}, -4},
      {"concentric with entry 4", four, 2, {50, 30, 6}, -3},
      {"stored centre inside candidate", four, 2, {35, 50, 7}, -3},
      {"first overlapping inclusion decides", four, 2, {42, 38, 12}, -4},
      {"touches bore", four, 2, {50, 80, 8}, 1},
      {"beyond bore by 0.5e-6", four, 2, {50, 80, 8 + 0.5e-6}, 1},
      {"beyond bore by 2e-6", four, 2, {50, 80, 8 + 2e-6}, -6},
      {"centre on bore circle", four, 2, {50, 88, 5}, -5},
      {"overlap before the bore", four, 2, {80, 55, 10}, -4},
      // Inclusion role for a middle and for the last entry: compared with
      // every other inclusion, entry 2 (radius 1) included.
      {"entry 3 against small entry 2", four, 3, {50, 55.5, 5}, -4},
      {"entry 5 against entry 2", four, 5, {50, 54, 6}, -3},
      {"entry 5 free", four, 5, {50, 70, 5}, 1},
  };
  for (const FastCase& c : cases) {
    EXPECT_EQ(cond_check_fast(c.conf, c.index, c.candidate.x, c.candidate.y, c.candidate.r),
              c.expected)
        << c.name;
  }
}

// Valid configurations built by rejection, for comparing the two checks.
CircConf random_valid(std::mt19937& rng, int inclusions) {
  std::uniform_real_distribution<double> pos(15, 85), rad(5, 14);
  CircConf c = pipe({});
  for (int tries = 0; tries < 200 && c.nr_objects < 2 + inclusions; ++tries) {
    c.data.push_back({pos(rng), pos(rng), rad(rng)});
    c.nr_objects++;
    if (cond_check(c) != 1) {
      c.data.pop_back();
      c.nr_objects--;
    }
  }
  return c;
}

TEST_F(CondCheckFast, AgreesWithFullCheckOnChangedConfiguration) {
  std::mt19937 rng(20261222);
  std::uniform_real_distribution<double> pos(10, 90), rad(4.9, 9);
  int seen[7] = {};  // how often each code 1, -1 ... -6 of the full check came up
  for (int i = 0; i < 3000; ++i) {
    CircConf c = random_valid(rng, 1 + i % 6);
    ASSERT_EQ(cond_check(c), 1) << i;
    const int n = c.nr_objects;
    // Replace an existing inclusion, or append a new last entry.
    bool append = n == 2 || i % 3 == 0;
    int index = append ? n : 2 + static_cast<int>(rng() % (n - 2));
    Circle q{pos(rng), pos(rng), rad(rng)};
    // Near-touching candidates, where the tolerance decides.
    if (i % 4 == 1 && n > 2) {
      const Circle& o = c.data[2 + (i / 4) % (n - 2)];
      double d = std::hypot(q.x - o.x, q.y - o.y);
      if (d > 0) q.r = d - o.r + ((i / 8) % 3 - 1) * 1e-6;
    }
    CircConf changed = c;
    if (append) {
      changed.data.push_back(q);
      changed.nr_objects++;
      c = changed;  // counted in nr_objects, stored values not read
      c.data[index] = {1, 1, 1};
    } else {
      changed.data[index] = q;
    }
    int full = cond_check(changed);
    ++seen[full == 1 ? 0 : -full];
    EXPECT_EQ(cond_check_fast(c, index, q.x, q.y, q.r), full) << "case " << i;
  }
  // Every verdict an inclusion can get occurs often enough for the comparison
  // to mean something.
  for (int code : {0, 2, 3, 4, 5, 6}) EXPECT_GT(seen[code], 20) << "code " << -code;
  EXPECT_EQ(seen[1], 0);
}

}  // namespace
