/*
 * Advances the caller's population by one generation per step, and turns a stage that fails or is
 * interrupted into the reason the search ends.
 */
#include "recon3d/genetic_search.h"

#include "recon3d/generation.h"
#include "recon3d/simplify.h"

SearchEnd GeneticSearch::step(SphereRunContext& run, const ProjArray& input, SpherePopulation& pop,
                              int iteration) {
  const int done = nextGeneration(run, input, pop);
  if (done == 0) return SearchEnd::kNoGeneration;
  if (done == kGenerationInterrupted) return SearchEnd::kInterrupted;
  // Iterations 0, 10 and 20 simplify, 11 does not; an interrupted generation has already returned
  // above, so its population is never simplified here.
  if (iteration % 10 == 0 && !simplify(run, pop.members.data(), pop.size()))
    return SearchEnd::kNoSimplification;
  return SearchEnd::kGoOn;
}

SearchEnd GeneticSearch::finish(SphereRunContext& run, const ProjArray&, SpherePopulation& pop) {
  return simplify(run, pop.members.data(), pop.size()) ? SearchEnd::kGoOn
                                                       : SearchEnd::kNoSimplification;
}
