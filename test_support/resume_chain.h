#pragma once
// One run of a kill-and-resume chain, for the tests that stop a program with
// checkpoints (--checkpoint) at random moments and resume it (--resume)
// until one run finishes, which must then end as the run never stopped.

#include <csignal>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace test_support {

// When a run of the chain is stopped: `from_ms` to `to_ms` of waiting after
// the run takes SIGUSR1 (its first act with --checkpoint: before that the
// signal would end it, as it ends any program that has not asked for it).
// With `early_to_ms` >= 0, a quarter of the SIGKILLs come 0 to that many ms
// after the start instead, often before the first checkpoint.
struct ChainMoments {
  int from_ms = 0;
  int to_ms = 0;
  int early_to_ms = -1;
};

// How the run ended. `problem` is empty when it started and ended in time.
struct ChainRun {
  std::string problem;
  int exit_status = -1;
  int killed_by = 0;
  std::string out, err;
  // Stopped as a stop of the chain may stop it: killed by SIGKILL or by a
  // SIGTERM that came before its loop, or ended as an interrupted run
  // (143).
  bool stopped() const {
    return killed_by == SIGKILL || killed_by == SIGTERM || exit_status == 128 + SIGTERM;
  }
};

// Runs `exe` with `args` in `dir`. Runs `attempt` 0 to 2 are stopped at a
// random moment by a random one of SIGKILL, SIGTERM and SIGUSR1 (a
// checkpoint asked for, then SIGKILL after 0 to 100 ms); later runs go to
// their end. A stop that finds the run still going adds one to
// `interruptions`. The draws from `random`, in this order: the signal, for a
// SIGKILL with early moments whether it is early, the moment, and after
// SIGUSR1 the wait before SIGKILL.
ChainRun run_chain_link(const std::string& exe, const std::vector<std::string>& args,
                        const std::filesystem::path& dir, int attempt, std::mt19937& random,
                        const ChainMoments& moments, int& interruptions, int timeout_ms);

}  // namespace test_support
