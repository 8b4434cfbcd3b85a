#pragma once
// One run of the 3D reconstruction: what voxelbreed does between its option
// scan and its exit status, in the run's steps. start reads the
// projections, initialises, draws and scores the population and prints its
// best fitness; each iteration runs a generation, a simplification after
// every tenth from the first, and prints a progress line; finish simplifies
// once more and writes the best member.
//
// A run owns its projections, its context and its population, so several
// runs can live in one process. Between one run's iterations and another's,
// only the values the generation step shares process-wide (the generator's
// sequence, the operator probabilities, worstfitness and worstplace) would
// have to be handed over; picSize must be the same for runs alive at once.

#include <memory>
#include <optional>

#include "recon3d/population.h"
#include "recon3d/run_context.h"
#include "recon3d/run_log.h"
#include "recon3d/search.h"
#include "recon3d/voxelbreed_command.h"
#include "sphere3d/voxelbreed.h"
#include "support/progress_log.h"
#include "support/status_line.h"

// The exit status of a run that has to end at once; empty while it goes on.
using RunEnd = std::optional<int>;

class SphereReconstruction {
 public:
  // Takes the settings; the scoring threads are -j's, or every processor
  // this process may use, and never more than those processors (a line on
  // standard error says so). start() lowers them further when their cubes
  // would not fit in memory (recon3d/memory_plan.h).
  explicit SphereReconstruction(const VoxelbreedSettings& settings);
  // Frees the offspring buffers nG and newfitness (they hold nothing
  // between generations, so another run alive only allocates them again).
  ~SphereReconstruction();
  SphereReconstruction(const SphereReconstruction&) = delete;
  SphereReconstruction& operator=(const SphereReconstruction&) = delete;

  // Steps 1 to 6: each failure prints its message and ends the run with
  // status 1. With -l the log is created first (a file that cannot be
  // created ends the run with status 1 and one line on standard error) and
  // gets its row 0 here.
  RunEnd start();
  // Whether the run stops before its next iteration: the one stop test
  // (support/stop_rule.h) with the iteration limit, epsilon, the
  // evaluations the search has left and a signal (support/interrupt.h).
  bool done() const;
  // One iteration, and its log row. A failed generation or simplification
  // prints its message and ends the run with status -1; after a failed
  // simplification the best member is written all the same (a line on
  // standard error says so).
  RunEnd iterate();
  // The last simplification and the result, then the summary line on
  // standard error; the exit status: 0, or -1 when the simplification fails
  // (the best member is written as it stands) or the result cannot be
  // written (it then goes to standard output).
  int finish();

  // For tests: the context before start (its kernels, say), the population.
  SphereRunContext& context() { return run_; }
  const SpherePopulation& population() const { return pop_; }
  int iterations() const { return iter_; }

 private:
  RunEnd refuseLogOverFiles() const;
  RunEnd readProjections();
  RunEnd openLog();
  RunEnd initialise();
  RunEnd fitThreadsToMemory();
  void writeWithoutSimplification();
  int failed(SearchEnd end);
  void reportIteration();
  RunEnd makePopulation();
  void findBestAndWorstMembers();
  void logRow();
  void printSummary(bool written);
  void showStatus();
  int writeResultVolume(const Conf& best) const;

  VoxelbreedSettings settings_;
  std::unique_ptr<Proj[]> inputProj_;  // what readInput read
  ProjArray input_;                    // the same with its size
  SphereRunContext run_;
  SpherePopulation pop_;
  std::unique_ptr<SphereSearch> search_;  // -t: the tuned search; otherwise the genetic algorithm
  int iter_ = 0;                          // iterations done
  SphereRunLog log_;
  progress_log::Stopwatch clock_;   // from the run's construction
  status_line::StatusLine status_;  // on stderr: a terminal or --progress
};
