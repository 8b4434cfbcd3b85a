#pragma once
// The generator command: one 2D test case per call. Random mode (-r) builds a
// random valid pipe configuration of -c circles and appends it to
// "circles_g.t"; user-configuration mode reads "circles_o.t" and insists that
// it is valid. Either way the configuration is projected at the angles of
// "init.t", with noise when the settings ask for it, and the case is written
// as "origin.txt" (the configuration, one circle list) and "proj.txt" (its
// projections, one dump after the other in angle order: exactly what the
// reconstruction driver reads as its measured projections).
//
// The command is also an ordinary function of the program: the driver calls
// it with an argument vector built in memory, once per initial configuration.

#include <optional>
#include <string>

// Process-wide flags set by the generator's options; nothing resets them.
extern bool quiet_mode;  // -q: the generator prints nothing
extern bool debug;       // -d: recorded only; no behaviour depends on it

// The most projection bins (proj_num * pic_size) one call computes: 2^26
// doubles, 512 MiB. Settings asking for more are refused.
inline constexpr long long kMaxProjectionBins = 1ll << 26;

// What the option scan records. Nothing is tested while scanning.
struct GeneratorOptions {
  bool help = false;                    // -?
  bool random = false;                  // -r
  int num = -1;                         // -c NUM; -1: not given
  bool debug = false;                   // -d
  bool quiet = false;                   // -q
  std::optional<double> min_radius;     // -m NUM
  std::optional<std::string> work_dir;  // -w DIR
};

// Scans argv[1 ... argc - 1]. An argument is an option when it starts with
// '-'; its second character alone names it (-rq is -r). Anything else, a lone
// "-" and unknown letters are skipped. -c, -m and -w take the next argument
// whatever it looks like; given as the last argument they have no value and
// are ignored. The last occurrence of an option wins.
GeneratorOptions scan_generator_options(int argc, const char* const* argv);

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

// Result of the command for an outcome: 0, -1, or 1 for every failure that
// ends the process.
int generator_status(GeneratorOutcome outcome);

// Applies the options to the process-wide values (quiet_mode, debug,
// min_search_radius), then runs the steps of one call: working directory,
// help, settings, configuration, projections and noise, the case files. The
// working directory stays changed on every outcome.
GeneratorOutcome run_generator(const GeneratorOptions& options);

// The command: scan, run, and end the process with status 1 on every outcome
// that asks for it. Returns 0 (case made, or usage shown) or -1 (random
// builder failed; calling again may succeed).
int sinoforge(int argc, char** argv);

// Prints the eleven usage lines.
void print_usage();
