/*
 * Draws a progress line on standard error and takes it off again. update() formats new text once
 * kInterval has passed and otherwise returns early, unless make_room() took the line away: then it
 * puts the kept text_ back at once. drawn_ and removed_ carry that state between calls.
 */
#include "support/status_line.h"

#include <unistd.h>

#include <cstdio>

namespace status_line {

namespace {

// Redraws at most this often.
constexpr std::chrono::milliseconds kInterval{250};

// Rounds to whole seconds and counts negative times as 0; hours are not capped. 71.6 becomes 72,
// shown as 0:01:12.
std::string clock_text(double seconds) {
  const long long s = seconds < 0 ? 0 : static_cast<long long>(seconds + 0.5);
  char text[48];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  return text;
}

}  // namespace

std::string format(const char* program, const Progress& p) {
  char text[256];
  const double rate = p.seconds > 0 ? static_cast<double>(p.evaluations) / p.seconds : 0.0;
  int n;
  if (p.total > 0) {
    n = std::snprintf(text, sizeof text, "%s: %lld/%lld %s, best %s, %.0f eval/s", program, p.done,
                      p.total, p.unit, p.best.c_str(), rate);
  } else {
    n = std::snprintf(text, sizeof text, "%s: %lld %s, best %s, %.0f eval/s", program, p.done,
                      p.unit, p.best.c_str(), rate);
  }
  std::string line(text, n < 0 ? 0 : static_cast<std::size_t>(n));
  if (p.total > 0 && p.done > 0 && p.seconds > 0) {
    // Assumes the average pace so far holds: 120 of 3000 done in 3 s leaves 3 / 120 * 2880 = 72 s.
    // A `done` past the total gives 0.
    const double left = p.seconds / static_cast<double>(p.done) *
                        static_cast<double>(p.total > p.done ? p.total - p.done : 0);
    line += ", " + clock_text(left) + " left";
  }
  return line;
}

StatusLine::StatusLine(const char* program, bool forced)
    : program_(program),
      shown_(forced || isatty(STDERR_FILENO) == 1),
      shares_terminal_(isatty(STDOUT_FILENO) == 1) {}

void StatusLine::update(const Progress& progress) {
  if (!shown_) return;
  const auto now = std::chrono::steady_clock::now();
  const bool fresh = text_.empty() || now - last_ >= kInterval;
  if (!fresh && !removed_) return;
  if (fresh) {
    last_ = now;
    text_ = format(program_, progress);
  }
  drawn_ = true;
  removed_ = false;
  // "\033[K" clears what a longer earlier line left to the right.
  std::fprintf(stderr, "\r%s\033[K", text_.c_str());
  std::fflush(stderr);
}

void StatusLine::clear() {
  removed_ = false;
  if (!drawn_) return;
  drawn_ = false;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
}

void StatusLine::make_room() {
  if (!drawn_ || !shares_terminal_) return;
  // clear() resets removed_, so the flag has to be set after it.
  clear();
  removed_ = true;
}

}  // namespace status_line
