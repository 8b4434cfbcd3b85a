#pragma once
// What the pieces of the 2D driver share: the run's inputs (driver_inputs.cpp),
// its checkpoints (driver_checkpoints.cpp) and the run itself (driver.cpp).
// Not for use outside the driver.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "acquisition2d/init_settings.h"
#include "recon2d/checkpoint.h"
#include "recon2d/control_files.h"
#include "recon2d/driver.h"
#include "recon2d/file_names.h"
#include "recon2d/population.h"
#include "recon2d/search2d.h"
#include "support/checkpoint_file.h"
#include "support/progress_log.h"

namespace driver_internal {

// A file of "out" as the user sees it from the start directory.
inline std::string in_out(const char* name) {
  return std::string(sinoforge_files::kOutDir) + "/" + name;
}

// A step that ends the run names the status it ends with; an empty one lets
// the run go on to the next step.
using Stop = std::optional<int>;

// What the control files of the start directory give the run.
struct ControlValues {
  GenerationPlan plan;
  std::vector<double> penalty_table;
  RunParameters params;
};

// What the reconstruction compares with: the start directory's settings and
// the measured projections, proj_num rows of pic_size bins.
struct Measurement {
  InitParams settings;
  std::vector<double> measured;
};

// What the starting population was built with: the generator's pic_size
// after its last call and the settings of out/init.t (its defaults when
// missing), which it read in every call.
struct GeneratedFor {
  int pic_size = 0;
  bool settings_missing = false;  // no out/init.t: the generator's defaults
  InitParams settings;
};

// driver_inputs.cpp: the control files, the settings and the measured
// projections.
Stop read_control_files_and_seed(ControlValues& control);
Stop check_measured_file();
GeneratedFor generated_settings();
void warn_if_picture_differs(const GeneratedFor& generated, const InitParams& run);
Stop read_measurement(Measurement& m);

// driver_checkpoints.cpp: --checkpoint and --resume.
checkpoint_file::Settings checkpoint_settings(const ControlValues& control,
                                              const InitParams& settings);

// The run's checkpoints (--checkpoint): written whole to an absolute path,
// since the loop runs in "out"; a write that fails says so and the run goes
// on.
class Checkpoints {
 public:
  explicit Checkpoints(const ReconstructionOptions& options);
  bool on() const { return !name_.empty(); }

  // What every checkpoint of this run shares, known once the population
  // stands.
  void describe(std::uint64_t input, checkpoint_file::Settings settings, GeneratedFor start) {
    input_ = input;
    settings_ = std::move(settings);
    start_ = start;
  }

  void write(const Population& pop, const SearchState& search, const TimingReport& report);

  // After a generation: when the interval has passed, SIGUSR1 asked for one
  // or --checkpoint-iterations says so.
  void write_if_due(const Population& pop, const SearchState& search, const TimingReport& report);

 private:
  std::string name_;  // as given, for messages; empty: no checkpoints
  std::string path_;
  double every_;
  int iterations_;
  std::uint64_t input_ = 0;
  checkpoint_file::Settings settings_;
  GeneratedFor start_;
  progress_log::Stopwatch since_;
};

Stop refuse_checkpoint_over_files(const std::string& checkpoint);
Stop read_resume_file(const std::string& file, PipeCheckpoint& c);
Stop take_checkpoint(const std::string& file, PipeCheckpoint& c, std::uint64_t input,
                     const checkpoint_file::Settings& settings, const RunParameters& params,
                     Population& pop, SearchState& search, TimingReport& report);

}  // namespace driver_internal
