#pragma once
// The 2D reconstruction in memory: the driver's run (driver.h) with its
// files given as values, for a caller inside this process (the Python
// package). The starting population is drawn as the driver's generator calls
// draw it and taken through the circle-list text as the driver takes it back
// from "out/circles_g.t", so the same seed and settings give the same run:
// its log rows, best configuration and printed lines. Nothing is read or
// written; the printed lines go to improvement_output (selection.h) and the
// caller's stream.
//
// It sets the 2D side's process-wide values (pic_size, min_search_radius,
// the operators' timers and this thread's generator), so one such run is
// alive at a time.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "acquisition2d/init_settings.h"
#include "recon2d/control_files.h"
#include "recon2d/population.h"
#include "recon2d/run_log.h"
#include "recon2d/search2d.h"
#include "support/stop_rule.h"

// What the driver's files give a run.
struct PipeRunInput {
  GenerationPlan plan;                                                 // "conf.txt"
  std::vector<double> penalty_table = driver_default_penalty_table();  // "penalty.t"
  RunParameters params;    // "parameters.t"; its seed is used
  std::uint32_t seed = 0;  // the ninth value of "parameters.t"
  // "out/init.t", which the generator's calls read; `generation_pic_size`
  // its PIC_SIZE (the default, 100, when the file names none).
  InitParams generation;
  int generation_pic_size = 100;
  // The start directory's "init.t" and its PIC_SIZE, and the measured
  // projections: settings.proj_num rows of pic_size bins.
  InitParams settings;
  int pic_size = 100;
  std::vector<double> measured;
  // Seconds from the end of start(); 0: none.
  double time_limit = 0;
};

class PipeReconstruction {
 public:
  // `out` receives the lines the driver prints during and after its loop
  // (the timing report aside, whose seconds are the wall clock's).
  PipeReconstruction(PipeRunInput input, std::FILE* out);
  PipeReconstruction(const PipeReconstruction&) = delete;
  PipeReconstruction& operator=(const PipeReconstruction&) = delete;

  // Seeds the generator with mix(seed), draws the starting population as
  // the generation phase does and loads it. Empty, or why the run cannot go
  // on (the driver's message for a plan whose circles no pipe takes). The
  // time limit counts from its end.
  std::optional<std::string> start();
  // Whether the run stops before its next generation, and why: the one stop
  // test (PipeRunStop) with what the host says.
  stop_rule::Stop stop(const stop_rule::HostSays& host) const { return stop_.test(search_, host); }
  // One generation, and its log row.
  PipeLogRow iterate();
  // After the loop: empty, or why there is no result (nothing scored below
  // the mark); then the search's finish and the lines of the result.
  std::optional<std::string> finish();

  const CircConf& best() const;
  double best_value() const { return search_.best_value; }
  int generations() const { return search_.generation; }
  long long evaluations() const { return pop_.evaluations; }
  // What the run would say on standard error as a warning (a loop that never
  // ran, a table shorter than the plan's configurations).
  const std::vector<std::string>& warnings() const { return warnings_; }

 private:
  std::optional<std::string> generate();

  PipeRunInput in_;
  std::FILE* out_;
  Population pop_;
  int base_size_ = 0;
  SearchState search_;
  PipeRunStop stop_;
  TimingReport report_;
  std::unique_ptr<Search2d> search2d_;
  std::vector<std::string> warnings_;
};
