#pragma once
// Validity of a pipe configuration.
//
// A configuration is valid when
//   1. the wall lies in the picture: x0 - r0 >= 0, y0 - r0 >= 0, x0 + r0 < pic_size,
//      y0 + r0 < pic_size;
//   2. the bore lies strictly inside the wall: dist(0, 1) + r1 < r0;
//   3. every entry has a radius of at least min_search_radius - eps;
//   4. no two inclusions overlap by more than eps: dist - (ra + rb) >= -eps;
//   5. every inclusion lies inside the bore, eps to spare: dist(1, k) - (r1 - rk) <= eps.
// dist is sqrt(dx * dx + dy * dy). The wall is not tested against the
// inclusions, nor the bore against the picture: 1, 2 and 5 together keep
// everything inside.
//
// Result codes of both checks:
//    1  valid
//   -1  the wall leaves the picture, or the bore is not strictly inside the wall
//   -2  a circle is smaller than min_search_radius - eps
//   -3  two inclusions overlap and the centre of the smaller lies in the larger
//       (centre distance <= the larger radius)
//   -4  two inclusions overlap, centre distance above the larger radius
//   -5  an inclusion reaches out of the bore, its centre on or outside the bore circle
//   -6  an inclusion reaches out of the bore, its centre inside the bore circle
//
// Both checks expect nr_objects >= 2 and data holding at least nr_objects
// entries. A coordinate or radius that is not a number never passes a rule.

#include "geometry2d/circ_conf.h"

// Tolerance of every 2D geometric comparison.
inline constexpr double kGeomEps = 1e-6;

// Applies the five rules in order to the whole configuration; the first rule
// that fails gives the code (overlaps in pair order (2,3), (2,4), ..., (3,4), ...).
int cond_check(const CircConf& conf);

// Tests one candidate circle (x, y, r) in the role of entry `index` against
// the entries that role has to respect, without reading entry `index` itself:
//   index 0: only rule 1 for the candidate wall;
//   index 1: only rule 2 against the stored wall;
//   index >= 2: rule 3 for the candidate, rule 4 against every other inclusion
//   2 ... nr_objects - 1, rule 5 against the bore.
// For an inclusion the caller keeps the rest of the configuration valid; a new
// inclusion is counted in nr_objects (as its last entry) before the call.
int cond_check_fast(const CircConf& conf, int index, double x, double y, double r);
