// The option scan of spherecast.

#include "gen3d/spherecast.h"
#include "support/cnum.h"

// Arguments are examined left to right. One that does not begin with '-' is
// ignored; otherwise its second character alone selects the option, so
// "-pic" acts as -p and "-" or "-x" names nothing and is ignored. An option
// with a value takes the next argument whatever it looks like and skips it;
// standing last, it has no value and leaves its setting alone. Later
// occurrences override earlier ones; -? is only recorded here, and wins over
// everything else when the command runs.
SpherecastSettings scanSpherecastOptions(int argc, const char* const* argv) {
  SpherecastSettings s;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] != '-') continue;
    const char letter = arg[1];
    if (letter == '?') {
      s.help = true;
      continue;
    }
    if (letter != 'o' && letter != 'c' && letter != 'p' && letter != 's') continue;
    if (i + 1 >= argc) continue;  // trailing option without a value
    const char* value = argv[++i];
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
    }
  }
  if (s.picSize <= 0) s.picSize = 50;
  return s;
}
