#pragma once
// Stopping a long run cleanly. After install(), the first SIGINT or SIGTERM
// only records itself: the run looks at received() at a point where its
// state is whole (after a generation), stops there, writes its results as a
// normal end would and exits with exit_status(). A second signal ends the
// process at once, killed by that signal, after removing any temporary of a
// whole-file write that is open (support/whole_file.h), so that even then
// the old result files stay as they were and nothing half-written is left.
// Without install(), these signals, SIGHUP and SIGPIPE end the process at
// once, after the same removal (support/fatal_signals.h).

namespace interrupt {

// Installs the handlers for SIGINT and SIGTERM. A signal that the process
// was started with ignored (a background job of a shell) stays ignored.
// False when the handlers cannot be installed.
bool install();

// The first signal received since install(): SIGINT or SIGTERM, 0 for none.
int received();

// SIGUSR1 asks a run that keeps checkpoints for one now: after
// install_checkpoint_request() it only records itself, and the run takes it
// with take_checkpoint_request() between generations, writes its checkpoint
// and goes on. False when the handler cannot be installed.
bool install_checkpoint_request();
// Whether SIGUSR1 arrived since the last call; clears the request.
bool take_checkpoint_request();

// The status of a run stopped by `signal`: 128 + its number (130 for
// SIGINT, 143 for SIGTERM), as a shell reports a process ended by it.
int exit_status(int signal);

// A wall-clock limit's timer: `seconds` from now (more than 0) it raises
// the flag a first SIGINT raises, so that work that looks at received()
// stops at its next whole state as at a signal; received() then gives
// SIGALRM, which the stop test (support/stop_rule.h) takes for the time
// limit. Call after install(). False when the timer cannot be set.
bool set_time_limit(double seconds);

}  // namespace interrupt
