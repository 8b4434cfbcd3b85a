#pragma once
// The tuned 2D search (a tenth value 1 in "parameters.t"): the operators
// never change the wall and bore radii, so their first draw would stay; here
// a further mutation changes them, and the best configuration is refined
// locally at the end.

#include <vector>

#include "acquisition2d/init_settings.h"
#include "recon2d/population.h"

// What a configuration is scored against, as survivor selection scores it.
struct PipeScoring {
  const double* measured = nullptr;
  const InitParams* settings = nullptr;
  const std::vector<double>* penalty_table = nullptr;
  double proj_weight = 0;
  double penalty_weight = 0;
};

// The score survivor selection gives conf (one evaluation, counted in pop).
double score_pipe(Population& counter, const CircConf& conf, const PipeScoring& scoring);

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

// Local refinement of `conf` (valid, scored `value`), no random draws: for
// the steps 1, 0.5, 0.25, 0.1, 0.05 and 0.02 px in turn, passes over every
// entry (wall, bore, inclusions) and its x, y and r, each by +step and
// -step; a change that keeps the configuration valid and lowers the score
// strictly is kept at once; a step ends after a pass without a change.
// Returns the refined configuration's score; conf is changed in place.
double refine_pipe(Population& counter, CircConf& conf, double value, const PipeScoring& scoring);
