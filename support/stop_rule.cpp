/*
 * Gathers a run's standing, its saved clock reading and the pending signal for the inline
 * stop_rule::test(), which alone decides the order of the reasons.
 */
#include "support/stop_rule.h"

#include "support/interrupt.h"

namespace stop_rule {

bool RunStop::begin(bool timer) {
  clock_ = progress_log::Stopwatch();
  endedAt_ = 0;
  if (!timer || limits_.timeLimitSeconds <= 0) return true;
  if (interrupt::set_time_limit(limits_.timeLimitSeconds)) return true;
  // Zero also switches off the clock comparison in test(), not just the timer.
  limits_.timeLimitSeconds = 0;
  return false;
}

Stop RunStop::test(const Standing& standing, const HostSays& host) const {
  Progress p;
  p.iterations = standing.iterations;
  p.targetReached = standing.targetReached;
  p.evaluationsLeft = standing.evaluationsLeft;
  p.seconds = endedAt_;
  p.signal = host.signal != 0 ? host.signal : interrupt::received();
  p.asked = host.asked;
  return stop_rule::test(limits_, p);
}

}  // namespace stop_rule
