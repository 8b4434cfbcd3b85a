#pragma once
// Where a run decides to stop: the one test that every search's run asks
// before each generation (the genetic algorithm and the tuned search of both
// reconstructions, in the programs and in the Python package), and once more
// at its end, where the reason it gives is how the run ended (the programs'
// messages and exit statuses, the package's stop_reason). The first of these
// that holds is the reason, tested in this order:
//   - the run's host asked it to stop (the Python package's callback);
//   - SIGINT or SIGTERM arrived since interrupt::install() (support/interrupt.h),
//     or Ctrl-C reached the Python package: the generation in progress was
//     finished first (or cut short whole, where the 3D scoring sees the
//     flag), since the test is made between generations only;
//   - the time limit (seconds > 0) had passed on the run's RunStop clock,
//     which counts from the start of its loop, when its last generation
//     ended (the moment that generation's log row gives), or the programs'
//     timer raised the interrupt flag at it;
//   - the best value has reached the target (the caller says whether it has:
//     the 3D run's epsilon >= best fitness, the 2D run's best value <= its
//     target value);
//   - `maxIterations` generations have run;
//   - the evaluation budget is used up (no evaluations left).
// The interrupts and the time limit come before the limits of the search
// itself: a run that a signal or the time limit reached says so at its end,
// whatever else also holds by then.

#include <csignal>
#include <cstdint>

#include "support/progress_log.h"

namespace stop_rule {

enum class Stop { kGoOn, kAsked, kInterrupt, kTimeLimit, kTarget, kIterations, kEvaluations };

struct Limits {
  long long maxIterations = 0;
  double timeLimitSeconds = 0;  // 0 or less: none
};

// Where the run stands between two generations.
struct Progress {
  long long iterations = 0;  // generations run so far
  bool targetReached = false;
  std::int64_t evaluationsLeft = -1;  // -1: no budget
  double seconds = 0;                 // on the time limit's clock, at the last generation's end
  // interrupt::received(): SIGINT or SIGTERM; SIGALRM when the time limit's
  // timer raised the flag (interrupt::set_time_limit); 0: none.
  int signal = 0;
  bool asked = false;  // the host asked the run to stop
};

inline Stop test(const Limits& limits, const Progress& p) {
  const bool timerRang = p.signal == SIGALRM;
  if (p.asked) return Stop::kAsked;
  if (p.signal != 0 && !timerRang) return Stop::kInterrupt;
  if (timerRang || (limits.timeLimitSeconds > 0 && p.seconds >= limits.timeLimitSeconds))
    return Stop::kTimeLimit;
  if (p.targetReached) return Stop::kTarget;
  if (p.iterations >= limits.maxIterations) return Stop::kIterations;
  if (p.evaluationsLeft == 0) return Stop::kEvaluations;
  return Stop::kGoOn;
}

// What the search tells of where the run stands.
struct Standing {
  long long iterations = 0;
  bool targetReached = false;
  std::int64_t evaluationsLeft = -1;  // -1: no budget
};

// What a host that runs the loop itself (the Python package) adds: its
// caller asked to stop (`asked`), or Ctrl-C reached it (`signal` SIGINT).
// The programs add nothing: their signals are interrupt::received().
struct HostSays {
  bool asked = false;
  int signal = 0;
};

// A run's stop test: its limits and the clock its time limit counts on.
class RunStop {
 public:
  explicit RunStop(Limits limits = {}) : limits_(limits) {}

  // The loop begins: the time limit counts from here. With `timer` (the
  // programs, after interrupt::install()) a timer also raises the interrupt
  // flag when the limit passes, so that a generation in progress is cut
  // short there as at a signal instead of run to its end; a timer is one per
  // process, so a run inside another program goes without it. False when
  // the timer cannot be set: the run then goes on without a time limit.
  bool begin(bool timer);
  // A generation has ended: the time limit is tested on the clock as it
  // stood then, not on what the host does before it asks (a checkpoint, a
  // callback), so the generation after which a run stops is the one whose
  // end reached the limit.
  void generationEnded() { endedAt_ = clock_.seconds(); }

  // The test with where the run stands, the clock at the last generation's
  // end, and the signal: the host's, else interrupt::received().
  Stop test(const Standing& standing, const HostSays& host = {}) const;

  const Limits& limits() const { return limits_; }

 private:
  Limits limits_;
  progress_log::Stopwatch clock_;
  double endedAt_ = 0;  // clock_ at the last generation's end; 0 before the first
};

}  // namespace stop_rule
