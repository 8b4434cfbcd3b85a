#pragma once
// The project's standard generator: the portable linear congruential
// generator of the C standard's example, with results 0 ... 32767 on every
// platform. The library's own rand() is never used: glibc's has a range up to
// 2147483647, which would change every "mod" and every "/ 32767" draw.
//
// One sequence per process, seeded once by the program (from the clock in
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

// The clock in whole seconds, as the programs seed with it.
unsigned clock_seed();

}  // namespace stdgen
