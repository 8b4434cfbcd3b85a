#pragma once
// The convergence log of a reconstruction: a CSV file of one header line and
// one row per generation, each row reaching the file as it is made, and the
// stopwatch its elapsed seconds come from.
//
// Every row goes to the file in one write system call, so a process ended
// at any moment (a second signal, a kill) leaves only whole rows behind: the
// log is parseable whenever the run stops.

#include <chrono>
#include <string>

namespace progress_log {

class CsvLog {
 public:
  CsvLog() = default;
  ~CsvLog();
  CsvLog(const CsvLog&) = delete;
  CsvLog& operator=(const CsvLog&) = delete;

  // Creates `path` (an existing file is emptied) and writes `header` and a
  // line end. False, with errno telling why, when it cannot.
  bool open(const std::string& path, const char* header);
  bool is_open() const { return fd_ >= 0; }

  // A resumed run's log: opens the existing `path` and cuts it back to its
  // first `length` bytes, where later rows go. False, with errno telling
  // why, when it cannot be opened or is shorter than that (EINVAL).
  bool reopen(const std::string& path, long long length);
  // The bytes written so far (header and rows); -1 when not open.
  long long length() const;

  // Appends one row, formatted as printf does (without the line end, which
  // is added). False, with errno telling why, when the write fails; the log
  // is then closed and later rows are dropped.
  bool row(const char* format, ...) __attribute__((format(printf, 2, 3)));

 private:
  bool write_line(const char* text, std::size_t length);
  int fd_ = -1;
};

// What the reconstructions' convergence logs share: the file, whether it
// is open, and its length, by which a checkpoint records how far it got and
// a resumed run takes it up again (CsvLog::reopen). Each log derives from it
// and writes its own header and rows.
class RunLog {
 public:
  bool is_open() const { return csv_.is_open(); }
  bool reopen(const std::string& path, long long length) { return csv_.reopen(path, length); }
  // The bytes written so far; -1 when not open (no log, or one dropped).
  long long length() const { return csv_.length(); }

 protected:
  CsvLog csv_;
};

// Seconds since construction on a steady clock: what the log's `seconds`
// column and the end-of-run summaries give. Unlike the timing reports' wall
// clock it never steps and resolves well below a second.
class Stopwatch {
 public:
  Stopwatch() : start_(std::chrono::steady_clock::now()) {}
  // Sets the seconds shown now to `seconds`: a resumed run's clock goes on
  // from where the interrupted one stood.
  void go_on_from(double seconds) {
    start_ = std::chrono::steady_clock::now() -
             std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                 std::chrono::duration<double>(seconds));
  }
  double seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

// Evaluations per second for the summaries: 0 when no time has passed.
inline double per_second(long long count, double seconds) {
  return seconds > 0 ? static_cast<double>(count) / seconds : 0.0;
}

}  // namespace progress_log
