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
  const auto flag = [&s](char letter) {
    if (letter == '?') s.help = true;
    if (letter == 't') s.tuned = true;
  };
  const command_line::Letters letters{"?t", "iopem1234sjbck"};
  command_line::scan(argc, argv, letters, flag, [&s](char letter, const char* value) {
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
      // The evaluation budget, a decimal count as strtoll reads it.
      case 'b': {
        const long long budget = std::strtoll(value, nullptr, 10);
        s.evaluationBudget = budget > 0 ? budget : 0;
        break;
      }
      case 'c':
        s.sphereCap = positiveOr(cnum::c_atoi(value), 0);
        break;
      case 'k':
        s.islands = positiveOr(cnum::c_atoi(value), 0);
        break;
    }
  });
  return s;
}
