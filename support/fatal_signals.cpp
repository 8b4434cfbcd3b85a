/*
 * Runs a cleanup when a terminating signal arrives, then lets that signal end the process. arm()
 * stores the cleanup and installs the handler, which calls it and passes on to end_by(); Blocked
 * holds the same signals back for a scope.
 */
#include "support/fatal_signals.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace fatal_signals {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

std::atomic<void (*)() noexcept> armed_cleanup{nullptr};
static_assert(std::atomic<void (*)() noexcept>::is_always_lock_free);

void on_fatal_signal(int sig) {
  if (auto* cleanup = armed_cleanup.load()) cleanup();
  end_by(sig);
}

}  // namespace

sigset_t all() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kSignals) sigaddset(&set, sig);
  return set;
}

Blocked::Blocked() {
  const sigset_t set = all();
  pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

// Restoring the saved mask, not unblocking, keeps an outer Blocked in force when an inner one
// ends.
Blocked::~Blocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

void arm(void (*cleanup)() noexcept) {
  static std::once_flag once;
  std::call_once(once, [cleanup] {
    // Stored before any handler is installed, so a signal arriving at once finds it.
    armed_cleanup.store(cleanup);
    struct sigaction act = {};
    act.sa_handler = on_fatal_signal;
    act.sa_mask = all();  // one cleanup at a time, never nested
    act.sa_flags = SA_RESTART;
    for (int sig : kSignals) {
      struct sigaction old = {};
      if (sigaction(sig, nullptr, &old) != 0) continue;
      const bool has_default = (old.sa_flags & SA_SIGINFO) == 0 && old.sa_handler == SIG_DFL;
      if (has_default) sigaction(sig, &act, nullptr);
    }
  });
}

void end_by(int sig) noexcept {
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  sigset_t self;
  sigemptyset(&self);
  sigaddset(&self, sig);
  // Inside the handler sig is blocked, and without this the raised signal would stay pending.
  pthread_sigmask(SIG_UNBLOCK, &self, nullptr);
  raise(sig);
  _exit(128 + sig);
}

}  // namespace fatal_signals
