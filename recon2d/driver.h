#pragma once
// The 2D reconstruction driver: the program run without arguments. It reads
// the control files of the start directory, has the generator append the
// initial population to "out/circles_g.t", reads the acquisition settings and
// the measured projections "toReconstruct_filter_o.t", evolves the population
// in "out" and reports the best configuration (printed, and drawn as
// "out/result.pgm").

#include <string>

#include "recon2d/generator.h"
#include "recon2d/timers.h"

// Consecutive failed generator calls for one circle count after which the
// run gives up: a count that never fits the pipe would otherwise loop forever.
inline constexpr int kMaxGeneratorRetries = 1000;

// The run. Returns the process status: 0 after a complete run; -1 when a
// working directory cannot be changed, the measured projections are missing
// (found out before anything is generated) or "out/result.pgm" cannot be
// written (after everything a complete run prints); 1 when a control file,
// the settings or the circle list is refused, or a generator call is refused
// ("out" itself, its settings, the circle count, "circles_g.t"); 130 or 143
// when SIGINT or SIGTERM stopped the evolutionary loop (the run still ends
// with everything a complete run writes and prints). Every refusal that the
// standard output does not explain, and every warning, is one line on
// standard error.
int run_reconstruction();

// The same with a wall-clock limit in seconds (0: none): when it passes,
// the run ends after the generation in progress as an interrupted one does,
// its result written, and with status 0; standard error says so.
int run_reconstruction(double time_limit);

// The same with the status line on standard error (generations done, best
// value, rate, time left) even when it is no terminal; on a terminal it is
// shown in any case.
int run_reconstruction(double time_limit, bool progress);

// The reconstruction's options. Checkpoints (recon2d/checkpoint.h,
// docs/checkpoints.md), names as the start directory sees them:
// --checkpoint FILE writes the run's state to FILE once the population is
// loaded, every --checkpoint-every SECONDS (300), at SIGUSR1, at SIGINT,
// SIGTERM or the time limit, and at the end (before the tuned polish);
// empty: never. --resume FILE goes on from FILE instead of generating and
// loading a population. --checkpoint-iterations K, for tests: also after
// every K-th generation; 0: not.
struct ReconstructionOptions {
  double time_limit = 0;  // --time SECONDS; 0: none
  bool progress = false;  // --progress
  std::string checkpoint;
  double checkpoint_every = 300;
  std::string resume;
  int checkpoint_iterations = 0;
  // --tiff: the best configuration is also drawn as "out/result.tif", one
  // 8-bit grey page named "result" holding the pixels of "out/result.pgm"
  // (arrays/array_files.h). A picture that cannot be written is named on
  // standard error, and the run ends with -1 as for "out/result.pgm".
  bool tiff = false;
};

// The run with all its options.
int run_reconstruction(const ReconstructionOptions& options);

// What the driver asks the generator for, once per initial configuration: a
// random configuration of `circles` circles (wall and bore included), quiet
// and with debug set, made in "out", without the case files "origin.txt" and
// "proj.txt" (the configuration reaches the driver through "circles_g.t").
GeneratorRequest generation_request(int circles);

// The nine seconds accumulators of the timing report: the driver's own three
// around the steps of a generation, and the operators' six.
struct TimingReport : OperatorTimes {
  int cross_time = 0;
  int mut_time = 0;
  int top_time = 0;
};

// Prints the nine report lines, each total also as hours:minutes:seconds.
void print_timing_report(const TimingReport& report);
