#include "geometry2d/random_builder.h"

#include <cmath>

#include "geometry2d/arith.h"
#include "geometry2d/circle_list.h"
#include "geometry2d/picture_settings.h"
#include "geometry2d/radius_feasibility.h"
#include "geometry2d/unif_rand.h"
#include "geometry2d/validity.h"

namespace {

int add_inclusions(CircConf& conf, int count, double x, int attempts) {
  if (count < 1) return -2;
  const int n0 = conf.nr_objects;
  if (count > kMaxCircleEntries - n0) return -1;
  const int end = n0 + count;
  if (conf.data.size() < static_cast<std::size_t>(end)) conf.data.resize(end);

  for (int i = n0; i < end; ++i) conf.data[i].r = x;

  // Candidate centres are drawn in the bounding square of the bore.
  const Circle bore = conf.data[1];
  const double xmin = bore.x - bore.r, xmax = bore.x + bore.r;
  const double ymin = bore.y - bore.r, ymax = bore.y + bore.r;

  // Placement: each new inclusion, at the minimum radius, somewhere it fits.
  for (int i = n0; i < end; ++i) {
    if (x > get_max_radius(conf) + 1e-6) return -1;
    conf.nr_objects++;
    Circle& c = conf.data[i];
    bool placed = false;
    for (int a = 0; a < attempts && !placed; ++a) {
      double u = unif_rand();
      c.x = (xmax - xmin) * u + xmin;
      u = unif_rand();
      c.y = (ymax - ymin) * u + ymin;
      placed = cond_check_fast(conf, i, c.x, c.y, c.r) == 1;
    }
    if (!placed) return -1;
  }

  // Growth: each new inclusion to a random radius between x and its clearance
  // v. With inclusions present at the call, v is also kept clear of every
  // other inclusion; into an empty bore only the bore wall bounds it and
  // cond_check decides against the neighbours.
  for (int i = n0; i < end; ++i) {
    Circle& c = conf.data[i];
    double v = bore.r - dist(c.x, c.y, bore.x, bore.y);
    if (n0 != 2) {
      for (int k = 2; k < end; ++k) {
        if (k == i) continue;
        const Circle& o = conf.data[k];
        v = min_d(v, dist(c.x, c.y, o.x, o.y) - o.r);
      }
    }
    // The entry still has radius x, at which its placement (and the growth of
    // the entries before it) found it valid. If the configuration is invalid
    // now, the cause lies outside this entry (for instance a wall reaching the
    // picture's edge) and no radius can mend it. Otherwise a draw of exactly 0
    // gives x back, so the draws end after about 32768 tries at the worst;
    // kMaxGrowthDraws only guards against the unexpected.
    if (cond_check(conf) != 1) return -1;
    bool grown = false;
    for (int draws = 0; draws < kMaxGrowthDraws && !grown; ++draws) {
      double u = unif_rand();
      c.r = (v - x) * u + x;
      grown = cond_check(conf) == 1;
    }
    if (!grown) return -1;
  }
  return 0;
}

}  // namespace

void add_cylinder(CircConf& conf) {
  conf.nr_objects = 2;
  if (conf.data.size() < 2) conf.data.resize(2);
  const double centre = pic_size / 2.0;
  conf.data[0].x = centre;
  conf.data[0].y = centre;
  conf.data[1].x = centre;
  conf.data[1].y = centre;
  double u = unif_rand();
  conf.data[0].r = pic_size / 2.0 - u * 10;
  u = unif_rand();
  conf.data[1].r = (conf.data[0].r - 2) - u * 10;
}

int add_circle(CircConf& conf, int count, double x) {
  return add_inclusions(conf, count, x, kPlacementAttempts);
}

int add_circle_fast(CircConf& conf, int count, double x) {
  return add_inclusions(conf, count, x, kPlacementAttemptsFast);
}
