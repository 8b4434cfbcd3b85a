// The option scan of spherecast.

#include "gen3d/spherecast.h"
#include "support/cnum.h"
#include "support/command_line.h"

// The arguments are walked as support/command_line.h says: "-pic" acts as -p,
// "-" or "-x" names nothing and is ignored, an option with a value takes the
// next argument and, standing last, leaves its setting alone; later
// occurrences override earlier ones. -? is only recorded here, and wins over
// everything else when the command runs.
SpherecastSettings scanSpherecastOptions(int argc, const char* const* argv) {
  SpherecastSettings s;
  const auto help = [&s](char) { s.help = true; };
  command_line::scan(argc, argv, {"?", "ocpsa"}, help, [&s](char letter, const char* value) {
    switch (letter) {
      case 'o':
        s.outputFileName = value;
        break;
      case 'c':
        s.confFile = value;
        break;
      case 'p':
        s.picSize = cnum::c_atoi(value);
        break;
      case 's':
        // Converted like -p; a negative seed wraps to unsigned as srand's
        // argument would.
        s.seed = static_cast<unsigned>(cnum::c_atoi(value));
        break;
      case 'a':
        s.axes = cnum::c_atoi(value);
        break;
    }
  });
  if (s.picSize <= 0) s.picSize = 50;
  return s;
}
