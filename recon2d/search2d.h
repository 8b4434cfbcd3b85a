#pragma once
// What a 2D search is to the driver (driver.h): one generation step and one
// finish. The genetic algorithm and the tuned search (a tenth value 1 in
// "parameters.t") implement it; the driver's loop, and the one of the run in
// memory (pipe_reconstruction.h), run the steps until the one stop test
// (PipeRunStop, support/stop_rule.h) says the run stops.

#include <memory>
#include <vector>

#include "acquisition2d/init_settings.h"
#include "recon2d/control_files.h"
#include "recon2d/driver.h"
#include "recon2d/population.h"
#include "recon2d/run_log.h"
#include "recon2d/score.h"
#include "support/progress_log.h"
#include "support/stop_rule.h"

// One "best_value: %lf\tindex: %d" line of standard output: survivor
// selection of generation `generation` printed it.
struct BestLine {
  int generation = 0;
  double value = 0;
  int index = 0;
};

// Where the search stands after each generation, and what it records of
// itself: the log and the time since the run started.
struct SearchState {
  double best_value = kUnscored;  // kUnscored: nothing scored yet
  int best_index = 0;
  int generation = 0;
  // The best-value lines printed so far: a resumed run prints the standard
  // output of the run never stopped from them.
  std::vector<BestLine> printed;
  PipeRunLog log;
  progress_log::Stopwatch clock;
};

// A 2D run's stop test (support/stop_rule.h): the generation limit
// max_iter, the best value at or below the target value, and the time limit
// (seconds; 0: none), with the signals or what the host says. The
// parameters outlive it.
class PipeRunStop {
 public:
  PipeRunStop(const RunParameters& params, double time_limit)
      : params_(&params), stop_(stop_rule::Limits{params.max_iter, time_limit}) {}
  // The loop begins, and a generation has ended (stop_rule::RunStop).
  bool begin(bool timer) { return stop_.begin(timer); }
  void generation_ended() { stop_.generationEnded(); }
  stop_rule::Stop test(const SearchState& search, const stop_rule::HostSays& host = {}) const {
    return stop_.test({.iterations = search.generation,
                       .targetReached = !(search.best_value > params_->target_value)},
                      host);
  }

 private:
  const RunParameters* params_;
  stop_rule::RunStop stop_;
};

// What a search runs with: the run's parameters and what every
// configuration is scored against (score.h). The records pointed to outlive
// the search.
struct Search2dSetup {
  const RunParameters* params = nullptr;
  const std::vector<double>* penalty_table = nullptr;
  const InitParams* settings = nullptr;
  const std::vector<double>* measured = nullptr;
};

class Search2d {
 public:
  explicit Search2d(const Search2dSetup& setup) : setup_(setup) {}
  virtual ~Search2d() = default;

  // One generation: crossover, mutation (and the search's further
  // mutations), scoring and survivor selection down to base_size, each
  // timed on the wall clock into report.
  void step(Population& pop, int base_size, SearchState& search, TimingReport& report);
  // The search's end, once the loop has stopped and a best value exists.
  virtual void finish(Population& pop, SearchState& search) { (void)pop, (void)search; }

 protected:
  // The mutations a search adds after the three of every generation;
  // false when it adds none (nothing is timed then).
  virtual bool furtherMutations(Population& pop) {
    (void)pop;
    return false;
  }
  const Search2dSetup& setup() const { return setup_; }

 private:
  Search2dSetup setup_;
};

// The search the parameters ask for.
std::unique_ptr<Search2d> makeSearch2d(const Search2dSetup& setup);
