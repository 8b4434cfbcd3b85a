#include "support/interrupt.h"

#include <sys/time.h>

#include <atomic>
#include <cmath>
#include <csignal>

#include "support/fatal_signals.h"
#include "support/whole_file.h"

namespace interrupt {

namespace {

// 0: none yet. Atomic, not only volatile: the scoring threads read it while
// the handler writes it on the main thread; lock-free, so the handler may.
std::atomic<int> first_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);
volatile std::sig_atomic_t checkpoint_asked = 0;

void on_checkpoint_request(int) { checkpoint_asked = 1; }

// Both signals are blocked while the handler runs (sa_mask), so two that
// arrive together are handled one after the other, never nested.
void on_signal(int sig) {
  if (first_signal.load(std::memory_order_relaxed) == 0) {
    first_signal.store(sig, std::memory_order_relaxed);
    return;
  }
  whole_file::remove_open_temporaries();
  fatal_signals::end_by(sig);
}

// The timer's signal only raises the flag; a signal after it ends the
// process as a second one does.
void on_alarm(int sig) {
  if (first_signal.load(std::memory_order_relaxed) == 0)
    first_signal.store(sig, std::memory_order_relaxed);
}

}  // namespace

bool set_time_limit(double seconds) {
  struct sigaction act = {};
  act.sa_handler = on_alarm;
  sigemptyset(&act.sa_mask);
  act.sa_flags = SA_RESTART;
  if (sigaction(SIGALRM, &act, nullptr) != 0) return false;
  itimerval timer = {};
  const double whole = std::floor(seconds);
  timer.it_value.tv_sec = static_cast<time_t>(whole);
  timer.it_value.tv_usec = static_cast<suseconds_t>((seconds - whole) * 1e6);
  if (timer.it_value.tv_sec == 0 && timer.it_value.tv_usec == 0) timer.it_value.tv_usec = 1;
  return setitimer(ITIMER_REAL, &timer, nullptr) == 0;
}

bool install() {
  struct sigaction act = {};
  act.sa_handler = on_signal;
  sigemptyset(&act.sa_mask);
  sigaddset(&act.sa_mask, SIGINT);
  sigaddset(&act.sa_mask, SIGTERM);
  // Output interrupted by the first signal goes on instead of failing.
  act.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGTERM}) {
    struct sigaction old = {};
    if (sigaction(sig, nullptr, &old) != 0) return false;
    if (old.sa_handler == SIG_IGN) continue;
    if (sigaction(sig, &act, nullptr) != 0) return false;
  }
  return true;
}

int received() { return first_signal.load(std::memory_order_relaxed); }

bool install_checkpoint_request() {
  struct sigaction act = {};
  act.sa_handler = on_checkpoint_request;
  sigemptyset(&act.sa_mask);
  act.sa_flags = SA_RESTART;
  return sigaction(SIGUSR1, &act, nullptr) == 0;
}

bool take_checkpoint_request() {
  if (checkpoint_asked == 0) return false;
  checkpoint_asked = 0;
  return true;
}

int exit_status(int signal) { return 128 + signal; }

}  // namespace interrupt
