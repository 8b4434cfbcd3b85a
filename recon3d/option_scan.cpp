// The option scan of voxelbreed.

#include <cstdlib>

#include "recon3d/voxelbreed_command.h"
#include "support/cnum.h"
#include "support/command_line.h"

namespace {

int positiveOr(int value, int fallback) { return value <= 0 ? fallback : value; }

}  // namespace

// The arguments are walked as support/command_line.h says: "-pop" acts as -p,
// "-" or "-x" names nothing and is ignored, every option but -? takes the
// next argument as its value and, standing last, leaves its setting alone;
// the last occurrence counts. Integers convert as atoi does, reals as strtod
// does (no leading number gives 0); -p, -e and -m replace 0 or less as they
// are read.
VoxelbreedSettings scanVoxelbreedOptions(int argc, const char* const* argv) {
  VoxelbreedSettings s;
  const auto help = [&s](char) { s.help = true; };
  command_line::scan(argc, argv, {"?", "iopem1234sjl"}, help, [&s](char letter, const char* value) {
    switch (letter) {
      case 'i':
        s.inputFileName = value;
        break;
      case 'o':
        s.outputFileName = value;
        break;
      case 'p':
        s.popSize = positiveOr(cnum::c_atoi(value), 1000);
        break;
      case 'e':
        s.epsilon = positiveOr(cnum::c_atoi(value), 0);
        break;
      case 'm':
        s.maxiter = positiveOr(cnum::c_atoi(value), 3000);
        break;
      case '1':
        s.pos_CO = std::strtod(value, nullptr);
        break;
      case '2':
        s.pos_m_nr = std::strtod(value, nullptr);
        break;
      case '3':
        s.pos_m_move = std::strtod(value, nullptr);
        break;
      case '4':
        s.pos_m_size = std::strtod(value, nullptr);
        break;
      // As in spherecast: converted like -p, a negative seed wraps to
      // unsigned as srand's argument would.
      case 's':
        s.seed = static_cast<unsigned>(cnum::c_atoi(value));
        break;
      // The scoring threads: 0 or less leaves the choice to the run (every
      // processor this process may use). The results do not depend on it.
      case 'j':
        s.threads = positiveOr(cnum::c_atoi(value), 0);
        break;
      case 'l':
        s.logFileName = value;
        break;
    }
  });
  return s;
}
