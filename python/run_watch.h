#pragma once
// The Python side of a reconstruction that runs in C++ without the GIL: the
// log rows it gathers, handed to the caller's callback as they come, Ctrl-C,
// the time limit on the run's own clock, and why the run stopped.

#include <pybind11/pybind11.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
  // "done", "callback", "time", "interrupt" or "error".
  std::string stopReason = "done";
  // Whether Ctrl-C stopped the run.
  bool interrupted = false;

  // With the GIL: the new rows to the callback, and Ctrl-C. True: stop.
  bool saysStop() {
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
        stopReason = "error";
        return true;
      }
      if (stop) stopReason = "callback";
    }
    seen_ = rows.size();
    if (stop) return true;
    if (PyErr_CheckSignals() != 0) {
      if (PyErr_ExceptionMatches(PyExc_KeyboardInterrupt)) {
        PyErr_Clear();
        return interrupt();
      }
      error_ = py::error_already_set();
      stopReason = "error";
      return true;
    }
    return false;
  }

  // Whether the last row's clock has reached `timeLimit` (none when 0 or
  // less); stopReason "time" when it has.
  bool timeUp(double timeLimit) {
    if (!(timeLimit > 0 && !rows.empty() && rows.back().seconds >= timeLimit)) return false;
    stopReason = "time";
    return true;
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
  bool interrupt() {
    interrupted = true;
    stopReason = "interrupt";
    return true;
  }

  py::object callback_;
  Tuple tuple_;
  std::size_t seen_ = 0;
  std::optional<py::error_already_set> error_;
};
