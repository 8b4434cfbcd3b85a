#pragma once
// The clock in whole seconds: what the programs seed the generator with and
// what the timing reports add up. Code that is timed takes a Clock so that a
// test can pass one that ticks on demand.

#include <ctime>

namespace wall_clock {

// A clock in whole seconds; `now` is the real one.
using Clock = std::time_t (*)();

// The time of day in whole seconds, std::time(nullptr).
std::time_t now();

// The whole seconds from `from` to `to`, as the timers add them up.
inline int elapsed(std::time_t from, std::time_t to) { return static_cast<int>(to - from); }

}  // namespace wall_clock
