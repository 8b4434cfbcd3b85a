#pragma once
// One run of the 3D reconstruction: what voxelbreed does between its option
// scan and its exit status, in the run's steps. start reads the
// projections, initialises, draws and scores the population and prints its
// best fitness; each iteration runs a generation, a simplification after
// every tenth from the first, and prints a progress line; finish simplifies
// once more and writes the best member.
//
// A run owns its projections, its context and its population, so several
// runs can live in one process. The values the programs keep process-wide
// (picSize, the picture, the generator's sequence, the operator
// probabilities, worstfitness, worstplace and the offspring buffers) are
// kept per thread, so runs on two threads share nothing; between the
// iterations of two runs on one thread those values would have to be
// handed over, and picSize must be the same for both.

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "recon3d/checkpoint.h"
#include "recon3d/population.h"
#include "recon3d/run_context.h"
#include "recon3d/run_log.h"
#include "recon3d/search.h"
#include "recon3d/voxelbreed_command.h"
#include "sphere3d/voxelbreed.h"
#include "support/progress_log.h"
#include "support/status_line.h"
#include "support/stop_rule.h"

// The exit status of a run that has to end at once; empty while it goes on.
using RunEnd = std::optional<int>;

// What a caller inside this process (the Python package) puts in place of
// voxelbreed's files and streams; the defaults are voxelbreed's own.
struct RunHost {
  std::FILE* out = stdout;  // the lines voxelbreed prints on standard output
  std::FILE* err = stderr;  // and those on standard error
  // Projections in memory, used instead of reading settings.inputFileName
  // when `values` is set; they must outlive the run.
  ProjArray input;
  // false: finish writes no result file and no summary line; the best
  // member stays in population().
  bool writeResult = true;
  // Gets every row of the log as it is made, whether or not -l writes it.
  std::function<void(const SphereLogRow&)> onRow;
};

class SphereReconstruction {
 public:
  // Takes the settings; the scoring threads are -j's, or every processor
  // this process may use, and never more than those processors (a line on
  // standard error says so). start() lowers them further when their cubes
  // would not fit in memory (recon3d/memory_plan.h).
  explicit SphereReconstruction(const VoxelbreedSettings& settings, RunHost host = {});
  // Frees the offspring buffers nG and newfitness (they hold nothing
  // between generations, so another run alive only allocates them again).
  ~SphereReconstruction();
  SphereReconstruction(const SphereReconstruction&) = delete;
  SphereReconstruction& operator=(const SphereReconstruction&) = delete;

  // Steps 1 to 6: each failure prints its message and ends the run with
  // status 1. With -l the log is created first (a file that cannot be
  // created ends the run with status 1 and one line on standard error) and
  // gets its row 0 here. With --resume the run is taken from the checkpoint
  // instead (resume()); with --checkpoint the first checkpoint is written.
  RunEnd start();
  // The loop begins: the time limit (--time) counts from here; with
  // `timer` (voxelbreed) it also cuts a generation in progress short
  // (stop_rule::RunStop::begin). False when the timer cannot be set: the run
  // goes on without a time limit.
  bool beginLoop(bool timer);
  // Whether the run stops before its next iteration, and why: the one stop
  // test (support/stop_rule.h) with epsilon, the iteration limit, the
  // evaluations the search has left, the time limit and a signal
  // (support/interrupt.h) or what the host says. Asked again after finish,
  // it names how the run ended.
  stop_rule::Stop stop(const stop_rule::HostSays& host = {}) const;
  bool done() const { return stop() != stop_rule::Stop::kGoOn; }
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

  // Writes the checkpoint (--checkpoint) of the run as it stands between two
  // iterations; a write that fails says so on standard error and the run
  // goes on. checkpointIfDue writes it when its interval has passed, SIGUSR1
  // asked for it or --checkpoint-iterations says so.
  void writeCheckpoint();
  void checkpointIfDue();

  // For tests: the context before start (its kernels, say), the population.
  SphereRunContext& context() { return run_; }
  const SpherePopulation& population() const { return pop_; }
  int iterations() const { return iter_; }

 private:
  RunEnd resume();
  RunEnd refuseCheckpoint(const std::string& reason) const;
  RunEnd takeCheckpoint(SphereCheckpoint& c);
  void replayProgress() const;
  RunEnd refuseLogOverFiles() const;
  RunEnd refuseCheckpointOverFiles() const;
  RunEnd readProjections();
  std::string inputName() const;  // for a message: the file quoted, or the projections given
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
  void pointToTheTunedSearch() const;  // a plain run's result that piles up spheres
  void showStatus();
  int writeResultVolume(const Conf& best) const;

  VoxelbreedSettings settings_;
  RunHost host_;
  std::unique_ptr<Proj[]> inputProj_;  // what readInput read
  ProjArray input_;                    // the same with its size
  SphereRunContext run_;
  SpherePopulation pop_;
  std::unique_ptr<SphereSearch> search_;  // -t: the tuned search; otherwise the genetic algorithm
  int iter_ = 0;                          // iterations done
  stop_rule::RunStop stop_;
  SphereRunLog log_;
  progress_log::Stopwatch clock_;  // from the run's construction, or as the checkpoint says
  // Where the progress lines' best changed, for the checkpoint: a resumed run
  // prints the standard output of the run never stopped from it.
  std::vector<ProgressMark> progress_;
  std::uint64_t inputFingerprint_ = 0;
  progress_log::Stopwatch sinceCheckpoint_;
  status_line::StatusLine status_;  // on stderr: a terminal or --progress
};

// The line a plain run's summary adds when its result of `spheres` holds
// many more than the `pruned` that change its drawing: the note that the
// tuned search (-t) prunes them. None otherwise.
std::optional<std::string> tunedSearchNote(int spheres, int pruned);

// The settings a checkpoint must have been made with, as (option, value)
// pairs: those that decide the run's course. The seed is not among them
// (the generator's state is in the checkpoint), nor the threads (any number
// gives the same run), the file names, or the checkpoint options.
checkpoint_file::Settings checkpointSettings(const VoxelbreedSettings& s);
