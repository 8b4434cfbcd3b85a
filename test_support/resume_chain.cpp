/*
 * Starts the program, waits until it catches SIGUSR1, lets a random time pass and stops it with
 * the drawn signal, or lets it finish, then copies its end and output into a ChainRun. The waits
 * go through pump and wait of spawned::Program, which drain the pipes, so a long report cannot
 * block the program.
 */
#include "test_support/resume_chain.h"

#include <csignal>

#include "test_support/spawned_program.h"

namespace test_support {

ChainRun run_chain_link(const std::string& exe, const std::vector<std::string>& args,
                        const std::filesystem::path& dir, int attempt, std::mt19937& random,
                        const ChainMoments& moments, int& interruptions, int timeout_ms) {
  ChainRun result;
  spawned::Program run(exe, args, dir);
  if (!run.started()) {
    result.problem = "the program did not start";
    return result;
  }
  const int signals[] = {SIGKILL, SIGTERM, SIGUSR1};
  const int sig = attempt < 3 ? signals[std::uniform_int_distribution<>(0, 2)(random)] : 0;
  const bool early = sig == SIGKILL && moments.early_to_ms >= 0 && random() % 4 == 0;
  // The running() test comes last, so a program that ended before it caught SIGUSR1 is no problem
  // here: the code falls through, sends nothing and reports how it ended.
  if (!early && !run.wait_until_catching({SIGUSR1}, timeout_ms) && run.running()) {
    result.problem = "the program did not take SIGUSR1 in time";
    kill(run.pid(), SIGKILL);
    run.wait(timeout_ms);
    return result;
  }
  if (sig != 0) {
    run.pump(early ? std::uniform_int_distribution<>(0, moments.early_to_ms)(random)
                   : std::uniform_int_distribution<>(moments.from_ms, moments.to_ms)(random));
    // The pump above may already have noted the end; such a run gets no signal and does not count.
    if (run.running()) {
      ++interruptions;
      if (sig == SIGUSR1) {
        if (kill(run.pid(), SIGUSR1) != 0) result.problem = "SIGUSR1 could not be sent";
        run.pump(std::uniform_int_distribution<>(0, 100)(random));
        kill(run.pid(), SIGKILL);
      } else {
        kill(run.pid(), sig);
      }
    }
  }
  if (!run.wait(timeout_ms) && result.problem.empty()) {
    result.problem = "the program did not end in time";
    kill(run.pid(), SIGKILL);
    run.wait(timeout_ms);
    return result;
  }
  result.exit_status = run.exit_status();
  result.killed_by = run.killed_by();
  result.out = run.out;
  result.err = run.err;
  return result;
}

}  // namespace test_support
