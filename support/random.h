#pragma once
// The project's standard generator: the portable linear congruential
// generator of the C standard's example, with results 0 ... 32767 on every
// platform. The library's own rand() is never used: glibc's has a range up to
// 2147483647, which would change every "mod" and every "/ 32767" draw.
//
// One sequence per thread of control (a program is one; so is each thread
// of Python that uses the package), seeded once by the program (from the clock in
// whole seconds, or from a seed given on the command line).

#include <cstdint>

namespace stdgen {

inline constexpr int kRandMax = 32767;

// Sets the state, as srand(seed) does.
void srand(unsigned seed);
// next = next * 1103515245 + 12345; returns bits 16 ... 30 of next.
int rand();

// The current state, so that a sequence can be saved and resumed exactly.
std::uint32_t state();
void set_state(std::uint32_t next);

// The standard generator's sequence held apart from the process's: from
// the same state it gives the same draws as rand() would, so a run of draws
// can be made again, or on another thread, from a saved state().
class Sequence {
 public:
  explicit Sequence(std::uint32_t state) : next_(state) {}
  int rand() {
    next_ = next_ * 1103515245u + 12345u;
    return static_cast<int>(next_ / 65536u % 32768u);
  }
  std::uint32_t state() const { return next_; }

 private:
  std::uint32_t next_;
};

// The process's sequence, where code is written for either kind.
struct ProcessSequence {
  int rand() { return stdgen::rand(); }
};

// The clock in whole seconds, as the programs seed with it.
unsigned clock_seed();

}  // namespace stdgen
