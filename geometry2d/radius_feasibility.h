#pragma once
// How large a free circle the bore of a configuration can still take.

#include "geometry2d/circ_conf.h"

// True when a further inclusion of radius x fits at one of a fixed sequence of
// extreme positions, tested with cond_check on a private copy of conf with the
// trial circle appended:
//   phase A, for each inclusion i in entry order: touching the bore wall on the
//     diameter through i, on i's side when x fits that gap, else on the far side;
//   phase B, for each pair (j, k) in order (2,3), (2,4), ..., (3,4), ...:
//     beside j, then beside k on the segment between them when the gap is wider
//     than 2x; else touching both, at the two crossing points.
// A position that does not exist in floating point (crossing circles that miss
// each other by rounding, non-finite coordinates) is skipped.
// min_search_radius is lowered to the smallest of x and the inclusion radii for
// the duration of the call and restored before it returns. With no inclusion
// nothing is tried and the result is false. conf must hold nr_objects >= 2.
// When accepted is given and the result is true, it receives the trial circle
// as it stood at the position found (its radius may have shrunk by rounding at
// a position touching two inclusions).
//
// Two forms give the same result and the same accepted circle: kIncremental
// asks cond_check about conf once and tests only the trial circle at each
// position (cond_check_fast); kWhole runs cond_check on the copy at each
// position, the plain form that the tests compare with.
enum class RadiusCheck { kIncremental, kWhole };
bool is_radius_safe(const CircConf& conf, double x, Circle* accepted = nullptr,
                    RadiusCheck form = RadiusCheck::kIncremental);

// The largest radius of a further inclusion that fits in the bore:
//   no inclusion: the bore radius rB;
//   one inclusion: (dist(bore, inclusion) + (rB - r2)) / 2, the wider gap on
//     the bore diameter through the inclusion;
//   two or more: bisection over is_radius_safe on [0, rB] down to a width
//     below 0.001; the answer is the largest radius found to fit, 0 if none.
double get_max_radius(const CircConf& conf);
