// sinoforge: without arguments the 2D reconstruction driver; with arguments
// the generator command, so that test cases can be made from the shell
// ("sinoforge -r -c 6 -w case"). This is the one place where a generator
// outcome becomes an exit status.

#include "recon2d/driver.h"
#include "recon2d/generator.h"
#include "recon2d/timers.h"
#include "support/diagnostic.h"
#include "support/random.h"
#include "support/standard_output.h"

namespace {

// The generator command from the shell: its warnings and the reason of a
// failure go to standard error, whatever -q says of standard output.
int generator_command(int argc, char** argv) {
  const GeneratorRequest request = scan_generator_options(argc, argv);
  for (const std::string& warning : request.complaints.warnings) diagnostic::line(warning);
  // The usage text is shown whatever else the command line holds.
  if (request.complaints.refusal && !request.help) {
    diagnostic::line(*request.complaints.refusal);
    return 1;
  }
  // The driver seeds before its first generator call; alone, the command
  // seeds itself from the plain clock unless -s gives a seed, which the
  // call applies.
  s_time = static_cast<std::time_t>(stdgen::clock_seed());
  if (!request.seed) stdgen::srand(static_cast<unsigned>(s_time));
  const GeneratorResult result = run_generator(request);
  for (const std::string& warning : result.warnings) diagnostic::line(warning);
  if (!result.why.empty()) diagnostic::line(result.why);
  return generator_status(result.outcome);
}

int run(int argc, char** argv) {
  if (argc > 1) return generator_command(argc, argv);
  return run_reconstruction();
}

}  // namespace

// Standard output lost (a closed pipe, a full disk) changes nothing in the
// run or its files, only the status at the end.
int main(int argc, char** argv) {
  diagnostic::set_program("sinoforge");
  standard_output::guard();
  return standard_output::finish("sinoforge", run(argc, argv));
}
