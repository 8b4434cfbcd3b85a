#pragma once
// What a 3D search is to the run (reconstruction.h): one generation step and
// one finish over the run's context and population. The genetic algorithm
// (genetic_search.h) and the tuned search (tuned_search.h) implement it;
// where the run stops is decided by the one stop test (support/stop_rule.h)
// between two steps, with the evaluations the search says are left.

#include <cstdint>
#include <string>
#include <vector>

#include "recon3d/population.h"
#include "recon3d/run_context.h"
#include "sphere3d/voxelbreed.h"

// How a step or a finish ended: kGoOn when it went well; otherwise what
// could not be done (the run prints its message and ends).
enum class SearchEnd {
  kGoOn,
  kNoGeneration,      // "Can't do nextGeneration."
  kNoSimplification,  // "Can't do the simplification.", the best member written as it stands
  kNoRefinement,      // "Can't do the simplification.", nothing written
  // A step cut short by SIGINT, SIGTERM or the time limit
  // (support/interrupt.h): the population stands as before it, nothing is
  // reported, and the stop test ends the run.
  kInterrupted,
};

class SphereSearch {
 public:
  virtual ~SphereSearch() = default;
  // Generation `iteration` (0 for the first) over pop, scored against input.
  virtual SearchEnd step(SphereRunContext& run, const ProjArray& input, SpherePopulation& pop,
                         int iteration) = 0;
  // The evaluations the generations may still use; -1 without a budget.
  virtual std::int64_t generationEvaluationsLeft(const SphereRunContext& run) const = 0;
  // The search's end, before the best member is written.
  virtual SearchEnd finish(SphereRunContext& run, const ProjArray& input,
                           SpherePopulation& pop) = 0;
  // Whether the finish is reported as one more iteration (a progress line
  // and a log row).
  virtual bool finishIsAnIteration() const = 0;

  // The search's own state between two steps, as plain values, for a
  // checkpoint (recon3d/checkpoint.h); restoreState takes them back for a
  // population of popSize and says false when they cannot be this search's.
  virtual std::vector<std::int64_t> saveState() const = 0;
  virtual bool restoreState(const std::vector<std::int64_t>& values, int popSize) = 0;
  // Lines the end-of-run summary adds about the result (without the
  // program's name); limitReached: the budget or the iteration limit ended
  // the run. None by default.
  virtual std::vector<std::string> endNotes(const ProjArray&, const SpherePopulation&,
                                            bool /*limitReached*/) const {
    return {};
  }
  // Columns the convergence log adds before its seconds (",name,...") and
  // their values for a row (",v,..."); none by default, so the genetic
  // algorithm's log keeps its columns.
  virtual const char* logHeaderExtra() const { return ""; }
  virtual std::string logExtra(const SpherePopulation&) const { return {}; }
};
