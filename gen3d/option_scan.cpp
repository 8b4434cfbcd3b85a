// The option scan of spherecast.

#include <climits>
#include <optional>
#include <string>
#include <utility>

#include "gen3d/spherecast.h"
#include "support/cnum.h"
#include "support/command_line.h"
#include "support/seed.h"

// The arguments are walked as support/command_line.h says: "--seed 7" acts as
// -s 7, an unknown long name refuses the command line, "-pic" acts as -p,
// "-" or "-x" names nothing and is ignored, an option with a value takes the
// next argument and, standing last, leaves its setting alone; later
// occurrences override earlier ones. -? is only recorded here, and wins over
// everything else when the command runs.
// Unknown letters and a -p without a leading number are warnings; a -s
// that is no seed (support/seed.h) refuses the command line, and so do a
// --noise model or a --noise-seed that cannot be taken, and --spheres given
// with --volume.
namespace {

// The options with only a long name (gen3d/case_extras.h).
enum : char { kNoise = command_line::kLongOnly, kNoiseSeed, kSpheres, kVolume, kNpy, kTiff };

}  // namespace

SpherecastSettings scanSpherecastOptions(int argc, const char* const* argv) {
  SpherecastSettings s;
  command_line::Complaints& complaints = s.complaints;
  // The first refusal of these options stands; -s keeps its own rule.
  const auto refuse = [&complaints](std::string text) {
    if (!complaints.refusal) complaints.refusal = std::move(text);
  };
  const auto help = [&s](char letter) {
    switch (letter) {
      case kNpy:
        s.format = ProjectionsFormat::kNpy;
        break;
      case kTiff:
        s.format = ProjectionsFormat::kTiff;
        break;
      default:
        (letter == '?' ? s.help : s.fullHelp) = true;
    }
  };
  const auto value = [&s, &complaints, &refuse](char letter, const char* text) {
    switch (letter) {
      case 'o':
        s.outputFileName = text;
        break;
      case 'c':
        s.confFile = text;
        break;
      case 'p':
        if (!command_line::starts_with_integer(text)) {
          complaints.warnings.push_back(
              command_line::not_a_number(letter, text, "using the default 50"));
        }
        s.picSize = cnum::c_atoi(text);
        break;
      case 's':
        s.seed = seed::parse(text);
        if (!s.seed) complaints.refusal = seed::refusal("-s", text);
        break;
      // A whole number or nothing; the command then takes 1 or 3 only.
      case 'a':
        if (const std::optional<std::string> why =
                command_line::whole_number_refusal(letter, text, INT_MIN, INT_MAX)) {
          if (!complaints.refusal) complaints.refusal = why;
        } else {
          s.axes = static_cast<int>(*command_line::whole_number(text));
        }
        break;
      case kNoise:
      case kNoiseSeed:
        if (std::string why = noise::take_option(letter == kNoiseSeed, text, s.noise, s.noiseSeed);
            !why.empty())
          refuse(why);
        break;
      case kSpheres:
        s.spheresFile = text;
        break;
      case kVolume:
        s.volumeFile = text;
        break;
    }
  };
  const auto unknown = [&complaints](const char* arg) {
    complaints.warnings.push_back(command_line::unknown_option(arg));
  };
  static constexpr command_line::LongOption kLongOptions[] = {{"seed", 's'},
                                                              {"axes", 'a'},
                                                              {"help", 'h'},
                                                              {"noise", kNoise, true},
                                                              {"noise-seed", kNoiseSeed, true},
                                                              {"spheres", kSpheres, true},
                                                              {"volume", kVolume, true},
                                                              {"npy", kNpy},
                                                              {"tiff", kTiff}};
  command_line::refuse(complaints, command_line::scan(argc, argv, {"?h", "ocpsa", kLongOptions},
                                                      help, value, unknown));
  if (!s.spheresFile.empty() && !s.volumeFile.empty())
    refuse("--spheres and --volume both name the truth; give one of them");
  if (s.picSize <= 0) s.picSize = 50;
  return s;
}
