#pragma once
// Mutation of the 2D reconstruction: add or remove an inclusion, move one,
// resize one; the wall and the bore (entries 0 and 1) are never changed by
// them. The tuned search adds two more: the pipe radii, split or merge.

#include "geometry2d/circ_conf.h"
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

// The tuned search's two further mutations, run after the three above in
// each of its generations: the wall and bore radii, and splitting or merging
// inclusions.

// The tuned search's probability of the pipe-radius mutation per individual.
inline constexpr double kTunedPipeProbability = 0.1;

// The largest change of the wall or bore radius one mutation makes.
inline constexpr double kPipeRadiusStep = 0.5;

// For every individual i of 0 ... pop_size - 1, in order: a probability
// test (p > unif_rand(), strictly); when it passes, one draw picks the
// circle (below 0.5: the wall, entry 0; otherwise the bore, entry 1) and
// one more the change, (2 u - 1) * kPipeRadiusStep. The changed copy is
// appended (unscored) when it is still valid (cond_check 1).
void mutate_pipe_radii(Population& pop, double probability);

// The changes of inclusions that the tuned search makes, without draws; i
// and j name inclusions (2 ... nr_objects - 1). The result holds exactly
// nr_objects entries; it is not checked for validity.
//
// conf without inclusion i, the entries after it in their order.
CircConf without_inclusion(const CircConf& conf, int i);
// conf with inclusion i replaced by two beside each other along the
// direction `angle` (radians): each of radius max(r / sqrt 2, at least
// min_search_radius), so that the two keep i's area when they can, their
// centres r' + kSplitGap on either side of i's centre (they do not
// touch); the first in i's place, the second as the last entry.
inline constexpr double kSplitGap = 0.01;
CircConf split_inclusion(const CircConf& conf, int i, double angle);
// conf with inclusions i < j replaced by one in i's place: the circle of
// their summed area at their area-weighted centre; j is removed.
CircConf merge_inclusions(const CircConf& conf, int i, int j);
// The inclusion other than i whose centre is nearest to i's (the lowest
// index among equals); -1 when i is the only one.
int nearest_inclusion(const CircConf& conf, int i);

// The tuned search's probability of splitting or merging per individual.
inline constexpr double kTunedSplitMergeProbability = 0.02;

// Two inclusions that the search has merged into one (or one it has cut in
// two) are found by no move or resize, which change one inclusion at a
// time. For every individual i of 0 ... pop_size - 1 (all present at the
// call), in order: a probability test (p > unif_rand(), strictly); when it
// passes and the individual holds an inclusion: one unif_rand picks the
// kind (below 0.5: split, otherwise merge), one rand() the inclusion d = 2
// + rand() % (n - 2), and a split draws one more unif_rand u for the
// direction u * pi; a merge joins d with its nearest inclusion and makes
// nothing when d is the only one. The copy is appended (unscored) when it
// is valid (cond_check 1).
void split_or_merge(Population& pop, double probability);
