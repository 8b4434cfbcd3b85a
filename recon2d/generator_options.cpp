// The generator command's options: the scan of its command line and the
// usage text of -?.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "recon2d/generator.h"
#include "support/cnum.h"
#include "support/command_line.h"
#include "support/noise_model.h"
#include "support/seed.h"

namespace {

// The options with only a long name.
constexpr char kCirclesOption = command_line::kLongOnly;
// Consecutive values after kLongOnly give each option without a short letter its own code.
// long_flag and long_value choose by these codes, so two options must not share one.
constexpr char kNoiseOption = command_line::kLongOnly + 1;
constexpr char kNoiseSeedOption = command_line::kLongOnly + 2;
constexpr char kNpyOption = command_line::kLongOnly + 3;

}  // namespace

// The scanner calls back into the lambdas below, which fill `options` by reference. Assignments
// overwrite, so with "-c 3 -c 5" num ends as 5.
GeneratorRequest scan_generator_options(int argc, const char* const* argv) {
  GeneratorRequest options;
  const auto flag = [&options](char letter) {
    switch (letter) {
      case '?':
        options.help = true;
        break;
      case 'h':
        options.full_help = true;
        break;
      case 'd':
        options.debug = true;
        break;
      case 'q':
        options.quiet = true;
        break;
      case 'r':
        options.random = true;
        break;
    }
  };
  // An alias into the request, so whatever the lambdas record here is returned with it.
  command_line::Complaints& complaints = options.complaints;
  const auto value = [&options, &complaints](char letter, const char* text) {
    switch (letter) {
      case 'c':
        // Only the start of the text is tested: "12abc" gives 12 without a warning, while "abc"
        // warns and gives 0, which random mode later refuses as a count below 2.
        if (!command_line::starts_with_integer(text)) {
          complaints.warnings.push_back(command_line::not_a_number(letter, text, "read as 0"));
        }
        options.num = cnum::c_atoi(text);
        break;
      case 'm':
        if (!command_line::starts_with_real(text)) {
          complaints.warnings.push_back(command_line::not_a_number(letter, text, "read as 0"));
        }
        // Parsing stops at the first unusable character, so "1e-3x" gives 0.001. "junk" stores
        // 0.0, which still differs from an empty min_radius, the sign that -m was not given.
        options.min_radius = std::strtod(text, nullptr);
        break;
      case 'w':
        options.work_dir = text;
        break;
      case 's':
        options.seed = seed::parse(text);
        if (!options.seed) complaints.refusal = seed::refusal("-s", text);
        break;
    }
  };
  const auto unknown = [&complaints](const char* arg) {
    complaints.warnings.push_back(command_line::unknown_option(arg));
  };
  // The first refusal of the long options stands.
  const auto refuse = [&complaints](std::string text) {
    if (!complaints.refusal) complaints.refusal = std::move(text);
  };
  const auto long_flag = [&options, &flag](char letter) {
    if (letter == kNpyOption) {
      options.npy = true;
    } else {
      flag(letter);
    }
  };
  // Letters without a case here go on to `value`, so --seed is parsed and refused exactly as -s
  // is.
  const auto long_value = [&](char letter, const char* text) {
    switch (letter) {
      case kCirclesOption:
        options.circles_file = text;
        // An empty circles_file is also the default, so an empty name could not be told from a
        // missing option.
        if (options.circles_file.empty()) refuse("--circles needs a file name");
        break;
      case kNoiseOption:
      case kNoiseSeedOption:
        // An empty string from take_option means the value was accepted; any other text is the
        // reason for refusal.
        if (std::string why = noise::take_option(letter == kNoiseSeedOption, text, options.noise,
                                                 options.noise_seed);
            !why.empty())
          refuse(why);
        break;
      default:
        value(letter, text);
    }
  };
  // The entries marked true take a value, as their codes are in neither letter list below; seed
  // and help reuse letters listed there.
  static constexpr command_line::LongOption kLongOptions[] = {
      {"seed", 's'},
      {"help", 'h'},
      {"circles", kCirclesOption, true},
      {"noise", kNoiseOption, true},
      {"noise-seed", kNoiseSeedOption, true},
      {"npy", kNpyOption}};
  // The scan runs as an argument, so every lambda has finished before its result is added to the
  // complaints.
  command_line::refuse(complaints, command_line::scan(argc, argv, {"?hdqr", "cmws", kLongOptions},
                                                      long_flag, long_value, unknown));
  return options;
}

// The usage line of -m shows the built-in smallest radius (kDefaultMinRadius),
// not the current one; settings that leave less than kSmallestMinRadius as
// the smallest radius are refused.
void print_usage() {
  std::printf("Usage: sinoforge [OPTION]...\n\n");
  std::printf("Generates projections from random or user-specified configurations.\n\n");
  std::printf("Options:\n");
  std::printf("  -?\t\tDisplay this help and exit.\n");
  std::printf("  -c NUM\tUse NUM (>=2) circles when building random configuration.\n");
  std::printf("\t\tMust be specified when using -r.\n");
  std::printf("  -d\t\tEnables debug mode.\n");
  // %g prints 5.0 as "5"; the tests compare the whole usage text exactly.
  std::printf("  -m NUM\tMinimal radius of allowed circles. Default is %g .\n", kDefaultMinRadius);
  std::printf("  -q\t\tEnables quiet mode.\n");
  std::printf("  -r\t\tGenerate projections from random configuration.\n");
  std::printf("  -w DIR\tSpecifies the working directory.\n");
}
