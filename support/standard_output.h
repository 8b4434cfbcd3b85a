#pragma once
// Standard output that cannot be written. A run's result is its files as
// much as what it prints: `voxelbreed | head -1` must not die of SIGPIPE
// before its result file is written, and a run whose printed lines were lost
// (a closed pipe, a full disk behind `> file`, /dev/full) must not end as
// if all were well. After guard(), writes to a closed pipe fail instead of
// ending the process; finish() tells at the end whether everything printed
// arrived.

namespace standard_output {

// The status of a run whose standard output was lost and that would
// otherwise have ended with 0; the status a failed output file gets.
constexpr int kLostStatus = 255;

// Call first thing in main. Ignores SIGPIPE, so that a write to a closed
// pipe fails with EPIPE and the run goes on. A descriptor 0, 1 or 2 that
// the program was started without is opened on /dev/null, so that no file
// the program opens takes its number and receives its printed lines or
// messages; standard output started closed counts as lost.
void guard();

// Call last, with the status the run would end with. Flushes standard
// output; when anything printed did not arrive, prints "PROGRAM: standard
// output was lost" as one line on standard error and returns `status`, or
// kLostStatus when `status` is 0. Otherwise returns `status`.
int finish(const char* program, int status);

}  // namespace standard_output
