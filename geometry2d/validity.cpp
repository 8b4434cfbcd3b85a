#include "geometry2d/validity.h"

#include <cmath>

#include "geometry2d/arith.h"
#include "geometry2d/picture_settings.h"

// Every rule is written as the negation of the condition that must hold
// (!(a >= b) rather than a < b). For finite values the two are the same test;
// a NaN coordinate or radius, which would slip through every "a < b" test,
// fails its rule instead.

namespace {

// Rule 1 for a wall circle.
bool wall_in_picture(double x, double y, double r) {
  return x - r >= 0 && y - r >= 0 && x + r < pic_size && y + r < pic_size;
}

// Rule 4 for two inclusions: 1, -3 or -4.
int overlap_code(double d, double ra, double rb) {
  if (!(d - (rb + ra) >= -kGeomEps)) return d <= max_d(ra, rb) ? -3 : -4;
  return 1;
}

// Rule 5 for an inclusion of radius rk at distance d from the bore centre.
int inside_bore_code(double d, double r1, double rk) {
  if (!(d - (r1 - rk) <= kGeomEps)) return d >= r1 ? -5 : -6;
  return 1;
}

bool radius_too_small(double r) { return !(r - min_search_radius >= -kGeomEps); }

}  // namespace

int cond_check(const CircConf& conf) {
  const int n = conf.nr_objects;
  const Circle* e = conf.data.data();

  if (!wall_in_picture(e[0].x, e[0].y, e[0].r)) return -1;

  double d = dist(e[0].x, e[0].y, e[1].x, e[1].y);
  if (!(e[1].r + d < e[0].r)) return -1;

  for (int k = 0; k < n; ++k) {
    if (radius_too_small(e[k].r)) return -2;
  }

  for (int a = 2; a <= n - 2; ++a) {
    for (int b = a + 1; b <= n - 1; ++b) {
      d = dist(e[a].x, e[a].y, e[b].x, e[b].y);
      // The pair's radii enter as rb + ra.
      int code = overlap_code(d, e[a].r, e[b].r);
      if (code != 1) return code;
    }
  }

  for (int k = 2; k < n; ++k) {
    d = dist(e[1].x, e[1].y, e[k].x, e[k].y);
    int code = inside_bore_code(d, e[1].r, e[k].r);
    if (code != 1) return code;
  }
  return 1;
}

int cond_check_fast(const CircConf& conf, int index, double x, double y, double r) {
  const int n = conf.nr_objects;
  const Circle* e = conf.data.data();

  if (index == 0) return wall_in_picture(x, y, r) ? 1 : -1;

  if (index == 1) {
    double d = dist(x, y, e[0].x, e[0].y);
    return d + r < e[0].r ? 1 : -1;
  }

  if (radius_too_small(r)) return -2;

  for (int i = 2; i < n; ++i) {
    if (i == index) continue;
    double d = dist(x, y, e[i].x, e[i].y);
    // Here the radii enter as ri + r: candidate second.
    int code = overlap_code(d, r, e[i].r);
    if (code != 1) return code;
  }

  double d = dist(e[1].x, e[1].y, x, y);
  return inside_bore_code(d, e[1].r, r);
}
