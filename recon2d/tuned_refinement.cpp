// The tuned 2D search's pipe-radius mutation and final refinement.

#include "recon2d/tuned_refinement.h"

#include <cstddef>

#include "geometry2d/unif_rand.h"
#include "geometry2d/validity.h"
#include "recon2d/selection.h"

double score_pipe(Population& counter, const CircConf& conf, const PipeScoring& scoring) {
  // One individual, no offspring and a best that nothing beats: survivor
  // selection then only scores it, and prints nothing.
  Population one;
  one.append(conf);
  double best = -1.0;
  int index = 0;
  topOfThePops(one, 1, best, index, scoring.measured, *scoring.settings,
               static_cast<int>(scoring.penalty_table->size()), scoring.penalty_table->data(),
               scoring.proj_weight, scoring.penalty_weight);
  counter.evaluations += one.evaluations;
  return one.fitness[0];
}

void mutate_pipe_radii(Population& pop, double probability) {
  const int size = pop.pop_size();
  for (int i = 0; i < size; ++i) {
    if (!(probability > unif_rand())) continue;
    const std::size_t entry = unif_rand() < 0.5 ? 0 : 1;
    const double change = (2 * unif_rand() - 1) * kPipeRadiusStep;
    CircConf copy = pop.population[static_cast<std::size_t>(i)];
    if (copy.nr_objects < 2) continue;
    copy.data[entry].r += change;
    if (cond_check(copy) == 1) pop.append(std::move(copy));
  }
}

double refine_pipe(Population& counter, CircConf& conf, double value, const PipeScoring& scoring) {
  static constexpr double kSteps[] = {1.0, 0.5, 0.25, 0.1, 0.05, 0.02};
  for (const double step : kSteps) {
    bool changed = true;
    while (changed) {
      changed = false;
      for (int e = 0; e < conf.nr_objects; ++e) {
        for (int field = 0; field < 3; ++field) {
          for (const double sign : {1.0, -1.0}) {
            CircConf trial = conf;
            Circle& c = trial.data[static_cast<std::size_t>(e)];
            double* value_of[] = {&c.x, &c.y, &c.r};
            *value_of[field] += sign * step;
            if (cond_check(trial) != 1) continue;
            const double f = score_pipe(counter, trial, scoring);
            if (f < value) {
              conf = std::move(trial);
              value = f;
              changed = true;
            }
          }
        }
      }
    }
  }
  return value;
}
