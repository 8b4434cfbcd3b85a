/*
 * Condenses the state after one generation into a PipeLogRow, which PipeRunLog::write() formats as
 * one CSV line.
 */
#include "recon2d/run_log.h"

#include <algorithm>
#include <cstddef>

PipeLogRow pipe_log_row(int generation, double best_value, int best_index, const Population& pop,
                        double seconds) {
  // Starting at 0 makes an empty fitness array give worst 0, matching the mean's guard below.
  double sum = 0, worst = 0;
  for (double f : pop.fitness) {
    sum += f;
    worst = std::max(worst, f);
  }
  const double mean = pop.fitness.empty() ? 0.0 : sum / static_cast<double>(pop.fitness.size());
  // The wall and the bore are entries too: 5 objects mean 3 inclusions.
  const int inclusions = pop.population[static_cast<std::size_t>(best_index)].nr_objects - 2;
  return PipeLogRow{generation, pop.evaluations, best_value, mean, worst, inclusions, seconds};
}

bool PipeRunLog::write(int generation, double best_value, int best_index, const Population& pop,
                       double seconds) {
  const PipeLogRow r = pipe_log_row(generation, best_value, best_index, pop, seconds);
  return csv_.row("%d,%lld,%f,%f,%f,%d,%.3f", r.generation, r.evaluations, r.best, r.mean, r.worst,
                  r.inclusions_best, r.seconds);
}
