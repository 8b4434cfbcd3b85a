#pragma once
// The 2D driver's convergence log "out/log.csv": a CSV file with the header
//   generation,evaluations,best,mean,worst,inclusions_best,seconds
// and one row per generation, from generation 1 (the loaded population is
// first scored in the first generation's selection). Each row: the
// individuals scored so far, the best value so far, the mean and worst
// fitness of the survivors, the inclusion count of the best configuration
// and the seconds since the run started. Every column but the last is a
// function of the seed and the control files alone.

#include <string>

#include "recon2d/population.h"
#include "support/progress_log.h"

inline constexpr const char* kPipeLogHeader =
    "generation,evaluations,best,mean,worst,inclusions_best,seconds";

// One row of the log, as numbers.
struct PipeLogRow {
  int generation = 0;
  long long evaluations = 0;
  double best = 0, mean = 0, worst = 0;
  int inclusions_best = 0;
  double seconds = 0;
};

// The row after `generation` for the survivors in pop, best_index naming
// the best one.
PipeLogRow pipe_log_row(int generation, double best_value, int best_index, const Population& pop,
                        double seconds);

class PipeRunLog : public progress_log::RunLog {
 public:
  // Creates the file and writes the header; false with errno set when it
  // cannot.
  bool open(const std::string& path) { return csv_.open(path, kPipeLogHeader); }

  // The row after `generation` for the survivors in pop, best_index naming
  // the best one. False with errno set when the write fails; the log is
  // closed then.
  bool write(int generation, double best_value, int best_index, const Population& pop,
             double seconds);
};
