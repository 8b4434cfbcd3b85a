#include "recon3d/simplify.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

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
    std::vector<Conf> pop{confOf(c.before)};
    ASSERT_EQ(simplify(pop.data(), 1), 1) << c.what;
    EXPECT_EQ(flat(pop[0].data), flat(c.after)) << c.what;
    EXPECT_EQ(pop[0].nrObjects, static_cast<int>(pop[0].data.size())) << c.what;
  }
}

TEST(Simplify, EveryConfigurationOfThePopulation) {
  const Rudavi big{10, 10, 10, 8};
  const Rudavi small{11, 10, 10, 4};
  std::vector<Conf> pop{confOf({big, small}), confOf({small}), confOf({small, big, small})};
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

// Squared distances of 32-bit centres reach 3 (2^32 - 1)^2, beyond 64 bits:
// the reference sums them in 128 bits, rounds the exact sum to double once,
// and takes the test as written.
__extension__ typedef unsigned __int128 Wide;

bool containsExactly(const Rudavi& o, const Rudavi& i) {
  const auto square = [](std::int32_t a, std::int32_t b) {
    const Wide d = static_cast<Wide>(a > b ? std::int64_t{a} - b : std::int64_t{b} - a);
    return d * d;
  };
  const Wide squares = square(o.x, i.x) + square(o.y, i.y) + square(o.z, i.z);
  const double d = std::sqrt(static_cast<double>(squares));
  return o.r >= i.r && o.r >= i.r + d;
}

std::string text(const Rudavi& s) {
  return std::to_string(s.x) + " " + std::to_string(s.y) + " " + std::to_string(s.z) + " " +
         std::to_string(s.r);
}

// Centres and radii anywhere in 32 bits: the squares pass 2^63 and their sum
// 2^64, and with m up to 2^32 - 1 spheres that far apart can still nest.
TEST(SphereContains, WholeRangeAgreesWithTheExactSum) {
  constexpr std::int32_t lo = INT32_MIN, hi = INT32_MAX;
  const struct {
    Rudavi outer, inner;
    bool contains;
  } table[] = {
      {{lo, 0, 0, hi}, {hi, 0, 0, lo}, true},         // d = 2^32 - 1 = m: touching from inside
      {{lo, 0, 0, hi}, {hi, 1, 0, lo}, true},         // 1 more in the sum is lost in its rounding
      {{lo, 0, 0, hi}, {hi, 1 << 17, 0, lo}, false},  // d = 2^32 + 1: it reaches out
      {{lo, lo, 0, hi}, {hi, hi, 0, lo}, false},      // squares sum past 2^64
      {{lo, lo, lo, hi}, {hi, hi, hi, lo}, false},     {{0, 0, 0, hi}, {0, 0, 0, lo}, true},
      {{hi, hi, hi, hi}, {hi, hi, hi, hi}, true},      {{lo, lo, lo, lo}, {lo, lo, lo, lo}, true},
      {{lo, lo, lo, lo}, {lo + 1, lo, lo, lo}, false},
  };
  for (const auto& c : table) {
    EXPECT_EQ(sphereContains(c.outer, c.inner), c.contains)
        << text(c.outer) << " / " << text(c.inner);
    EXPECT_EQ(containsExactly(c.outer, c.inner), c.contains)
        << text(c.outer) << " / " << text(c.inner);
  }
  std::mt19937 rng(3);
  auto any = [&] { return static_cast<std::int32_t>(rng()); };
  int inside = 0;
  for (int k = 0; k < 200000; ++k) {
    Rudavi outer{any(), any(), any(), any()};
    Rudavi inner{any(), any(), any(), any()};
    if (k % 2 == 0) {
      // Far apart along x with radii at the ends of the range, so that the
      // pair nests or nearly does.
      outer.r = hi - static_cast<std::int32_t>(rng() % 1024);
      inner.r = lo + static_cast<std::int32_t>(rng() % 1024);
      outer.x = lo + static_cast<std::int32_t>(rng() % 4096);
      inner.x = hi - static_cast<std::int32_t>(rng() % 4096);
      inner.y /= 2;
      inner.z /= 2;
      outer.y = inner.y + static_cast<std::int32_t>(rng() % 65536);
      outer.z = inner.z - static_cast<std::int32_t>(rng() % 65536);
    }
    const bool got = sphereContains(outer, inner);
    ASSERT_EQ(got, containsExactly(outer, inner))
        << k << ": " << text(outer) << " / " << text(inner);
    inside += got;
  }
  EXPECT_GT(inside, 1000);
}

// The rule applied pair by pair, as the marking was first written: j is
// deletable when some k != j contains it, except that a first copy is not
// deletable for its later copies.
std::vector<std::size_t> deletableByEveryPair(const std::vector<Rudavi>& s) {
  std::vector<std::size_t> doomed;
  for (std::size_t j = 0; j < s.size(); ++j) {
    for (std::size_t k = 0; k < s.size(); ++k) {
      if (k == j || !sphereContains(s[k], s[j]) || (k > j && s[k] == s[j])) continue;
      doomed.push_back(j);
      break;
    }
  }
  return doomed;
}

// Box ends (centre +- radius) of 2^31 and more no longer fit 32 bits: the
// marking must take such configurations in 64 bits.
TEST(MarkDeletable, BoxEndsAtTheLimitOf32Bits) {
  constexpr std::int32_t e = 1 << 30;
  const struct {
    const char* what;
    std::vector<Rudavi> spheres;
    std::vector<std::size_t> doomed;
  } table[] = {
      {"largest ends in 32 bits: 2^31 - 2", {{e - 1, 0, 0, e - 1}, {e - 2, 0, 0, e - 2}}, {1}},
      {"x + r = 2^31", {{e, 0, 0, e}, {e - 1, 0, 0, e - 1}}, {1}},
      {"x - r = 2^31 (negative radius)", {{0, 0, 0, 5}, {e, 0, 0, -e}}, {1}},
      {"x - r = -2^31 - 2", {{-e - 1, 0, 0, e + 1}, {-e, 0, 0, e}, {-e + 6, 7, 7, 1}}, {1, 2}},
  };
  std::vector<std::size_t> doomed;
  for (const auto& c : table) {
    ASSERT_EQ(deletableByEveryPair(c.spheres), c.doomed) << c.what;
    Conf conf;
    conf.nrObjects = static_cast<int>(c.spheres.size());
    conf.data = c.spheres;
    ASSERT_TRUE(markDeletable(conf, doomed));
    EXPECT_EQ(doomed, c.doomed) << c.what;
  }
}

// Seeded random configurations of every kind the marking must take: sizes 0
// to 600; centres spread over the cube and beyond it, or clustered so that
// many pairs lie at the edge of containment (one axis distance m or m + 1,
// the same centre); radii negative and zero too; exact copies; radii so
// far apart that they are sorted by comparison instead of counting; and
// coordinates out to the ends of 32 bits, where box ends need 64 bits.
struct RandomConfiguration {
  const char* kind;
  std::vector<Rudavi> spheres;
};

RandomConfiguration randomConfiguration(unsigned seed) {
  std::mt19937 rng(seed);
  auto uni = [&](std::int64_t lo, std::int64_t hi) {
    return static_cast<std::int32_t>(std::uniform_int_distribution<std::int64_t>(lo, hi)(rng));
  };
  static const char* const kinds[] = {"spread",          "clustered",   "nested edges", "copies",
                                      "radii far apart", "32-bit ends", "near 2^30"};
  const int kind = static_cast<int>(seed % 7);
  const int n = seed % 5 == 0 ? uni(0, 4) : uni(0, 600);
  RandomConfiguration c{kinds[kind], {}};
  std::vector<Rudavi>& s = c.spheres;
  const std::int64_t big = kind == 5 ? INT32_MAX : (std::int64_t{1} << 30) + 2;
  for (int k = 0; k < n; ++k) {
    const bool derived = k > 0 && uni(0, 2) > 0;
    const Rudavi from = derived ? s[static_cast<std::size_t>(uni(0, k - 1))] : Rudavi{};
    switch (kind) {
      case 0:
        s.push_back({uni(-30, 80), uni(-30, 80), uni(-30, 80), uni(-3, 30)});
        break;
      case 1: {
        const std::int32_t c0 = static_cast<std::int32_t>(seed % 3) * 20;
        s.push_back({c0 + uni(-3, 3), c0 + uni(-3, 3), uni(-3, 3), uni(0, 8)});
        break;
      }
      case 2: {
        if (!derived) {
          s.push_back({uni(0, 49), uni(0, 49), uni(0, 49), uni(5, 25)});
          break;
        }
        // m = r - r' apart along one axis (touching from inside), m + 1
        // (just out), or along a diagonal.
        const std::int32_t m = uni(0, 6);
        Rudavi t{from.x, from.y, from.z, from.r - m};
        const std::int32_t step = m + uni(-1, 1);
        switch (uni(0, 3)) {
          case 0:
            t.x += step;
            break;
          case 1:
            t.y -= step;
            break;
          case 2:
            t.z += step;
            break;
          default:
            t.x += step / 2, t.y += step / 2, t.z -= step / 2;
        }
        s.push_back(t);
        break;
      }
      case 3:
        s.push_back(derived && uni(0, 1) ? from
                                         : Rudavi{uni(0, 9), uni(0, 9), uni(0, 9), uni(1, 4)});
        break;
      case 4:
        s.push_back({uni(-1000000, 1000000), uni(-1000000, 1000000), uni(-1000000, 1000000),
                     uni(-1000000, 1000000)});
        break;
      default: {
        // Around the ends of the range, with radii of the same size, so that
        // far spheres nest and the box ends overflow 32 bits.
        auto end = [&] { return uni(0, 1) ? uni(big - 50, big) : uni(-big - 1, -big + 50); };
        if (derived && uni(0, 1)) {
          // Moved and shrunk a little, staying within 32 bits.
          auto by = [&](std::int32_t v, int lo, int hi) {
            return static_cast<std::int32_t>(
                std::clamp<std::int64_t>(std::int64_t{v} + uni(lo, hi), INT32_MIN, INT32_MAX));
          };
          s.push_back({from.x, by(from.y, -5, 5), from.z, by(from.r, -8, 0)});
        } else {
          s.push_back({end(), end(), end(), uni(0, 3) ? end() : uni(-5, 40)});
        }
      }
    }
  }
  return c;
}

TEST(MarkDeletable, SameListAsEveryPairOnRandomConfigurations) {
  std::vector<std::size_t> doomed{7, 7, 7};  // left over from elsewhere: emptied
  std::size_t marked = 0, kept = 0;
  for (unsigned seed = 0; seed < 3000; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    const RandomConfiguration c = randomConfiguration(seed);
    Conf conf;
    conf.nrObjects = static_cast<int>(c.spheres.size());
    conf.data = c.spheres;
    const std::vector<std::size_t> expected = deletableByEveryPair(c.spheres);
    ASSERT_TRUE(markDeletable(conf, doomed));
    ASSERT_EQ(doomed, expected) << "seed " << seed << " (" << c.kind << ", " << c.spheres.size()
                                << " spheres)";
    ASSERT_TRUE(markDeletablePairwise(conf, doomed));
    ASSERT_EQ(doomed, expected) << "seed " << seed << " pairwise";
    marked += expected.size();
    kept += c.spheres.size() - expected.size();
  }
  // Both outcomes are common, so either kind of mistake would show.
  EXPECT_GT(marked, 50000u);
  EXPECT_GT(kept, 50000u);
}

// A population simplified on the scoring threads (the marking, the new
// arrays and their placing shared out among them) ends as one simplified on
// the calling thread, and each configuration as the rule taken pair by pair
// leaves it.
TEST(Simplify, OnTheScoringThreadsAsOnTheCallingThread) {
  std::vector<Conf> start;
  for (unsigned seed = 0; seed < 400; ++seed)
    start.push_back(confOf(randomConfiguration(seed).spheres));
  const int popSize = static_cast<int>(start.size());
  std::vector<Conf> serial = start, threaded = start;
  ASSERT_EQ(simplify(serial.data(), popSize), 1);
  const int sidePicSize = picSize;
  picSize = 20;  // the side of the pool's scratch cubes
  {
    SphereRunContext run;
    run.scoringThreads = 4;
    ASSERT_EQ(simplify(run, threaded.data(), popSize), 1);
    EXPECT_EQ(run.pool.threads(), 4);
  }
  picSize = sidePicSize;
  std::size_t changed = 0;
  for (std::size_t c = 0; c < start.size(); ++c) {
    const std::vector<Rudavi>& before = start[c].data;
    const std::vector<std::size_t> doomed = deletableByEveryPair(before);
    std::vector<Rudavi> expected;
    for (std::size_t j = 0; j < before.size(); ++j) {
      const bool gone = std::find(doomed.begin(), doomed.end(), j) != doomed.end();
      if (!gone || doomed.size() == before.size()) expected.push_back(before[j]);
    }
    changed += expected.size() != before.size();
    ASSERT_EQ(flat(serial[c].data), flat(expected)) << "configuration " << c;
    ASSERT_EQ(flat(threaded[c].data), flat(expected)) << "configuration " << c;
    EXPECT_EQ(threaded[c].nrObjects, static_cast<int>(expected.size()));
  }
  EXPECT_GT(changed, start.size() / 2);
}

}  // namespace
