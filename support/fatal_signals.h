#pragma once
// The signals whose default action ends a process that a user or a pipe
// commonly sends: SIGINT, SIGTERM, SIGHUP and SIGPIPE. Whatever a program
// leaves behind when one of them ends it (a whole-file write's temporary)
// is removed first: support/whole_file.h arms a handler for each of them
// that is still at its default action, and support/interrupt.h removes the
// same temporaries when its second signal ends the run.

#include <csignal>

namespace fatal_signals {

// SIGINT, SIGTERM, SIGHUP and SIGPIPE.
sigset_t all();

// Blocks all() in the calling thread while it lives; the signals that
// arrive meanwhile wait and are delivered when it goes. A thread started
// while a Blocked lives inherits the block and keeps it, so a process-wide
// signal is then always handled by a thread that does not hold one: worker
// threads that never write files are started that way.
class Blocked {
 public:
  Blocked();
  ~Blocked();
  Blocked(const Blocked&) = delete;
  Blocked& operator=(const Blocked&) = delete;

 private:
  sigset_t saved_;
};

// Installs, for each signal of all() that is at its default action,
// a handler that calls `cleanup` and then ends the process by that signal's
// default action. A signal that is ignored or has a handler of its own is
// left alone. `cleanup` must be safe in a signal handler. Installing again
// changes nothing; only the first cleanup counts.
void arm(void (*cleanup)() noexcept);

// Ends the process by `sig`'s default action, as if it had never been
// handled: restores the default, unblocks `sig` and raises it; _exit(128 +
// sig) should the default action not end the process. Safe in a handler.
[[noreturn]] void end_by(int sig) noexcept;

}  // namespace fatal_signals
