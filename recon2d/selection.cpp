#include "recon2d/selection.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <vector>

#include "acquisition2d/projection.h"
#include "geometry2d/picture_settings.h"
#include "recon2d/timers.h"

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
                 wall_clock::Clock clock) {
  if (clock == nullptr) clock = wall_clock::now;
  const std::size_t size = pop.population.size();

  // Scoring. The records are taken once per call; every projection refills
  // their bins.
  const int views = settings.proj_num;
  std::vector<Projection> records(static_cast<std::size_t>(views > 0 ? views : 0));
  std::vector<Projection*> items;
  items.reserve(records.size());
  for (Projection& p : records) items.push_back(&p);
  const double hi = static_cast<double>(pic_size) - 1.0;
  const double centre = (static_cast<double>(pic_size) - 1.0) / 2;

  for (std::size_t i = 0; i < size; ++i) {
    if (pop.fitness[i] != kUnscored) continue;
    ++pop.evaluations;
    const CircConf& conf = pop.population[i];
    if (views > 0) {
      const std::time_t start = clock();
      if (settings.projector == Projector::kExact) {
        for (int k = 0; k < views; ++k) {
          proj(records[static_cast<std::size_t>(k)], conf,
               settings.proj_angle[static_cast<std::size_t>(k)], 0.0, hi, centre, centre, 1.0);
        }
      } else {
        proj_fast(items.data(), conf, settings.proj_angle.data(), views, 0.0, hi, centre, centre,
                  1.0);
      }
      proj_time += wall_clock::elapsed(start, clock());
    }

    double& score = pop.fitness[i];
    score = 0;
    // A configuration the table does not cover (or one without its pipe
    // entries) is never read beyond the table.
    if (conf.nr_objects > penalty_count || conf.nr_objects < 1) {
      score = kUnscored;
      continue;
    }
    for (int k = 0; k < views; ++k) {
      const Projection& p = records[static_cast<std::size_t>(k)];
      const double* row = measured + static_cast<std::ptrdiff_t>(k) * pic_size;
      for (int j = 0; j < p.nr_bins; ++j) {
        // Only the whole part of a difference counts: 0.9 and -0.9 add
        // nothing, 1.7 adds 1, -2.3 adds 2.
        const double t = std::trunc(p.bins[static_cast<std::size_t>(j)] - row[j]);
        score = proj_weight * std::fabs(t) + score;
      }
    }
    score = penalty_weight * penalty_table[conf.nr_objects - 1] + score;
  }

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
      std::printf("best_value: %lf\tindex: %d\n", best_value, best_index);
    }
  }
  return 0;
}
