#pragma once
// Running the built programs, for the end-to-end tests: what a run wrote
// and how it ended, and readers of what the programs print. The folders and
// files a test sets up come from temp_folder.h and files.h, included here.

#include <filesystem>
#include <string>
#include <vector>

#include "test_support/files.h"
#include "test_support/temp_folder.h"

namespace test_support {

struct RunResult {
  int status = -1;  // exit status 0 ... 255, or 128 + signal number
  std::string out;  // everything written to standard output
  std::string err;  // everything written to standard error
};

// Runs `exe` with `args` in directory `dir`, standard input from /dev/null.
RunResult run(const std::string& exe, const std::vector<std::string>& args,
              const std::filesystem::path& dir);

// The lines of `text`, without their line ends.
std::vector<std::string> lines_of(const std::string& text);
// A reconstruction's end-of-run summary line, as voxelbreed and sinoforge
// write it on standard error:
//   voxelbreed: I iterations, E evaluations in S s (R per second), best fitness F, result in 'FILE'
//   sinoforge: G generations, E evaluations in S s (R per second), best value V, result in 'FILE'
// ("result not written to 'FILE'" when the result could not be written).
struct Summary {
  bool found = false;
  std::string program;
  long long steps = 0;  // iterations or generations
  long long evaluations = 0;
  double seconds = 0;
  std::string best;  // as printed
  bool written = false;
  std::string result;
};
// The summary line of `err` (the first line of that form) and `err` with
// that line taken out, so that a test expecting nothing else on standard
// error compares the rest with "".
Summary summary_of(const std::string& err);
std::string without_summary(const std::string& err);

// A convergence log (a CSV file with a header line): its rows split at the
// commas, the header first. And the same text with the last column of every
// line cut off: the elapsed seconds, the one column that differs between
// two runs of the same seed.
std::vector<std::vector<std::string>> csv_rows(const std::string& text);
std::string without_seconds(const std::string& text);

// The CPUs this process may run on (its affinity mask), as voxelbreed
// counts them when it caps its scoring threads.
int processors();
// What voxelbreed writes on standard error, before anything else, when `-j
// asked` asks for more scoring threads than processors() gives: its line
// saying so, with the line end; "" when the machine has enough CPUs.
std::string thread_cap_note(int asked);

// The names in directory `dir`, sorted.
std::vector<std::string> names_in(const std::filesystem::path& dir);

}  // namespace test_support
