#include "recon2d/selection.h"

#include <cstddef>
#include <cstdio>
#include <vector>

#include "recon2d/score.h"
#include "recon2d/timers.h"

std::FILE* improvement_output = nullptr;

namespace {

// The worst survivor: the largest fitness among 0 ... base_size - 1, the
// lowest index among equals.
std::size_t worst_survivor(const std::vector<double>& fitness, std::size_t base_size) {
  std::size_t w = 0;
  for (std::size_t i = 1; i < base_size; ++i) {
    if (fitness[i] > fitness[w]) w = i;
  }
  return w;
}

}  // namespace

int topOfThePops(Population& pop, int base_size, double& best_value, int& best_index,
                 const double* measured, const InitParams& settings, int penalty_count,
                 const double* penalty_table, double proj_weight, double penalty_weight,
                 wall_clock::Clock clock, std::vector<Improvement>* printed) {
  const std::size_t size = pop.population.size();

  // Scoring: the projections' records are taken once per call.
  ScoreWorkspace workspace(clock);
  const Measured2d against{measured,      &settings,   penalty_count,
                           penalty_table, proj_weight, penalty_weight};
  // Two at a time, so that their sums are formed side by side; each score is
  // the one score() gives.
  std::size_t waiting = size;  // an unscored member not yet scored, or size
  for (std::size_t i = 0; i < size; ++i) {
    if (pop.fitness[i] != kUnscored) continue;
    ++pop.evaluations;
    if (waiting == size) {
      waiting = i;
      continue;
    }
    score_two(pop.population[waiting], pop.population[i], against, settings.projector, workspace,
              pop.fitness[waiting], pop.fitness[i]);
    waiting = size;
  }
  if (waiting != size) {
    pop.fitness[waiting] = score(pop.population[waiting], against, settings.projector, workspace);
  }
  proj_time += workspace.seconds;

  // Survivor selection: the offspring compete, in order, with the worst
  // survivor. An offspring that only equals it is dropped.
  if (static_cast<int>(size) > base_size) {
    const std::size_t base = static_cast<std::size_t>(base_size > 0 ? base_size : 0);
    if (base > 0) {
      std::size_t w = worst_survivor(pop.fitness, base);
      for (std::size_t s = base; s < size; ++s) {
        if (pop.fitness[w] > pop.fitness[s]) {
          pop.population[w] = std::move(pop.population[s]);
          pop.fitness[w] = pop.fitness[s];
          w = worst_survivor(pop.fitness, base);
        }
      }
    }
    // The offspring slots are dropped with whatever they still hold; an
    // individual appended later starts unscored again.
    pop.truncate(base);
  }

  // Best update: every improvement of the running best is printed.
  const int kept = pop.pop_size();
  for (int i = 0; i < kept; ++i) {
    const double f = pop.fitness[static_cast<std::size_t>(i)];
    if (best_value > f) {
      best_value = f;
      best_index = i;
      std::fprintf(improvement_stream(), "best_value: %lf\tindex: %d\n", best_value, best_index);
      if (printed != nullptr) printed->push_back(Improvement{best_value, best_index});
    }
  }
  return 0;
}
