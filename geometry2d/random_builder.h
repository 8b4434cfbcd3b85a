#pragma once
// Random valid pipe configurations. Every random number is one unif_rand()
// draw; the number and order of draws is part of the behaviour.

#include "geometry2d/circ_conf.h"
#include "geometry2d/circle_list.h"  // kMaxCircleEntries

// Placement attempts per inclusion of add_circle and of add_circle_fast.
inline constexpr int kPlacementAttempts = 1000;
inline constexpr int kPlacementAttemptsFast = 100;

// Radius draws per inclusion after which the growth pass gives up (-1). The
// growth of an inclusion is reachable exactly when the configuration is valid
// with that inclusion at the minimum radius, and then every draw has a chance
// of at least 1/32768 of hitting it; a configuration that is invalid at the
// minimum radius is refused before any draw.
inline constexpr int kMaxGrowthDraws = 1000000;

// Sets nr_objects to 2 and draws a pipe centred in the picture: two draws,
// outer radius pic_size / 2 - U1 * 10, bore radius (outer - 2) - U2 * 10.
// data grows to two entries when it holds fewer.
void add_cylinder(CircConf& conf);

// Appends count inclusions of minimum radius x inside the bore and grows each
// to a random radius within its clearance. Returns
//    0  success: nr_objects grew by count and cond_check(conf) is 1;
//   -1  an inclusion finds no place (x above the largest free radius + 1e-6, or
//       the placement attempts used up), the growth pass cannot make the
//       configuration valid, or count would take nr_objects past
//       kMaxCircleEntries; the caller discards conf;
//   -2  count < 1, conf unchanged.
// data grows to nr_objects + count entries when it holds fewer.
int add_circle(CircConf& conf, int count, double x);

// The same with kPlacementAttemptsFast placement attempts per inclusion.
int add_circle_fast(CircConf& conf, int count, double x);
