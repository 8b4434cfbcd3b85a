#pragma once
// Timing of the 2D reconstruction, in whole seconds: sums of differences of
// two readings of the time clock. The driver sets the accumulators to 0
// before its loop and prints them in its report.

#include <ctime>

#include "support/wall_clock.h"

// The accumulators that the operators add to. They are process-wide: one
// record, so that the driver's report takes them in one piece.
struct OperatorTimes {
  int proj_time = 0;  // added to by survivor selection, around each projection
  int cond_time = 0;  // added to by mutation, around validity checks
  int mut1_time = 0;  // add-inclusion mutations
  int mut2_time = 0;  // remove-inclusion mutations
  int mut3_time = 0;  // move mutations
  int mut4_time = 0;  // resize mutations
};
extern OperatorTimes operator_times;

// The names the operators add to, each one field of operator_times.
inline int& proj_time = operator_times.proj_time;
inline int& cond_time = operator_times.cond_time;
inline int& mut1_time = operator_times.mut1_time;
inline int& mut2_time = operator_times.mut2_time;
inline int& mut3_time = operator_times.mut3_time;
inline int& mut4_time = operator_times.mut4_time;

// The clock reading the driver seeded the generator with.
extern std::time_t s_time;
