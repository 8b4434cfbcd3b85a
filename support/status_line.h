#pragma once
// The status line of a long run: one line on standard error, rewritten in
// place ("\r") with what is done of the total, the best value so far, the
// evaluations per second and the time left. It is shown when standard error
// is a terminal, or when asked for (--progress); it is redrawn at most a
// few times a second on a steady clock, and cleared before the run's
// summary line. Standard output is never touched.

#include <chrono>
#include <string>

namespace status_line {

// What a run has done so far. `total` 0: no known end (no time left shown).
struct Progress {
  long long done = 0;
  long long total = 0;
  const char* unit = "iterations";  // what `done` and `total` count
  std::string best;                 // the best value so far, formatted
  long long evaluations = 0;
  double seconds = 0;  // since the run began
};

// The text of one status line (without "\r" or line end), e.g.
// "voxelbreed: 120/3000 iterations, best 4711, 5300 eval/s, 0:01:12 left".
std::string format(const char* program, const Progress& progress);

class StatusLine {
 public:
  // Shown when `forced` or standard error is a terminal.
  StatusLine(const char* program, bool forced);
  ~StatusLine() { clear(); }
  StatusLine(const StatusLine&) = delete;
  StatusLine& operator=(const StatusLine&) = delete;

  bool shown() const { return shown_; }
  // Redraws the line when the last redraw is long enough ago (and always
  // the first time); a cheap test otherwise.
  void update(const Progress& progress);
  // Removes the line, leaving the cursor at the start of an empty line.
  void clear();
  // Removes the line before a line on standard output when standard output
  // is a terminal too (else nothing); the next update() puts it back beneath (with the values of
  // its last redraw until the interval has passed).
  void make_room();

 private:
  const char* program_;
  bool shown_;
  bool drawn_ = false;    // on the terminal now
  bool removed_ = false;  // taken away by make_room()
  bool shares_terminal_;  // standard output is a terminal
  std::string text_;      // the last text drawn
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace status_line
