#pragma once
// Scoring and survivor selection of the 2D reconstruction: the last step of
// every generation.

#include <cstdio>
#include <vector>

#include "acquisition2d/init_settings.h"
#include "recon2d/population.h"
#include "recon2d/timers.h"

// 1. Scores every individual whose fitness is exactly kUnscored: it is
//    projected with proj_fast at all settings.proj_num angles, or with proj
//    at each of them when settings.projector is kExact (detector
//    positions 0 ... pic_size - 1, spacing 1, centre ((pic_size - 1) / 2,
//    (pic_size - 1) / 2)), and with n = nr_objects its score is
//      kUnscored                                        when n > penalty_count,
//      proj_weight * E + penalty_weight * penalty_table[n - 1]  otherwise,
//    E being the sum over angles k and bins j of |trunc(bin - measured[k *
//    pic_size + j])|: only the whole part of each difference counts. Every
//    other fitness is trusted. The seconds spent projecting go to proj_time;
//    every individual scored adds 1 to pop.evaluations.
// 2. Cuts the population back to base_size: the offspring base_size,
//    base_size + 1, ... are taken in order, each competing with the worst
//    survivor w (largest fitness among 0 ... base_size - 1, lowest index among
//    equals; searched again only after a replacement). An offspring strictly
//    better than w takes w's slot; otherwise it is dropped. The vacated
//    offspring slots are removed from the store.
// 3. Walks the individuals in order; each one strictly better than best_value
//    becomes the best (best_value, best_index) and prints
//    "best_value: %lf\tindex: %d\n".
//    The line goes to improvement_output (below). When `printed` is given,
//    each such line is also appended to it.
// settings.proj_angle holds proj_num angles, measured proj_num * pic_size
// values, penalty_table penalty_count. With no angles (proj_num 0) nothing is
// projected and E is 0. Returns 0.
// One best-value line of step 3: the new best value and its index.
struct Improvement {
  double value = 0;
  int index = 0;
};

int topOfThePops(Population& pop, int base_size, double& best_value, int& best_index,
                 const double* measured, const InitParams& settings, int penalty_count,
                 const double* penalty_table, double proj_weight, double penalty_weight,
                 wall_clock::Clock clock = nullptr, std::vector<Improvement>* printed = nullptr);

// Where an improved best value is printed (step 3, and the tuned search's
// polish): null for standard output, as the program has it; the Python
// package points it at the one 2D run it holds at a time.
extern std::FILE* improvement_output;

// improvement_output, or standard output.
inline std::FILE* improvement_stream() { return improvement_output ? improvement_output : stdout; }
