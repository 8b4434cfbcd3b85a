#pragma once
// Mutation of the 2D reconstruction: add or remove an inclusion, move one,
// resize one. The wall and the bore (entries 0 and 1) are never changed.

#include "recon2d/population.h"
#include "recon2d/timers.h"

// Half the side of the square a moved centre is drawn from, and the largest
// change of a resized radius.
inline constexpr double kMoveReach = 5.0;
inline constexpr double kResizeReach = 2.5;

// For every individual present at entry, i = 0 ... S - 1, with parent P and n
// its nr_objects, three independent steps on P itself (a mutant is never
// mutated again in the same call); valid mutants are appended unscored, in
// the order count, move, resize:
//   1. count: u = unif_rand() <= p_count; then rand() even: add one inclusion
//      of at least min_search_radius with add_circle_fast at entry n; odd:
//      when P has two or more inclusions, remove d = 2 + rand() % (n - 2) and
//      keep the mutant when cond_check accepts it;
//   2. move: u = unif_rand() <= p_move and two or more inclusions; inclusion
//      d = 2 + rand() % (n - 2) gets a centre drawn (x first, then y) from the
//      square of half side kMoveReach around its own, clipped to the bore's
//      bounding square; the mutant is made only when cond_check_fast accepts
//      the new centre;
//   3. resize: u = unif_rand() <= p_size and two or more inclusions;
//      inclusion d = 2 + rand() % (n - 2) gets a radius drawn from
//      [max(r - kResizeReach, min_search_radius), r + kResizeReach], accepted
//      by cond_check_fast as for a move.
// Timers (whole seconds): mut1_time every add; mut2_time every remove, also
// one skipped for too few inclusions; mut3_time every individual's move step;
// mut4_time every resize step that passed its probability test; cond_time
// every validity test of a remove, move or resize with what follows it.
//
// Returns 0. When memory for a mutant cannot be obtained the call ends at
// once with -1 and the population holds exactly what it held at entry.
int mutation(Population& pop, double p_count, double p_move, double p_size,
             wall_clock::Clock clock = nullptr);
