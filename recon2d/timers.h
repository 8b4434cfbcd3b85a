#pragma once
// Process-wide timing accumulators of the 2D reconstruction, in whole seconds
// (sums of differences of two readings of the time clock). The driver sets
// them to 0 before its loop and prints them in its report.

#include <ctime>

extern int proj_time;  // added to by survivor selection, around each projection
extern int cond_time;  // added to by mutation, around validity checks
extern int mut1_time;  // add-inclusion mutations
extern int mut2_time;  // remove-inclusion mutations
extern int mut3_time;  // move mutations
extern int mut4_time;  // resize mutations

// The clock reading the driver seeded the generator with.
extern std::time_t s_time;
