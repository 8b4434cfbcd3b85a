#pragma once
// sinoforge's checkpoint (--checkpoint FILE, --resume FILE): the whole state
// of a reconstruction between two generations, so that a run resumed from it
// goes on exactly as the run that was never stopped (docs/checkpoints.md).
// The population in it is the one the generator's calls built and the
// generations since changed, so a resumed run calls the generator no more.
// The file is framed and checksummed as voxelbreed's is
// (support/checkpoint_file.h); its body holds, in this order:
//
//   input <fingerprint>                  the measured projections: count, values
//   settings <n> (<name> <value>)*       the control files' and init.t's values
//                                        that decide the run's course
//   seconds <s>                          the run's clock
//   timers <9 whole seconds>             the timing report's accumulators
//   generator <state>                    the standard generator's state
//   generation <g> evaluations <e>
//   best <value> <index>
//   log <bytes>                          out/log.csv's length; -1: no log
//   start <pic_size> <missing>           the picture the population was built
//                                        for (missing 1: no out/init.t)
//   printed <n> (<generation> <value> <index>)*
//                                        the "best_value" lines so far, each
//                                        with the generation that printed it
//   members <n>, then per member:
//     <fitness> <nr_objects> <lac_cyl> <lac_circ> <entries> (x y r)*
//                                        entries: what the member stores,
//                                        which may be more than nr_objects
//   end
//
// The seconds and the timers are the only fields that differ between two
// runs of the same state. Reals are written with "%.17g", so each is read
// back as the same double.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "recon2d/driver.h"
#include "recon2d/population.h"
#include "recon2d/search2d.h"
#include "support/checkpoint_file.h"

inline constexpr const char* kPipeCheckpointKind = "sinoforge-checkpoint";
inline constexpr int kPipeCheckpointVersion = 1;

struct PipeCheckpoint {
  std::uint64_t input = 0;
  checkpoint_file::Settings settings;
  double seconds = 0;
  TimingReport timers;  // all nine, the operators' six included
  std::uint32_t generator = 0;
  int generation = 0;
  double best_value = kUnscored;
  int best_index = 0;
  long long log_bytes = -1;
  int start_pic_size = 0;
  bool start_settings_missing = false;
  std::vector<BestLine> printed;
  Population population;  // its evaluations are the run's
};

// The file, framed.
std::string formatPipeCheckpoint(const PipeCheckpoint& c);

// The checkpoint in `file`; false with `problem` set when the file is not a
// whole checkpoint of this format version, or a count or value in it cannot
// be one of a run: a count larger than the file holds, a population of no
// members, a member whose nr_objects exceeds its entries, a value that is no
// finite number, a best member outside the population or whose fitness is
// not the best value, printed lines out of order or not ending at the best
// value. Nothing is taken from a file that fails.
bool parsePipeCheckpoint(std::string_view file, PipeCheckpoint& c, std::string& problem);

// The fingerprint of the measured projections: their count and every
// value's bits.
std::uint64_t pipeInputFingerprint(const std::vector<double>& measured);
