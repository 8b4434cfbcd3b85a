#pragma once
// The Python side of a reconstruction that runs in C++ without the GIL: the
// log rows it gathers, handed to the caller's callback as they come, and
// what the callback and Ctrl-C tell the run's stop test
// (support/stop_rule.h), which decides where the run stops, the time limit
// included.

#include <pybind11/pybind11.h>

#include <csignal>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/stop_rule.h"

namespace py = pybind11;

// A callback is None or callable.
inline void requireCallable(const py::object& callback) {
  if (!callback.is_none() && !PyCallable_Check(callback.ptr()))
    throw py::type_error("callback must be callable");
}

// Row: a log row with the run's clock in `seconds`; tuple: the row as the
// callback and the result's log get it.
template <class Row>
class RunWatch {
 public:
  using Tuple = py::tuple (*)(const Row&);
  RunWatch(const py::object& callback, Tuple tuple) : callback_(callback), tuple_(tuple) {}

  // The run's log rows so far, in order.
  std::vector<Row> rows;
  // Whether Ctrl-C reached the run.
  bool interrupted = false;

  // With the GIL: the new rows to the callback, and Ctrl-C. What it finds
  // (a true return value, an exception, Ctrl-C) reaches the run's stop test
  // through says().
  void look() {
    py::gil_scoped_acquire acquire;
    bool stop = false;
    for (; seen_ < rows.size() && !stop; ++seen_) {
      if (callback_.is_none()) continue;
      try {
        stop = py::bool_(callback_(tuple_(rows[seen_])));
      } catch (py::error_already_set& e) {
        // Ctrl-C while the callback runs stops the run as it does between
        // steps.
        if (e.matches(PyExc_KeyboardInterrupt)) return interrupt();
        error_ = std::move(e);
        heard_ = Heard::kError;
        return;
      }
      if (stop) heard_ = Heard::kCallback;
    }
    seen_ = rows.size();
    if (stop) return;
    if (PyErr_CheckSignals() != 0) {
      if (PyErr_ExceptionMatches(PyExc_KeyboardInterrupt)) {
        PyErr_Clear();
        return interrupt();
      }
      error_ = py::error_already_set();
      heard_ = Heard::kError;
    }
  }

  // The last of what look() found, for the stop test: the caller asked the
  // run to stop (its callback or an exception), or Ctrl-C (SIGINT).
  stop_rule::HostSays says() const {
    return {heard_ == Heard::kCallback || heard_ == Heard::kError,
            heard_ == Heard::kCtrlC ? SIGINT : 0};
  }

  // The result's stop_reason for the stop test's reason: "done",
  // "callback", "time", "interrupt" or "error".
  const char* reasonText(stop_rule::Stop end) const {
    switch (end) {
      case stop_rule::Stop::kAsked:
        return heard_ == Heard::kError ? "error" : "callback";
      case stop_rule::Stop::kInterrupt:
        return "interrupt";
      case stop_rule::Stop::kTimeLimit:
        return "time";
      default:
        return "done";
    }
  }

  // Whether rows came that the callback has not had yet.
  bool rowsUnseen() const { return seen_ < rows.size(); }

  // The callback's exception, or the one a signal handler raised, again.
  void rethrow() {
    if (error_) throw *error_;
  }

  // The rows as the result's log: a list of tuples.
  py::list log() const {
    py::list out;
    for (const Row& r : rows) out.append(tuple_(r));
    return out;
  }

 private:
  enum class Heard { kNothing, kCallback, kError, kCtrlC };

  void interrupt() {
    interrupted = true;
    heard_ = Heard::kCtrlC;
  }

  py::object callback_;
  Tuple tuple_;
  std::size_t seen_ = 0;
  Heard heard_ = Heard::kNothing;
  std::optional<py::error_already_set> error_;
};
