#include "acquisition2d/projection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "acquisition2d/projection_walk.h"
#include "support/random.h"

namespace {

CircConf make_conf(std::vector<Circle> entries, double lac_cyl = 1, double lac_circ = 1) {
  CircConf c;
  c.nr_objects = static_cast<int>(entries.size());
  c.data = std::move(entries);
  c.lac_cyl = lac_cyl;
  c.lac_circ = lac_circ;
  return c;
}

// The detector every caller uses for a picture of side n.
struct Standard {
  double lo, hi, cx, cy, step;
};
Standard standard(int n) {
  const double c = (n - 1) / 2.0;
  return {0, static_cast<double>(n - 1), c, c, 1};
}

Projection project(const CircConf& conf, double angle, const Standard& d) {
  Projection p;
  proj(p, conf, angle, d.lo, d.hi, d.cx, d.cy, d.step);
  return p;
}

// Plain reference for step 1 and an integer lo: bin j is the position
// lo + j, and its value is the sum of the chords 2 * sqrt(r^2 - (x' - s)^2)
// that are real and positive, inclusions first, then the wall, minus the
// bore. Positions at hi or beyond stay 0.
std::vector<double> reference(const CircConf& conf, double angle, const Standard& d) {
  const double t = (-90.0 - angle) / 180.0 * 3.141592653589793;
  const auto xp = [&](const Circle& c) {
    return d.cx + std::cos(t) * (c.x - d.cx) - std::sin(t) * (c.y - d.cy);
  };
  const auto chord = [&](const Circle& c, double s, double w) {
    const double x = xp(c);
    const double dd = c.r * c.r - (x - s) * (x - s);
    return dd > 0 ? std::sqrt(dd) * 2 * w : 0.0;
  };
  const int n = static_cast<int>(d.hi - d.lo + 1);
  std::vector<double> out(static_cast<std::size_t>(n), 0.0);
  for (int j = 0; j < n; ++j) {
    const double s = d.lo + j;
    if (!(s < d.hi)) continue;
    double v = 0;
    for (int i = 2; i < conf.nr_objects; ++i) v += chord(conf.data[i], s, conf.lac_circ);
    v += chord(conf.data[0], s, conf.lac_cyl);
    v -= chord(conf.data[1], s, conf.lac_cyl);
    out[static_cast<std::size_t>(j)] = v;
  }
  return out;
}

// A random valid pipe in a picture of side n: the wall inside the picture,
// the bore strictly inside the wall, up to six inclusions inside the bore
// that do not overlap, all radii at least 1.
CircConf random_conf(std::mt19937& gen, int n) {
  std::uniform_real_distribution<double> u(0, 1);
  const double r0 = 8 + u(gen) * (n / 2.0 - 9);
  const double x0 = r0 + u(gen) * (n - 2 * r0 - 1e-3);
  const double y0 = r0 + u(gen) * (n - 2 * r0 - 1e-3);
  const double r1 = r0 * (0.5 + 0.4 * u(gen));
  const double off = (r0 - r1) * 0.9 * u(gen);
  const double a = 2 * 3.141592653589793 * u(gen);
  std::vector<Circle> e{{x0, y0, r0}, {x0 + off * std::cos(a), y0 + off * std::sin(a), r1}};
  const int want = static_cast<int>(gen() % 7);
  for (int tries = 0; tries < 200 && static_cast<int>(e.size()) < want + 2; ++tries) {
    const double r = 1 + u(gen) * (r1 / 3 - 1);
    const double ra = (r1 - r) * u(gen);
    const double b = 2 * 3.141592653589793 * u(gen);
    const Circle c{e[1].x + ra * std::cos(b), e[1].y + ra * std::sin(b), r};
    bool free = true;
    for (std::size_t k = 2; k < e.size(); ++k) {
      if (std::hypot(c.x - e[k].x, c.y - e[k].y) < c.r + e[k].r) free = false;
    }
    if (free) e.push_back(c);
  }
  return make_conf(e, 0.5 + u(gen), 0.5 + 2 * u(gen));
}

// Every form this machine can run, the portable one first.
std::vector<ProjKernel> available_kernels() {
  std::vector<ProjKernel> out;
  for (ProjKernel k : {ProjKernel::kPortable, ProjKernel::kAvx2}) {
    if (proj_kernel_available(k)) out.push_back(k);
  }
  return out;
}

// Same detector and the same bins, bit for bit (the angles may differ).
void expect_same_bits(const Projection& a, const Projection& b, const char* what) {
  ASSERT_EQ(a.nr_bins, b.nr_bins) << what;
  ASSERT_EQ(a.bins.size(), b.bins.size()) << what;
  EXPECT_EQ(a.lo, b.lo) << what;
  EXPECT_EQ(a.hi, b.hi) << what;
  for (std::size_t j = 0; j < a.bins.size(); ++j) {
    ASSERT_EQ(a.bins[j], b.bins[j]) << what << ", bin " << j;
  }
}

TEST(Proj, RecordAndBinCount) {
  const CircConf conf = make_conf({{50, 50, 40}, {50, 50, 30}});
  struct Case {
    double lo, hi, step;
    double want_lo, want_hi;
    int bins;
  } cases[] = {
      {0, 99, 1, 0, 99, 100},   {99, 0, 1, 0, 99, 100},  // swapped bounds are ordered
      {0, 99, 0.5, 0, 99, 200}, {0, 99, 2, 0, 99, 50},  {-10, 9, 1, -10, 9, 20},
      {0, 9, 3, 0, 9, 3},       {0, 10, 3, 0, 10, 3},   {5, 5, 1, 5, 5, 1},
      {0, 99, 0, 0, 99, 0},     {0, 99, -1, 0, 99, 0},  // no positive step: no bins, no hang
  };
  for (const Case& c : cases) {
    Projection p;
    p.bins.assign(7, 3.0);  // an earlier result is replaced, not added to
    proj(p, conf, 30, c.lo, c.hi, 49.5, 49.5, c.step);
    SCOPED_TRACE(testing::Message() << c.lo << " " << c.hi << " " << c.step);
    EXPECT_EQ(p.angle, 30);
    EXPECT_EQ(p.lo, c.want_lo);
    EXPECT_EQ(p.hi, c.want_hi);
    EXPECT_EQ(p.cx, 49.5);
    EXPECT_EQ(p.cy, 49.5);
    EXPECT_EQ(p.step, c.step);
    EXPECT_EQ(p.nr_bins, c.bins);
    EXPECT_EQ(p.bins.size(), static_cast<std::size_t>(c.bins));
  }
}

TEST(Proj, SwappedBoundsGiveTheSameBins) {
  const CircConf conf = make_conf({{48, 52, 40}, {47, 50, 30}, {40, 45, 5}, {55, 60, 4}});
  Projection a, b;
  proj(a, conf, 20, 0, 99, 49.5, 49.5, 1);
  proj(b, conf, 20, 99, 0, 49.5, 49.5, 1);
  expect_same_bits(a, b, "swapped");
}

// Against the plain reference, on random valid pipes, odd and even picture
// sizes and random angles: start index, range, order of summation and the
// untouched last bin.
TEST(Proj, MatchesPlainReference) {
  for (ProjKernel kernel : available_kernels()) {
    for (int n : {64, 65, 100, 101}) {
      SCOPED_TRACE(testing::Message() << "n " << n);
      const Standard d = standard(n);
      for (unsigned seed = 1; seed <= 150; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 gen(seed * 7919u + static_cast<unsigned>(n));
        const CircConf conf = random_conf(gen, n);
        const double angle = std::uniform_real_distribution<double>(-180, 360)(gen);
        Projection p;
        proj(p, conf, angle, d.lo, d.hi, d.cx, d.cy, d.step, kernel, nullptr);
        const std::vector<double> want = reference(conf, angle, d);
        SCOPED_TRACE(testing::Message()
                     << proj_kernel_name(kernel) << ", n " << n << ", seed " << seed);
        ASSERT_EQ(p.bins.size(), want.size());
        for (std::size_t j = 0; j < want.size(); ++j) ASSERT_EQ(p.bins[j], want[j]) << "bin " << j;
        EXPECT_EQ(p.bins[static_cast<std::size_t>(n - 1)], 0);
      }
    }
  }
}

TEST(Proj, PipeAloneIsTheRingChord) {
  for (int n : {100, 101}) {
    SCOPED_TRACE(testing::Message() << "n " << n);
    const Standard d = standard(n);
    const CircConf conf = make_conf({{d.cx, d.cy, 40}, {d.cx, d.cy, 30}}, 2.0);
    for (double angle : {0.0, 37.0, 90.0}) {
      const Projection p = project(conf, angle, d);
      for (int j = 0; j < n; ++j) {
        const double u = j - d.cx;
        const double outer = std::abs(u) < 40 ? 2 * std::sqrt(1600 - u * u) : 0;
        const double bore = std::abs(u) < 30 ? 2 * std::sqrt(900 - u * u) : 0;
        const double want = j == n - 1 ? 0 : 2.0 * (outer - bore);
        EXPECT_NEAR(p.bins[static_cast<std::size_t>(j)], want, 1e-9)
            << n << " " << angle << " " << j;
      }
    }
  }
}

// One inclusion, the pipe weightless: which bins it touches. The inclusion
// sits on the rotation centre's column, so at angle 0 its detector
// coordinate is exactly y.
TEST(Proj, InclusionEdges) {
  const Standard d = standard(100);  // centre 49.5
  struct Case {
    const char* what;
    double y, r;
    int first, last;  // bins expected non-zero; first > last: none
  } cases[] = {
      {"edges on positions add nothing", 60.5, 2.5, 59, 62},
      {"edges between positions", 60.25, 2.5, 58, 62},
      {"reaching below lo starts at bin 0", 1.0, 3.0, 0, 3},
      {"wholly below lo", -5.0, 3.0, 1, 0},
      {"reaching hi stops before it", 97.0, 4.0, 94, 98},
      {"wholly at or above hi", 103.0, 4.0, 1, 0},
  };
  for (const Case& c : cases) {
    const CircConf conf = make_conf({{d.cx, d.cy, 40}, {d.cx, d.cy, 30}, {d.cx, c.y, c.r}}, 0.0);
    const Projection p = project(conf, 0, d);
    for (int j = 0; j < 100; ++j) {
      const bool inside = j >= c.first && j <= c.last;
      EXPECT_EQ(p.bins[static_cast<std::size_t>(j)] > 0, inside) << c.what << ", bin " << j;
      if (!inside) {
        EXPECT_EQ(p.bins[static_cast<std::size_t>(j)], 0) << c.what << ", bin " << j;
      }
    }
  }
}

// At angle 0 the detector runs along y (position cx + (y - cy)); at angle
// 90 it mirrors x (position cx - (x - cx)). detector_coordinate names the
// peak's position.
TEST(Proj, PeakPositions) {
  struct Case {
    int n;
    double x, y;
    int peak0, peak90;
  } cases[] = {
      {100, 30, 60, 60, 69},
      {100, 62, 41, 41, 37},  // centre 49.5
      {101, 30, 60, 60, 70},
      {101, 62, 41, 41, 38},  // centre 50
  };
  for (const Case& c : cases) {
    const Standard d = standard(c.n);
    const CircConf conf = make_conf({{d.cx, d.cy, 45}, {d.cx, d.cy, 40}, {c.x, c.y, 3}}, 0.0, 1.0);
    for (auto [angle, want] : {std::pair{0.0, c.peak0}, std::pair{90.0, c.peak90}}) {
      const Projection p = project(conf, angle, d);
      int best = 0;
      for (int j = 1; j < p.nr_bins; ++j) {
        if (p.bins[static_cast<std::size_t>(j)] > p.bins[static_cast<std::size_t>(best)]) best = j;
      }
      EXPECT_EQ(best, want) << "n " << c.n << " angle " << angle;
      EXPECT_NEAR(detector_coordinate(angle, c.x, c.y, d.cx, d.cy), want, 1e-9);
      EXPECT_NEAR(p.bins[static_cast<std::size_t>(want)], 6.0, 1e-9);  // the diameter
    }
  }
}

// A step above 1 with hi - lo not a whole multiple of it: lo 0, hi 10,
// step 3 has 3 bins (positions 0, 3, 6), and position 9, below hi, has no
// bin. The circle covers positions 6 and 9; only bin 2 may change.
TEST(Proj, StepAboveOneNeverWritesPastTheLastBin) {
  const CircConf conf = make_conf({{50, 50, 40}, {50, 50, 30}, {0, 0, 2.5}}, 1.0, 2.0);
  // Place the inclusion at detector coordinate 8 for angle 0 and rotation
  // centre (5, 5): x' = cx + (y - cy), with x = cx.
  CircConf c = conf;
  c.data[0] = {5, 500, 1};  // the pipe far off the detector
  c.data[1] = {5, 500, 0.5};
  c.data[2] = {5, 8, 2.5};
  Projection p;
  proj(p, c, 0, 0, 10, 5, 5, 3);
  ASSERT_EQ(p.nr_bins, 3);
  ASSERT_EQ(p.bins.size(), 3u);
  EXPECT_EQ(p.bins[0], 0);
  EXPECT_EQ(p.bins[1], 0);
  EXPECT_EQ(p.bins[2], std::sqrt(6.25 - 4.0) * 2 * 2.0);

  Projection q0, q1;
  Projection* items[] = {&q0, &q1};
  const double angles[] = {0, 0};
  proj_fast(items, c, angles, 2, 0, 10, 5, 5, 3);
  expect_same_bits(p, q0, "fast, view 0");
  expect_same_bits(p, q1, "fast, view 1");
}

// One view: proj_fast must give proj's bins bit for bit, also off the
// standard detector.
TEST(ProjFast, OneViewEqualsProj) {
  struct Layout {
    double lo, hi, cx, cy, step;
  } layouts[] = {{0, 99, 49.5, 49.5, 1},
                 {0, 100, 50, 50, 1},
                 {99, 0, 49.5, 49.5, 1},
                 {-3.5, 80, 40, 45, 0.5},
                 {0, 99, 49.5, 49.5, 1.7}};
  for (const Layout& l : layouts) {
    for (unsigned seed = 1; seed <= 200; ++seed) {
      SCOPED_TRACE(testing::Message() << "seed " << seed);
      std::mt19937 gen(seed);
      const CircConf conf = random_conf(gen, 100);
      const double angle = std::uniform_real_distribution<double>(0, 180)(gen);
      Projection a, b;
      proj(a, conf, angle, l.lo, l.hi, l.cx, l.cy, l.step);
      Projection* items[] = {&b};
      proj_fast(items, conf, &angle, 1, l.lo, l.hi, l.cx, l.cy, l.step);
      SCOPED_TRACE(testing::Message() << "seed " << seed << " step " << l.step);
      expect_same_bits(a, b, "one view");
      EXPECT_EQ(b.angle, angle);
      EXPECT_EQ(b.cx, l.cx);
      EXPECT_EQ(b.cy, l.cy);
      EXPECT_EQ(b.step, l.step);
    }
  }
}

// Several views. View 0 is always computed with its own chords, and so is
// every view whose angle equals view 0's, so they match proj exactly. The
// other views take the wall and bore from view 0 (and some inclusions); they
// stay within the search's use, close to proj but not equal in general.
TEST(ProjFast, ViewsWithViewZerosAngleEqualProj) {
  for (int n : {100, 101}) {
    SCOPED_TRACE(testing::Message() << "n " << n);
    const Standard d = standard(n);
    for (unsigned seed = 1; seed <= 200; ++seed) {
      SCOPED_TRACE(testing::Message() << "seed " << seed);
      std::mt19937 gen(seed * 31u + static_cast<unsigned>(n));
      const CircConf conf = random_conf(gen, n);
      std::uniform_real_distribution<double> ang(0, 180);
      const double a0 = ang(gen);
      const std::vector<double> angles{a0, ang(gen), a0, ang(gen), a0};
      std::vector<Projection> views(angles.size());
      std::vector<Projection*> items;
      for (Projection& v : views) items.push_back(&v);
      proj_fast(items.data(), conf, angles.data(), static_cast<int>(angles.size()), d.lo, d.hi,
                d.cx, d.cy, d.step);
      const Projection want = project(conf, a0, d);
      SCOPED_TRACE(testing::Message() << "n " << n << " seed " << seed);
      for (std::size_t k : {0u, 2u, 4u}) {
        expect_same_bits(want, views[k], "view with angle a0");
        EXPECT_EQ(views[k].angle, a0);
      }
      for (std::size_t k : {1u, 3u}) {
        EXPECT_EQ(views[k].angle, angles[k]);
        EXPECT_EQ(views[k].nr_bins, n);
        EXPECT_EQ(views[k].bins[static_cast<std::size_t>(n - 1)], 0);
      }
    }
  }
}

// The wall and bore chords of view 0 serve every view: a pipe without
// inclusions projects the same in every view, wherever it stands; when it
// stands on the rotation centre that is also what proj gives.
TEST(ProjFast, PipeChordsComeFromViewZero) {
  const Standard d = standard(100);
  const double angles[] = {0, 45, 90, 135};
  for (const Circle& centre : {Circle{49.5, 49.5, 0}, Circle{45, 55, 0}}) {
    const CircConf conf =
        make_conf({{centre.x, centre.y, 40}, {centre.x + 1, centre.y - 2, 30}}, 1.5, 1.0);
    std::vector<Projection> views(4);
    Projection* items[] = {&views[0], &views[1], &views[2], &views[3]};
    proj_fast(items, conf, angles, 4, d.lo, d.hi, d.cx, d.cy, d.step);
    const Projection at0 = project(conf, 0, d);
    for (int k = 0; k < 4; ++k) expect_same_bits(at0, views[k], "pipe alone");
  }
  // Concentric pipe on the rotation centre, with an inclusion on it too:
  // every view equals proj at its own angle.
  const CircConf centred =
      make_conf({{d.cx, d.cy, 40}, {d.cx, d.cy, 30}, {d.cx, d.cy, 6}}, 1.5, 2.5);
  std::vector<Projection> views(4);
  Projection* items[] = {&views[0], &views[1], &views[2], &views[3]};
  proj_fast(items, centred, angles, 4, d.lo, d.hi, d.cx, d.cy, d.step);
  for (int k = 0; k < 4; ++k) expect_same_bits(project(centred, angles[k], d), views[k], "centred");
}

// An inclusion whose start differs between the views is accumulated per view
// with its own chords: with the pipe on the rotation centre, view 1 (angle
// 90) is then exactly proj at 90.
TEST(ProjFast, UnsharedInclusionUsesItsOwnView) {
  const Standard d = standard(100);
  const CircConf conf =
      make_conf({{d.cx, d.cy, 45}, {d.cx, d.cy, 40}, {d.cx + 20.3, d.cy, 4.1}}, 1.0, 3.0);
  const double angles[] = {0, 90};
  Projection v0, v1;
  Projection* items[] = {&v0, &v1};
  proj_fast(items, conf, angles, 2, d.lo, d.hi, d.cx, d.cy, d.step);
  expect_same_bits(project(conf, 0, d), v0, "angle 0");
  expect_same_bits(project(conf, 90, d), v1, "angle 90");
}

// An inclusion with the same start in every view is walked once with view
// 0's chords: at angles 0 and 0.0001 the detector coordinates differ by a
// hair, and the second view carries view 0's values.
TEST(ProjFast, SharedInclusionUsesViewZerosChords) {
  const Standard d = standard(100);
  const CircConf conf =
      make_conf({{d.cx, d.cy, 45}, {d.cx, d.cy, 40}, {d.cx + 20.3, d.cy + 3.7, 4.1}}, 1.0, 3.0);
  const double angles[] = {0, 0.0001};
  Projection v0, v1;
  Projection* items[] = {&v0, &v1};
  proj_fast(items, conf, angles, 2, d.lo, d.hi, d.cx, d.cy, d.step);
  const Projection at0 = project(conf, 0, d);
  const Projection own = project(conf, 0.0001, d);
  expect_same_bits(at0, v0, "view 0");
  EXPECT_EQ(v1.angle, 0.0001);
  bool differs_from_own = false;
  for (std::size_t j = 0; j < at0.bins.size(); ++j) {
    ASSERT_EQ(v1.bins[j], at0.bins[j]) << j;
    if (own.bins[j] != at0.bins[j]) differs_from_own = true;
  }
  EXPECT_TRUE(differs_from_own) << "the two angles must give different chords for this to show";
}

// ---------------------------------------- the projectors' forms

TEST(ProjKernels, NamesAndAvailability) {
  struct Case {
    const char* text;
    bool known;
    ProjKernel kernel;
  } cases[] = {
      {"portable", true, ProjKernel::kPortable},
      {"avx2", true, ProjKernel::kAvx2},
      {"AVX2", false, {}},
      {"avx2 ", false, {}},
      {"", false, {}},
      {"avx512", false, {}},
      {nullptr, false, {}},
  };
  for (const Case& c : cases) {
    const char* shown = c.text != nullptr ? c.text : "(null)";
    for (ProjKernel before : {ProjKernel::kPortable, ProjKernel::kAvx2}) {
      ProjKernel k = before;
      EXPECT_EQ(parse_proj_kernel(c.text, k), c.known) << shown;
      EXPECT_EQ(k, c.known ? c.kernel : before) << shown;  // unchanged when unknown
    }
    if (c.known) {
      EXPECT_STREQ(proj_kernel_name(c.kernel), c.text);
    }
  }
  EXPECT_TRUE(proj_kernel_available(ProjKernel::kPortable));
  EXPECT_TRUE(proj_kernel_available(proj_kernel()));
#if defined(__x86_64__) && defined(__GNUC__)
  EXPECT_EQ(proj_kernel_available(ProjKernel::kAvx2), __builtin_cpu_supports("avx2") != 0);
#endif
}

// A detector for the forms' comparison: the standard one of a picture, or
// one with another spacing, offset or order of bounds.
struct Layout {
  const char* what;
  double lo, hi, cx, cy, step;
};

// Random circles of every kind a projector may meet in a picture of side n:
// inside, reaching past either end of the detector or wholly outside it,
// radii from a fraction of a pixel to past the picture, and circles on the
// rotation centre's column or row with half-pixel centres and radii, whose
// edges at angle 0 or 90 fall exactly on detector positions (d = 0 there).
// The entries are not a valid pipe: the projector does not need one.
CircConf wild_conf(std::mt19937& gen, const Layout& l, int n) {
  std::uniform_real_distribution<double> u(0, 1);
  const auto half_steps = [&](double from, double to) {
    return std::floor(from * 2 + u(gen) * (to - from) * 2) / 2;
  };
  std::vector<Circle> e;
  const int entries = 1 + static_cast<int>(gen() % 9);
  for (int i = 0; i < entries; ++i) {
    switch (gen() % 4) {
      case 0:  // anywhere near the picture
        e.push_back(
            {-0.6 * n + 2.2 * n * u(gen), -0.6 * n + 2.2 * n * u(gen), 0.2 + 0.7 * n * u(gen)});
        break;
      case 1:  // on the centre's column: edges on positions at angle 0
        e.push_back({l.cx, half_steps(-0.3 * n, 1.3 * n), half_steps(0.5, 0.4 * n)});
        break;
      case 2:  // on the centre's row: edges on positions at angle 90
        e.push_back({half_steps(-0.3 * n, 1.3 * n), l.cy, half_steps(0.5, 0.4 * n)});
        break;
      default:  // small, inside
        e.push_back({n * u(gen), n * u(gen), 0.3 + 4 * u(gen)});
        break;
    }
  }
  CircConf c = make_conf(e, -1 + 3 * u(gen), -1 + 3 * u(gen));
  if (gen() % 8 == 0) c.nr_objects += 2;  // more than are stored: only the stored ones count
  return c;
}

// Angles: 0 and 90 (where the edges of the centred circles lie on
// positions), and random ones, negative and past 180 too.
std::vector<double> wild_angles(std::mt19937& gen, int count) {
  std::vector<double> a;
  for (int k = 0; k < count; ++k) {
    switch (gen() % 3) {
      case 0:
        a.push_back(0);
        break;
      case 1:
        a.push_back(90);
        break;
      default:
        a.push_back(std::uniform_real_distribution<double>(-200, 400)(gen));
        break;
    }
  }
  return a;
}

// The same bin count and the same bytes in every bin; names the first bin
// that differs.
::testing::AssertionResult same_bytes(const Projection& want, const Projection& got) {
  if (want.nr_bins != got.nr_bins || want.bins.size() != got.bins.size()) {
    return ::testing::AssertionFailure() << "bins " << got.nr_bins << ", want " << want.nr_bins;
  }
  if (std::memcmp(want.bins.data(), got.bins.data(), want.bins.size() * sizeof(double)) == 0) {
    return ::testing::AssertionSuccess();
  }
  std::size_t j = 0;
  while (std::memcmp(&want.bins[j], &got.bins[j], sizeof(double)) == 0) ++j;
  return ::testing::AssertionFailure()
         << "bin " << j << ": " << std::hexfloat << got.bins[j] << ", want " << want.bins[j];
}

// Detectors with exact positions (the callers' step 1 and lo 0, odd and even
// sizes, steps that are powers of two, a negative offset, swapped bounds)
// and without them (a step of 1.7, an offset of 0.3), where every form walks
// one position at a time.
const Layout kLayouts[] = {
    {"picture 7", 0, 6, 3, 3, 1},
    {"picture 8", 0, 7, 3.5, 3.5, 1},
    {"picture 63", 0, 62, 31, 31, 1},
    {"picture 64", 0, 63, 31.5, 31.5, 1},
    {"picture 100", 0, 99, 49.5, 49.5, 1},
    {"picture 101", 0, 100, 50, 50, 1},
    {"swapped bounds", 99, 0, 49.5, 49.5, 1},
    {"step 0.5 from -3.5", -3.5, 80, 40, 45, 0.5},
    {"step 0.25", 0, 30, 15, 15, 0.25},
    {"step 2, hi between positions", 0, 64, 32, 32, 2},
    {"step 4, three bins", 0, 10, 5, 5, 4},
    {"step 1.7", 0, 99, 49.5, 49.5, 1.7},
    {"step 1 from 0.3", 0.3, 99.3, 49.8, 49.8, 1},
};

// Every form of proj against the portable one, byte for byte, one view at a
// time; the portable form is checked against the plain reference above.
TEST(ProjKernels, EveryFormGivesProjsBytes) {
  for (ProjKernel kernel : available_kernels()) {
    for (const Layout& l : kLayouts) {
      const int n = static_cast<int>(std::fabs(l.hi - l.lo)) + 1;
      for (unsigned seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 gen(seed * 2654435761u + static_cast<unsigned>(n));
        const CircConf conf = wild_conf(gen, l, n);
        for (double angle : wild_angles(gen, 2)) {
          Projection want, got;
          proj(want, conf, angle, l.lo, l.hi, l.cx, l.cy, l.step, ProjKernel::kPortable, nullptr);
          got.bins.assign(3, 7.0);  // an earlier result is replaced, not added to
          proj(got, conf, angle, l.lo, l.hi, l.cx, l.cy, l.step, kernel, nullptr);
          ASSERT_TRUE(same_bytes(want, got)) << proj_kernel_name(kernel) << ", " << l.what
                                             << ", seed " << seed << ", angle " << angle;
        }
      }
    }
  }
}

// proj_views against proj, the portable form without a memo, view by view
// and byte for byte: 1 to 8 views, every form, without a memo, through a
// memo of three slots (the views' pipe circles evicting each other between
// the fetches and the walks) and through a full one.
TEST(ProjViews, EveryViewHasProjsBytes) {
  for (ProjKernel kernel : available_kernels()) {
    for (std::size_t slots : {std::size_t{0}, std::size_t{3}, ChordMemo::kSlots}) {
      auto memo = std::make_unique<ChordMemo>();
      if (slots > 0) memo->slots.resize(slots);
      ChordMemo* const use = slots > 0 ? memo.get() : nullptr;
      for (const Layout& l : kLayouts) {
        const int n = static_cast<int>(std::fabs(l.hi - l.lo)) + 1;
        for (unsigned seed = 1; seed <= 150; ++seed) {
          std::mt19937 gen(seed * 40503u + static_cast<unsigned>(n));
          const CircConf conf = wild_conf(gen, l, n);
          const std::vector<double> angles = wild_angles(gen, 1 + static_cast<int>(seed % 8));
          std::vector<Projection> got(angles.size());
          std::vector<Projection*> items;
          for (Projection& p : got) {
            p.bins.assign(5, 3.0);  // an earlier result is replaced, not added to
            items.push_back(&p);
          }
          proj_views(items.data(), conf, angles.data(), static_cast<int>(angles.size()), l.lo, l.hi,
                     l.cx, l.cy, l.step, kernel, use);
          for (std::size_t k = 0; k < angles.size(); ++k) {
            Projection want;
            proj(want, conf, angles[k], l.lo, l.hi, l.cx, l.cy, l.step, ProjKernel::kPortable,
                 nullptr);
            ASSERT_TRUE(same_bytes(want, got[k]))
                << proj_kernel_name(kernel) << ", " << slots << " slots, " << l.what << ", seed "
                << seed << ", view " << k << " of " << angles.size();
          }
        }
      }
    }
  }
}

// Every form of proj_fast against the portable proj_fast, byte for byte, with
// 1 to 8 views (the shared and the unshared inclusions, the pipe's chords
// from view 0 for all views).
TEST(ProjKernels, EveryFormGivesProjFastsBytes) {
  for (ProjKernel kernel : available_kernels()) {
    for (const Layout& l : kLayouts) {
      const int n = static_cast<int>(std::fabs(l.hi - l.lo)) + 1;
      for (unsigned seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 gen(seed * 40503u + static_cast<unsigned>(n));
        const CircConf conf = wild_conf(gen, l, n);
        const int count = 1 + static_cast<int>(seed % 8);
        const std::vector<double> angles = wild_angles(gen, count);
        std::vector<Projection> want(angles.size()), got(angles.size());
        std::vector<Projection*> want_items, got_items;
        for (std::size_t k = 0; k < angles.size(); ++k) {
          want_items.push_back(&want[k]);
          got_items.push_back(&got[k]);
        }
        proj_fast(want_items.data(), conf, angles.data(), count, l.lo, l.hi, l.cx, l.cy, l.step,
                  ProjKernel::kPortable, nullptr);
        proj_fast(got_items.data(), conf, angles.data(), count, l.lo, l.hi, l.cx, l.cy, l.step,
                  kernel, nullptr);
        for (std::size_t k = 0; k < angles.size(); ++k) {
          ASSERT_TRUE(same_bytes(want[k], got[k]))
              << proj_kernel_name(kernel) << ", " << l.what << ", seed " << seed << ", view " << k
              << " of " << count;
        }
      }
    }
  }
}

// Projections through a chord memo against the portable ones without it,
// byte for byte: a search's sequence of configurations (the same pipe again
// and again, one circle changed at a time, some repeated whole), the
// weights changed, the detector changed between calls (a remembered circle
// must not serve another detector), and a memo of one and of three slots,
// where circles keep evicting each other.
TEST(ChordMemo, ProjectionsThroughAMemoHaveTheirBytes) {
  const Layout detectors[] = {kLayouts[4], kLayouts[5], kLayouts[7], kLayouts[11]};
  for (ProjKernel kernel : available_kernels()) {
    for (std::size_t slots : {std::size_t{1}, std::size_t{3}, ChordMemo::kSlots}) {
      auto memo = std::make_unique<ChordMemo>();
      memo->slots.resize(slots);
      std::mt19937 gen(static_cast<unsigned>(slots) * 7u + static_cast<unsigned>(kernel));
      CircConf conf = random_conf(gen, 100);
      for (int call = 0; call < 1500; ++call) {
        const Layout& l = detectors[gen() % 4];
        switch (gen() % 6) {
          case 0:  // a new pipe
            conf = random_conf(gen, 100);
            break;
          case 1:  // other weights
            conf.lac_cyl = 0.5 + std::uniform_real_distribution<double>(0, 1)(gen);
            break;
          case 2:  // one circle moved or resized
          case 3: {
            Circle& c = conf.data[gen() % conf.data.size()];
            (gen() % 2 == 0 ? c.x : c.r) += std::uniform_real_distribution<double>(-1, 1)(gen);
            break;
          }
          default:  // the same configuration again
            break;
        }
        const std::vector<double> angles = wild_angles(gen, 1 + static_cast<int>(gen() % 6));
        SCOPED_TRACE(testing::Message() << proj_kernel_name(kernel) << ", " << slots
                                        << " slots, call " << call << ", " << l.what);
        Projection want, got;
        proj(want, conf, angles[0], l.lo, l.hi, l.cx, l.cy, l.step, ProjKernel::kPortable, nullptr);
        proj(got, conf, angles[0], l.lo, l.hi, l.cx, l.cy, l.step, kernel, memo.get());
        ASSERT_TRUE(same_bytes(want, got)) << "proj";

        const int count = static_cast<int>(angles.size());
        std::vector<Projection> fast_want(angles.size()), fast_got(angles.size());
        std::vector<Projection*> want_items, got_items;
        for (std::size_t k = 0; k < angles.size(); ++k) {
          want_items.push_back(&fast_want[k]);
          got_items.push_back(&fast_got[k]);
        }
        proj_fast(want_items.data(), conf, angles.data(), count, l.lo, l.hi, l.cx, l.cy, l.step,
                  ProjKernel::kPortable, nullptr);
        proj_fast(got_items.data(), conf, angles.data(), count, l.lo, l.hi, l.cx, l.cy, l.step,
                  kernel, memo.get());
        for (std::size_t k = 0; k < angles.size(); ++k) {
          ASSERT_TRUE(same_bytes(fast_want[k], fast_got[k])) << "proj_fast view " << k;
        }
      }
    }
  }
}

// A detector whose chords would pass the memo's bound (a picture of 200000,
// as a settings file may ask) is walked without the memo: the same bytes,
// and no array taken.
TEST(ChordMemo, ADetectorBeyondTheBoundWalksWithoutIt) {
  auto memo = std::make_unique<ChordMemo>();
  const double hi = 199999, c = hi / 2;
  CircConf conf;
  conf.data = {{c, c, 40}, {c, c, 30}, {c + 10, c, 5}};
  conf.nr_objects = 3;
  conf.lac_cyl = 0.5;
  conf.lac_circ = 1;
  for (ProjKernel kernel : available_kernels()) {
    for (double angle : {0.0, 30.0}) {
      Projection want, got;
      proj(want, conf, angle, 0, hi, c, c, 1, ProjKernel::kPortable, nullptr);
      proj(got, conf, angle, 0, hi, c, c, 1, kernel, memo.get());
      ASSERT_TRUE(same_bytes(want, got)) << proj_kernel_name(kernel) << ", angle " << angle;
    }
  }
  EXPECT_EQ(memo->chords, nullptr);
}

// The calls without a form or memo (the programs' calls): the processor's
// form and the thread's own memo, the same bytes as the portable form, also
// for the same configuration projected again.
TEST(ChordMemo, TheProgramsCallsHaveThePortableBytes) {
  const Standard d = standard(100);
  for (unsigned seed = 1; seed <= 100; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 gen(seed);
    const CircConf conf = random_conf(gen, 100);
    const std::vector<double> angles = wild_angles(gen, 4);
    for (int again = 0; again < 2; ++again) {
      Projection want, got;
      proj(want, conf, angles[0], d.lo, d.hi, d.cx, d.cy, d.step, ProjKernel::kPortable, nullptr);
      proj(got, conf, angles[0], d.lo, d.hi, d.cx, d.cy, d.step);
      ASSERT_TRUE(same_bytes(want, got)) << "seed " << seed << ", again " << again;
    }
  }
}

Projection with_bins(std::vector<double> bins) {
  Projection p;
  p.nr_bins = static_cast<int>(bins.size());
  p.bins = std::move(bins);
  return p;
}

// Advances a copy of the generator state by `draws` and returns it.
std::uint32_t state_after(std::uint32_t start, int draws) {
  const std::uint32_t keep = stdgen::state();
  stdgen::set_state(start);
  for (int i = 0; i < draws; ++i) stdgen::rand();
  const std::uint32_t s = stdgen::state();
  stdgen::set_state(keep);
  return s;
}

TEST(AddNoise, OneDrawPerBinEvenWhenAllZero) {
  for (int n : {0, 1, 100}) {
    SCOPED_TRACE(testing::Message() << "n " << n);
    stdgen::srand(12345);
    Projection p = with_bins(std::vector<double>(static_cast<std::size_t>(n), 0.0));
    add_noise(p, 15);
    EXPECT_EQ(stdgen::state(), state_after(12345, n)) << n;
    for (double v : p.bins) EXPECT_EQ(v, 0);
  }
}

// Bin i gets the noise of draw i, scaled by the largest value m:
// floor(r - 16383.5) * m / 32767 * perc / 50, and the sum is clamped at 0.
TEST(AddNoise, NoiseFollowsTheDrawsInBinOrder) {
  std::vector<double> values{0, 3, 0.5, 9.7351, 7, 0.25, 9.5};
  for (int i = 0; i < 40; ++i) values.push_back(0.1 + 0.237 * i);  // largest 9.343, below 9.7351
  const double m = 9.7351;
  for (double perc : {15.0, 7.3, 250.0}) {
    stdgen::srand(777);
    std::vector<int> draws;
    for (std::size_t i = 0; i < values.size(); ++i) draws.push_back(stdgen::rand());
    stdgen::srand(777);
    Projection p = with_bins(values);
    add_noise(p, perc);
    for (std::size_t i = 0; i < values.size(); ++i) {
      const double noise = std::floor(draws[i] - 16383.5) * m / 32767 * perc / 50;
      const double v = values[i] + noise;
      EXPECT_EQ(p.bins[i], v < 0 ? 0 : v) << "perc " << perc << " bin " << i;
      // about +-perc per cent of the largest value
      EXPECT_LE(std::abs(p.bins[i] - values[i]), m * perc / 100 + 1e-12);
    }
  }
}

TEST(AddNoise, NeverNegativeAndZeroPercentKeepsValues) {
  const Standard d = standard(100);
  for (unsigned seed = 1; seed <= 50; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 gen(seed);
    const CircConf conf = random_conf(gen, 100);
    const Projection clean = project(conf, 0, d);
    stdgen::srand(seed);
    Projection noisy = clean;
    add_noise(noisy, 300);
    for (double v : noisy.bins) ASSERT_GE(v, 0) << "seed " << seed;
    Projection same = clean;
    add_noise(same, 0);
    for (std::size_t j = 0; j < clean.bins.size(); ++j) {
      ASSERT_EQ(same.bins[j], clean.bins[j]) << "seed " << seed << " bin " << j;
    }
  }
  // Negative inputs (a projection from outside) are clamped too.
  stdgen::srand(3);
  Projection p = with_bins({-1, -0.5, 2});
  add_noise(p, 0);
  EXPECT_EQ(p.bins, (std::vector<double>{0, 0, 2}));
}

}  // namespace
