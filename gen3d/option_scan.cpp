// The option scan of spherecast.

#include <string>
#include <string_view>
#include <vector>

#include "gen3d/spherecast.h"
#include "support/cnum.h"
#include "support/command_line.h"
#include "support/seed.h"

// The arguments are walked as support/command_line.h says: "-pic" acts as -p,
// "-" or "-x" names nothing and is ignored, an option with a value takes the
// next argument and, standing last, leaves its setting alone; later
// occurrences override earlier ones. -? is only recorded here, and wins over
// everything else when the command runs.
// Unknown letters and a -p without a leading number are warnings; a -s
// that is no seed (support/seed.h) refuses the command line.
namespace {

// The long options, each a whole word: --noise MODEL, --noise-seed K,
// --spheres FILE, --volume FILE take the next argument (standing last they
// are refused); --npy and --tiff stand alone. The words they use are taken
// out of the argument list the letters are scanned in.
std::vector<const char*> scanLongOptions(int argc, const char* const* argv, SpherecastSettings& s) {
  command_line::Complaints& complaints = s.complaints;
  std::vector<const char*> rest{argc > 0 ? argv[0] : "spherecast"};
  const auto refuse = [&complaints](std::string text) {
    if (!complaints.refusal) complaints.refusal = std::move(text);
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool takesValue =
        arg == "--noise" || arg == "--noise-seed" || arg == "--spheres" || arg == "--volume";
    if (takesValue && i + 1 >= argc) {
      refuse(std::string(arg) + " needs a value");
      continue;
    }
    if (arg == "--noise") {
      const char* text = argv[++i];
      if (std::string e = noise::parse(text, noise::kDefaultMu3d, s.noise); !e.empty())
        refuse("--noise '" + std::string(text) + "': " + e);
    } else if (arg == "--noise-seed") {
      const char* text = argv[++i];
      s.noiseSeed = seed::parse(text);
      if (!s.noiseSeed) refuse("--noise-seed '" + std::string(text) + "': " + std::string(seed::rule()));
    } else if (arg == "--spheres") {
      s.spheresFile = argv[++i];
    } else if (arg == "--volume") {
      s.volumeFile = argv[++i];
    } else if (arg == "--npy") {
      s.format = ProjectionsFormat::kNpy;
    } else if (arg == "--tiff") {
      s.format = ProjectionsFormat::kTiff;
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (!s.spheresFile.empty() && !s.volumeFile.empty())
    refuse("--spheres and --volume both name the truth; give one of them");
  return rest;
}

}  // namespace

SpherecastSettings scanSpherecastOptions(int argc, const char* const* argv) {
  SpherecastSettings s;
  command_line::Complaints& complaints = s.complaints;
  const std::vector<const char*> letters = scanLongOptions(argc, argv, s);
  argc = static_cast<int>(letters.size());
  argv = letters.data();
  const auto help = [&s](char) { s.help = true; };
  const auto value = [&s, &complaints](char letter, const char* text) {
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
        if (!s.seed) {
          complaints.refusal = "-s '" + std::string(text) + "': " + std::string(seed::rule());
        }
        break;
      case 'a':
        s.axes = cnum::c_atoi(text);
        break;
    }
  };
  const auto unknown = [&complaints](const char* arg) {
    complaints.warnings.push_back(command_line::unknown_option(arg));
  };
  command_line::scan(argc, argv, {"?", "ocpsa"}, help, value, unknown);
  if (s.picSize <= 0) s.picSize = 50;
  return s;
}
