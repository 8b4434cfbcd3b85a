#include "geometry2d/radius_feasibility.h"

#include <cmath>
#include <vector>

#include "geometry2d/arith.h"
#include "geometry2d/picture_settings.h"
#include "geometry2d/validity.h"

namespace {

// Lowers min_search_radius for one feasibility test and restores it on every
// way out.
class LoweredMinRadius {
 public:
  explicit LoweredMinRadius(double value) : saved_(min_search_radius) { min_search_radius = value; }
  ~LoweredMinRadius() { min_search_radius = saved_; }
  LoweredMinRadius(const LoweredMinRadius&) = delete;
  LoweredMinRadius& operator=(const LoweredMinRadius&) = delete;

 private:
  double saved_;
};

// The roots of t^2 + p t + q = 0 as (sqrt(p^2 - 4q) - p) / 2 (the larger) and
// (-p - sqrt(p^2 - 4q)) / 2 (the smaller). False when the discriminant is
// negative (the line misses the circle, which for our lines only rounding can
// cause) or not a number: then there is no position.
bool line_circle_roots(double p, double q, double& t1, double& t2) {
  double disc = p * p - 4 * q;
  if (!(disc >= 0)) return false;
  double s = std::sqrt(disc);
  t1 = (s - p) / 2;
  t2 = (-p - s) / 2;
  return true;
}

// What cond_check said about the configuration alone at earlier lowered
// values of min_search_radius. Only its radius rule reads that value, and
// r - m >= -eps, rounded, holds for every m below one at which it holds:
// so the configuration passes at every value at or below one where it
// passed, and fails at every value at or above one where it failed. A NaN
// value is asked and not kept (no comparison holds for it).
struct BaseVerdicts {
  double passed_at = -HUGE_VAL;  // the largest value it passed at (-inf: none)
  double failed_at = HUGE_VAL;   // the smallest value it failed at (+inf: none)
};

// Whether the trial circle T fits beside the configuration's entries, in one
// of two forms with the same answer. cond_check on the configuration with T
// appended tests the configuration's own entries, the same for every
// position of a call, and T: its radius, T against every inclusion, T inside
// the bore. So it gives 1 exactly when cond_check gives 1 on the
// configuration alone and cond_check_fast gives 1 for T as a further entry
// n. (There the overlaps enter as r + ri, in the whole check as ri + r, and
// the distances from T instead of to it: a sum does not depend on its
// operands' order, nor dist on its points' order, as a - b is -(b - a)
// exactly.) The incremental form asks about the configuration once per call
// and about T in O(n) per position, without a copy; the whole form is the
// plain one, the oracle of the tests.
class FitTest {
 public:
  FitTest(const CircConf& conf, double x, RadiusCheck form) : conf_(conf), form_(form) {
    if (form_ == RadiusCheck::kWhole) {
      const int n = conf.nr_objects;
      trial_.nr_objects = n + 1;
      trial_.data.assign(conf.data.begin(), conf.data.begin() + n);
      trial_.data.push_back(Circle{0, 0, x});
    }
  }

  // False when the configuration's own entries fail, so that T fits
  // nowhere; asked, as every position is, with min_search_radius lowered
  // (to `lowered`), and answered from `known` where it can be.
  bool any_can_fit(double lowered, BaseVerdicts& known) const {
    if (form_ == RadiusCheck::kWhole) return true;
    if (lowered <= known.passed_at) return true;
    if (lowered >= known.failed_at) return false;
    const bool valid = cond_check(conf_) == 1;
    if (valid && lowered > known.passed_at) known.passed_at = lowered;
    if (!valid && lowered < known.failed_at) known.failed_at = lowered;
    return valid;
  }

  bool fits(const Circle& t) {
    if (form_ == RadiusCheck::kIncremental)
      return cond_check_fast(conf_, conf_.nr_objects, t.x, t.y, t.r) == 1;
    trial_.data.back() = t;
    return cond_check(trial_) == 1;
  }

 private:
  const CircConf& conf_;
  RadiusCheck form_;
  CircConf trial_;  // the whole form's copy, T its last entry
};

// What the positions of one call share: the configuration tested, the fit
// test and T, whose centre (and, touching two inclusions, radius) the
// positions change.
struct Trial {
  const CircConf& conf;
  FitTest& test;
  Circle t;
};

// T at (x, y), asked of the fit test. A centre that is not finite is no
// position at all.
bool try_position(FitTest& test, Circle& t, double x, double y, Circle* accepted) {
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(t.r)) return false;
  t.x = x;
  t.y = y;
  if (!test.fits(t)) return false;
  if (accepted) *accepted = t;
  return true;
}

// Phase A's line for inclusion i, which depends on the configuration only:
// worked out on the first call that needs it and kept for the calls after
// it on the same configuration.
struct WallLine {
  bool known = false;   // false: not worked out yet
  bool exists = false;  // false: no diameter (concentric) or no crossing
  double near = 0, far = 0, ux = 0, uy = 0, t1 = 0, t2 = 0;
};

WallLine wall_line(const Circle* e, int i) {
  WallLine line;
  line.known = true;
  const double xB = e[1].x, yB = e[1].y, rB = e[1].r;
  const double xi = e[i].x, yi = e[i].y, ri = e[i].r;
  double d = dist(xi, yi, xB, yB);
  // Half the gap between inclusion and wall on the inclusion's side, and on
  // the far side of the bore centre.
  line.near = ((rB - ri) - d) / 2;
  line.far = ((rB - ri) + d) / 2;
  if (d <= 1e-6) return line;  // concentric: no diameter defined

  // u points from the inclusion's centre to the bore centre; the line
  // (xi, yi) + t u meets the bore at t1 = d + rB (beyond the bore centre)
  // and t2 = d - rB (on the inclusion's side).
  line.ux = (xB - xi) / d;
  line.uy = (yB - yi) / d;
  double p = (2 * line.ux) * (xi - xB) + (2 * line.uy) * (yi - yB);
  double q = xi * xi + xB * xB - 2 * xi * xB + yi * yi + yB * yB - 2 * yi * yB - rB * rB;
  line.exists = line_circle_roots(p, q, line.t1, line.t2);
  return line;
}

// Phase A for inclusion i: T against the bore wall, on the bore diameter
// through i.
bool try_against_wall(Trial& trial, int i, double x, Circle* accepted, WallLine& line) {
  Circle& t = trial.t;
  const Circle* e = trial.conf.data.data();
  if (!line.known) line = wall_line(e, i);
  if (!line.exists) return false;
  const double xi = e[i].x, yi = e[i].y;
  const double ux = line.ux, uy = line.uy;
  if (x <= line.near)
    return try_position(trial.test, t, xi + (line.t2 + x) * ux, yi + (line.t2 + x) * uy, accepted);
  if (x <= line.far)
    return try_position(trial.test, t, xi + (line.t1 - x) * ux, yi + (line.t1 - x) * uy, accepted);
  return false;
}

// Two inclusions j and k of phase B and the distance D of their centres.
struct Pair {
  double xj, yj, rj;
  double xk, yk, rk;
  double D;
};

// Phase B, the gap between j and k wider than 2x: on the segment, touching j,
// then touching k.
bool try_on_segment(Trial& trial, const Pair& pair, double x, Circle* accepted) {
  Circle& t = trial.t;
  const auto [xj, yj, rj, xk, yk, rk, D] = pair;
  double lambda = (rj + x) / (D - (rj + x));
  if (try_position(trial.test, t, (lambda * xk + xj) / (lambda + 1),
                   (lambda * yk + yj) / (lambda + 1), accepted)) {
    return true;
  }
  double mu = (D - (rk + x)) / (rk + x);
  return try_position(trial.test, t, (mu * xk + xj) / (mu + 1), (mu * yk + yj) / (mu + 1),
                      accepted);
}

// Phase B, touching both j and k: where the circle of radius rj + x around j
// crosses the circle of radius rk + x around k. F is the foot of the common
// chord at distance a from j towards k; w is the direction j -> k turned a
// quarter turn, (ex, ey) -> (ey, -ex).
bool try_touching_both(Trial& trial, const Pair& pair, double x, Circle* accepted) {
  Circle& t = trial.t;
  const auto [xj, yj, rj, xk, yk, rk, D] = pair;
  double a = (D * D + ((rj + x) * (rj + x) - (rk + x) * (rk + x))) / (D + D);
  double lambda = a / (D - a);
  double Fx = (lambda * xk + xj) / (lambda + 1);
  double Fy = (lambda * yk + yj) / (lambda + 1);
  double wx = (yk - yj) / D;
  double wy = (xj - xk) / D;
  double p = (2 * wx) * (Fx - xj) + (2 * wy) * (Fy - yj);
  double q =
      Fx * Fx + xj * xj - 2 * Fx * xj + Fy * Fy + yj * yj - 2 * Fy * yj - (rj + x) * (rj + x);
  double t1 = 0, t2 = 0;
  if (!line_circle_roots(p, q, t1, t2)) return false;  // the circles miss by rounding

  // At each crossing point T's radius shrinks to what rounding leaves free
  // of both inclusions; it keeps that radius for every later position.
  for (double tt : {t1, t2}) {
    double cx = Fx + tt * wx;
    double cy = Fy + tt * wy;
    double r = min_d(dist(cx, cy, xj, yj) - rj, dist(cx, cy, xk, yk) - rk);
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(r)) continue;
    t.r = r;
    if (try_position(trial.test, t, cx, cy, accepted)) return true;
  }
  return false;
}

// Phase B for the pair (j, k): T beside or between the two inclusions.
bool try_beside_pair(Trial& trial, int j, int k, double x, Circle* accepted) {
  const Circle& cj = trial.conf.data[static_cast<std::size_t>(j)];
  const Circle& ck = trial.conf.data[static_cast<std::size_t>(k)];
  const Pair pair{cj.x, cj.y, cj.r, ck.x, ck.y, ck.r, dist(cj.x, cj.y, ck.x, ck.y)};
  double g = ((pair.D - pair.rj) - pair.rk) / 2;  // half the gap along the segment j-k
  if (x < g) return try_on_segment(trial, pair, x, accepted);
  return try_touching_both(trial, pair, x, accepted);
}

// is_radius_safe, with what the calls before it on the same configuration
// learnt about the configuration alone.
bool radius_fits(const CircConf& conf, double x, Circle* accepted, RadiusCheck form,
                 BaseVerdicts& known, std::vector<WallLine>& lines) {
  const int n = conf.nr_objects;
  double lowered = x;
  for (int i = 2; i < n; ++i) lowered = min_d(lowered, conf.data[i].r);
  LoweredMinRadius guard(lowered);

  FitTest test(conf, x, form);
  if (!test.any_can_fit(lowered, known)) return false;
  Trial trial{conf, test, Circle{0, 0, x}};
  if (lines.size() < static_cast<std::size_t>(n)) lines.resize(static_cast<std::size_t>(n));
  for (int i = 2; i < n; ++i) {
    if (try_against_wall(trial, i, x, accepted, lines[static_cast<std::size_t>(i)])) return true;
  }
  for (int j = 2; j <= n - 2; ++j) {
    for (int k = j + 1; k <= n - 1; ++k) {
      if (try_beside_pair(trial, j, k, x, accepted)) return true;
    }
  }
  return false;
}

}  // namespace

bool is_radius_safe(const CircConf& conf, double x, Circle* accepted, RadiusCheck form) {
  BaseVerdicts known;
  std::vector<WallLine> lines;
  return radius_fits(conf, x, accepted, form, known, lines);
}

double get_max_radius(const CircConf& conf) {
  const int n = conf.nr_objects;
  const Circle& B = conf.data[1];
  if (n == 2) return B.r;
  if (n == 3) {
    const Circle& c = conf.data[2];
    return (dist(B.x, B.y, c.x, c.y) + (B.r - c.r)) / 2;
  }
  double lo = 0;
  double hi = B.r;
  // The configuration stays; only the trial radius changes.
  BaseVerdicts known;
  std::vector<WallLine> lines;
  while (hi - lo >= 0.001) {
    double mid = (lo + hi) / 2;
    if (radius_fits(conf, mid, nullptr, RadiusCheck::kIncremental, known, lines)) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return lo;
}
