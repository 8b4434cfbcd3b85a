#pragma once
// Small arithmetic helpers shared by the geometry, projection and output code.

#include <cmath>

inline int sqr_i(int a) { return a * a; }
inline double sqr_d(double x) { return x * x; }
inline double max_d(double a, double b) { return a > b ? a : b; }
inline double min_d(double a, double b) { return a < b ? a : b; }

// The distance of (ax, ay) and (bx, by) as sqrt(dx * dx + dy * dy), dx and dy
// taken first minus second: every rule and every position of the 2D geometry
// uses this one form.
inline double dist(double ax, double ay, double bx, double by) {
  double dx = ax - bx;
  double dy = ay - by;
  return std::sqrt(dx * dx + dy * dy);
}
