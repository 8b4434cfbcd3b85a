#pragma once
// Where a run decides to stop: the one test every search loop of both
// reconstructions makes before each generation. A run stops when the first
// of these holds, tested in this order:
//   - `maxIterations` generations have run;
//   - the best value has reached the target (the caller says whether it has:
//     the 3D run's epsilon >= best fitness, the 2D run's best value <= its
//     target value);
//   - the evaluation budget is used up (no evaluations left);
//   - the time limit (seconds > 0) has passed on the run's clock;
//   - SIGINT or SIGTERM arrived since interrupt::install() (support/interrupt.h):
//     the generation in progress was finished first, since the test is made
//     between generations only.

#include <cstdint>

namespace stop_rule {

enum class Stop { kGoOn, kIterations, kTarget, kEvaluations, kTimeLimit, kInterrupt };

struct Limits {
  long long maxIterations = 0;
  double timeLimitSeconds = 0;  // 0 or less: none
};

// Where the run stands between two generations.
struct Progress {
  long long iterations = 0;  // generations run so far
  bool targetReached = false;
  std::int64_t evaluationsLeft = -1;  // -1: no budget
  double seconds = 0;                 // since the run's clock started
  int signal = 0;                     // interrupt::received()
};

inline Stop test(const Limits& limits, const Progress& p) {
  if (p.iterations >= limits.maxIterations) return Stop::kIterations;
  if (p.targetReached) return Stop::kTarget;
  if (p.evaluationsLeft == 0) return Stop::kEvaluations;
  if (limits.timeLimitSeconds > 0 && p.seconds >= limits.timeLimitSeconds) return Stop::kTimeLimit;
  if (p.signal != 0) return Stop::kInterrupt;
  return Stop::kGoOn;
}

}  // namespace stop_rule
