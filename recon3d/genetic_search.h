#pragma once
// The genetic algorithm as a search (search.h): each step is one generation
// (generation.h) and, after generations 1, 11, 21, ..., the simplification
// (simplify.h); the finish simplifies once more.

#include "recon3d/search.h"

class GeneticSearch final : public SphereSearch {
 public:
  SearchEnd step(SphereRunContext& run, const ProjArray& input, SpherePopulation& pop,
                 int iteration) override;
  std::int64_t generationEvaluationsLeft(const SphereRunContext& run) const override {
    return run.evaluationsLeft();
  }
  SearchEnd finish(SphereRunContext& run, const ProjArray& input, SpherePopulation& pop) override;
  bool finishIsAnIteration() const override { return false; }
  // The generations' state is the run's (the population, worstfitness and
  // worstplace, the known fitness): the search itself holds none.
  std::vector<std::int64_t> saveState() const override { return {}; }
  bool restoreState(const std::vector<std::int64_t>& values, int) override {
    return values.empty();
  }
};
