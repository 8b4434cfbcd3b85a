#pragma once
// Small arithmetic helpers shared by the geometry, projection and output code.

inline int sqr_i(int a) { return a * a; }
inline double sqr_d(double x) { return x * x; }
inline double max_d(double a, double b) { return a > b ? a : b; }
inline double min_d(double a, double b) { return a < b ? a : b; }
