// sinoforge: without arguments the 2D reconstruction driver; with arguments
// the generator command, so that test cases can be made from the shell
// ("sinoforge -r -c 6 -w case"). This is the one place where a generator
// outcome becomes an exit status.

#include "recon2d/driver.h"
#include "recon2d/generator.h"
#include "recon2d/timers.h"
#include "support/random.h"
#include "support/standard_output.h"

namespace {

int run(int argc, char** argv) {
  if (argc > 1) {
    // The driver seeds before its first generator call; alone, the command
    // seeds itself the same way.
    s_time = static_cast<std::time_t>(stdgen::clock_seed());
    stdgen::srand(static_cast<unsigned>(s_time));
    return generator_status(run_generator(scan_generator_options(argc, argv)).outcome);
  }
  return run_reconstruction();
}

}  // namespace

// Standard output lost (a closed pipe, a full disk) changes nothing in the
// run or its files, only the status at the end.
int main(int argc, char** argv) {
  standard_output::guard();
  return standard_output::finish("sinoforge", run(argc, argv));
}
