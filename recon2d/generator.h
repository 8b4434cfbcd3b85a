#pragma once
// The generator command: one 2D test case per call. Random mode (-r) builds a
// random valid pipe configuration of -c circles and appends it to
// "circles_g.t"; user-configuration mode reads "circles_o.t" and insists that
// it is valid. Either way the configuration is projected at the angles of
// "init.t", with noise when the settings ask for it, and the case is written
// as "origin.txt" (the configuration, one circle list) and "proj.txt" (its
// projections, one dump after the other in angle order: exactly what the
// reconstruction driver reads as its measured projections). The driver's own
// calls write neither: its configurations reach it through "circles_g.t",
// and files named like a case's would pass for the truth. From the shell,
// both case files are complete before the configuration is appended to
// "circles_g.t", and they replace earlier ones only after the append,
// together.
//
// The generator is a library function taking a typed request: the command
// line is scanned into one, and the reconstruction driver builds its own,
// once per initial configuration. The function never ends the process; only
// the program's main turns its outcome into an exit status.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "acquisition2d/init_settings.h"
#include "acquisition2d/projection.h"
#include "geometry2d/circ_conf.h"
#include "support/command_line.h"
#include "support/noise_model.h"

// Process-wide flags set by the generator's options; nothing resets them.
extern bool quiet_mode;  // -q: the generator prints nothing
extern bool debug;       // -d: recorded only; no behaviour depends on it

// The most projection bins (proj_num * pic_size) one call computes: 2^26
// doubles, 512 MiB. Settings asking for more are refused.
inline constexpr long long kMaxProjectionBins = 1ll << 26;

// What one call is asked to do, with the option that asks for it. The flags,
// the radius and the seed set process-wide values that outlive the call.
struct GeneratorRequest {
  bool help = false;                    // -?: show the usage text instead of making a case
  bool full_help = false;               // -h, --help: show the whole help instead
  bool random = false;                  // -r: build at random; otherwise read "circles_o.t"
  int num = -1;                         // -c NUM: circles with wall and bore; -1: not given
  bool debug = false;                   // -d: sets debug
  bool quiet = false;                   // -q: sets quiet_mode, for every later call too
  std::optional<double> min_radius;     // -m NUM: sets min_search_radius
  std::optional<std::string> work_dir;  // -w DIR: entered first, and not left again
  // -s SEED (an extension the usage text predates): the standard generator
  // is seeded with seed::mix(SEED) before anything is drawn. Without it the
  // caller has seeded it (the command from the shell with the plain clock).
  std::optional<std::uint32_t> seed;
  bool write_case_files = true;  // false: no "origin.txt" or "proj.txt" (the driver's calls)
  // Long options (extensions): --circles FILE reads the user's configuration
  // from FILE instead of "circles_o.t" (user-configuration mode, found where
  // "circles_o.t" would be); --noise MODEL adds the model's noise to the case
  // file's projections (support/noise_model.h), drawn from its own generator seeded
  // with --noise-seed K or one derived from -s or the clock, and writes
  // "proj_noisefree.txt" and the metadata "proj_noise.txt" beside
  // "proj.txt"; --npy writes the projections as "proj.npy" (angles, bins)
  // float64 instead of "proj.txt".
  std::string circles_file;
  noise::Model noise;
  std::optional<std::uint32_t> noise_seed;
  bool npy = false;
  command_line::Complaints complaints;  // what the command line holds beside the request

  bool operator==(const GeneratorRequest&) const = default;
};

// Scans argv[1 ... argc - 1]. An argument is an option when it starts with
// '-'; its second character alone names it (-rq is -r). Anything else and a
// lone "-" are skipped; so are unknown letters, each with a warning. -c, -m,
// -w and -s take the next argument whatever it looks like; given as the last
// argument they have no value and are ignored. The last occurrence of an
// option wins. A -c or -m value without a leading number is read as 0, with
// a warning; a -s value that is no seed (support/seed.h) refuses the command
// line. Nothing else is tested while scanning: the request is what the
// command line says.
GeneratorRequest scan_generator_options(int argc, const char* const* argv);

// How one call ended. Every failure names the step that refused to go on, so
// that the order of the tests is visible to the caller.
enum class GeneratorOutcome {
  kDone,                // the case was made (result 0)
  kHelp,                // the usage text was shown (result 0)
  kBuilderFailed,       // random mode: the inclusions found no place (result -1)
  kNoWorkDir,           // -w DIR cannot be entered
  kBadSettings,         // read_init refused "init.t"
  kTooFewProjections,   // proj_num < 2
  kMinRadiusTooSmall,   // min_search_radius < 1e-6
  kPictureTooLarge,     // proj_num * pic_size > kMaxProjectionBins
  kBadCircleCount,      // random mode without -c, or NUM < 2
  kCirclesGNotWritten,  // "circles_g.t" cannot be appended to
  kCirclesONotRead,     // "circles_o.t" cannot be opened or is malformed
  kInvalidConf,         // the configuration of "circles_o.t" fails cond_check
  kCaseNotWritten,      // "origin.txt" or "proj.txt" cannot be written
};

// The exit status of the command for an outcome: 0 (case made, or usage
// shown), -1 (random builder failed; calling again may succeed), or 1 for
// every refusal.
int generator_status(GeneratorOutcome outcome);

// What one call did.
struct GeneratorResult {
  GeneratorOutcome outcome = GeneratorOutcome::kDone;
  // Why the call failed, for one line on standard error (without the
  // program's name): the step's reason, with the file's path as seen from
  // where the call started and the system's reason where there is one.
  // Empty on kDone and kHelp.
  std::string why;
  // What the call could not use but went on without (an "init.t" that
  // cannot be opened leaves the defaults in force), each for one line.
  std::vector<std::string> warnings;
  // Random mode: the configuration appended to "circles_g.t", in the double
  // precision it was built in (the file keeps six digits). Empty when nothing
  // was appended; kept when the case files failed to take their names after.
  std::optional<CircConf> appended;
};

// Applies the request to the process-wide values (quiet_mode, debug,
// min_search_radius, the generator's seed), then runs the steps of one call: working directory,
// help, settings, configuration, projections and noise, the case files. The
// working directory stays changed on every outcome.
GeneratorResult run_generator(const GeneratorRequest& request);

// Prints the eleven usage lines.
void print_usage();

// A case made in memory as one call makes it once its settings are read:
// the configuration (random mode: `num` circles built at random; otherwise
// `user`, which must be valid), its views at the settings' angles and, when
// the settings ask for noise, their noise from the process's sequence; then
// `model`'s noise on the views from a generator of its own seeded with
// `noise_seed` (`clean` keeps them without it). pic_size, min_search_radius
// and the sequence as the process holds them; no file is read or written.
struct CaseInMemory {
  // kDone, or the call's refusal: kBuilderFailed, kBadCircleCount or
  // kInvalidConf, with `why` as run_generator gives it.
  GeneratorOutcome outcome = GeneratorOutcome::kDone;
  std::string why;
  CircConf conf;
  std::vector<Projection> views;
  std::vector<Projection> clean;  // with a model only
};
CaseInMemory make_case_in_memory(const InitParams& settings, int num, const CircConf* user,
                                 const noise::Model& model, std::uint32_t noise_seed);

// The smallest circle radius a call takes (-m) by default, and the least it
// accepts.
inline constexpr double kDefaultMinRadius = 5.0;
inline constexpr double kSmallestMinRadius = 1e-6;
