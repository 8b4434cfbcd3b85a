// The option scan of voxelbreed.

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>

#include "recon3d/voxelbreed_command.h"
#include "support/cnum.h"
#include "support/command_line.h"
#include "support/seed.h"

namespace {

int positiveOr(int value, int fallback) { return value <= 0 ? fallback : value; }

constexpr char kCheckpoint = command_line::kLongOnly + 2;
constexpr char kCheckpointEvery = command_line::kLongOnly + 3;
constexpr char kResume = command_line::kLongOnly + 4;
constexpr char kCheckpointIterations = command_line::kLongOnly + 5;

// The long names of the bench's own options.
constexpr char kVolume = command_line::kLongOnly;
constexpr char kTime = command_line::kLongOnly + 1;
constexpr char kProgress = command_line::kLongOnly + 6;

constexpr command_line::LongOption kLongOptions[] = {
    {"seed", 's'},
    {"threads", 'j'},
    {"log", 'l'},
    {"budget", 'b'},
    {"tuned", 't'},
    {"cap", 'c'},
    {"islands", 'k'},
    {"time", kTime, true},
    {"help", 'h'},
    {"volume", kVolume, true},
    {"checkpoint", kCheckpoint, true},
    {"checkpoint-every", kCheckpointEvery, true},
    {"resume", kResume, true},
    {"checkpoint-iterations", kCheckpointIterations, true},
    {"quiet", 'q'},
    {"progress", kProgress},
};

}  // namespace

// The arguments are walked as support/command_line.h says: "--seed 7" acts as
// -s 7 (kLongOptions), an unknown long name refuses the command line, "-pop" acts as -p,
// "-" or "-x" names nothing and is ignored (a letter with a warning), every
// option but -? takes the next argument as its value and, standing last,
// leaves its setting alone; the last occurrence counts. Integers convert as
// atoi does, reals as strtod does (no leading number gives 0, with a
// warning); -p, -e and -m replace 0 or less as they are read. The bench's
// own -j, -b, -c and -k take whole numbers only (command_line::whole_number):
// anything else refuses the command line, as a -s that is no seed
// (support/seed.h) does.
VoxelbreedSettings scanVoxelbreedOptions(int argc, const char* const* argv) {
  VoxelbreedSettings s;
  command_line::Complaints& complaints = s.complaints;
  const auto integer = [&complaints](char letter, const char* text, const char* fallback) {
    if (!command_line::starts_with_integer(text)) {
      complaints.warnings.push_back(command_line::not_a_number(letter, text, fallback));
    }
    return cnum::c_atoi(text);
  };
  const auto real = [&complaints](char letter, const char* text) {
    if (!command_line::starts_with_real(text)) {
      complaints.warnings.push_back(command_line::not_a_number(letter, text, "using 0"));
    }
    return std::strtod(text, nullptr);
  };
  // The bench's own integers are whole numbers or nothing: anything else
  // refuses the command line (the first refusal is kept) and reads as 0.
  const auto bench = [&complaints](char letter, const char* text) {
    const std::optional<std::string> why =
        command_line::whole_number_refusal(letter, text, INT_MIN, INT_MAX);
    if (why) {
      if (!complaints.refusal) complaints.refusal = why;
      return 0;
    }
    return static_cast<int>(*command_line::whole_number(text));
  };
  const auto flag = [&s](char letter) {
    if (letter == '?') s.help = true;
    if (letter == 'h') s.fullHelp = true;
    if (letter == 't') s.tuned = true;
    if (letter == 'q') s.quiet = true;
    if (letter == kProgress) s.progress = true;
  };
  const auto value = [&](char letter, const char* text) {
    switch (letter) {
      case 'i':
        s.inputFileName = text;
        break;
      case 'o':
        s.outputFileName = text;
        break;
      case 'p':
        s.popSize = positiveOr(integer(letter, text, "using the default 1000"), 1000);
        break;
      case 'e':
        s.epsilon = positiveOr(integer(letter, text, "using the default 0"), 0);
        break;
      case 'm':
        s.maxiter = positiveOr(integer(letter, text, "using the default 3000"), 3000);
        break;
      case '1':
      case '2':
      case '3':
      case '4':
        s.*kProbabilityOptions[letter - '1'] = real(letter, text);
        break;
      case 's':
        s.seed = seed::parse(text);
        if (!s.seed) complaints.refusal = seed::refusal("-s", text);
        break;
      // The scoring threads: 0 or less leaves the choice to the run (every
      // processor this process may use). The results do not depend on it.
      case 'j':
        s.threads = std::max(bench(letter, text), 0);
        break;
      case 'l':
        s.logFileName = text;
        break;
      // The evaluation budget; 0 or less: none.
      case 'b':
        if (const std::optional<std::string> why =
                command_line::whole_number_refusal(letter, text, LLONG_MIN, LLONG_MAX)) {
          if (!complaints.refusal) complaints.refusal = why;
        } else {
          s.evaluationBudget = std::max(*command_line::whole_number(text), 0LL);
        }
        break;
      case 'c':
        s.sphereCap = std::max(bench(letter, text), 0);
        break;
      case 'k':
        s.islands = std::max(bench(letter, text), 0);
        break;
      case kCheckpoint:
        s.checkpointFileName = text;
        break;
      case kResume:
        s.resumeFileName = text;
        break;
      case kCheckpointEvery:
        if (const std::optional<double> seconds = command_line::checkpoint_seconds(text)) {
          s.checkpointEverySeconds = *seconds;
        } else {
          command_line::refuse(complaints, command_line::not_checkpoint_seconds(text));
        }
        break;
      case kCheckpointIterations:
        if (const std::optional<int> k = command_line::checkpoint_iterations(text)) {
          s.checkpointIterations = *k;
        } else {
          command_line::refuse(complaints, command_line::not_checkpoint_iterations(text));
        }
        break;
      case kVolume:  // --volume FILE
        s.volumeFileName = text;
        if (s.volumeFileName.empty()) complaints.refusal = "--volume needs a file name";
        break;
      case kTime:
        if (const std::optional<double> seconds = command_line::positive_seconds(text)) {
          s.timeLimit = *seconds;
        } else if (!complaints.refusal) {
          complaints.refusal = command_line::not_seconds(text);
        }
        break;
    }
  };
  const auto unknown = [&complaints](const char* arg) {
    complaints.warnings.push_back(command_line::unknown_option(arg));
  };
  command_line::refuse(
      complaints, command_line::scan(argc, argv, {"?htq", "iopem1234sjlbck", kLongOptions}, flag,
                                     value, unknown));
  return s;
}
