#include "support/random.h"

#include "support/wall_clock.h"

namespace stdgen {
namespace {
// One sequence per thread of control: a program's, or each Python thread's.
thread_local std::uint32_t next_state = 1;  // the value srand(1) gives, as before any seeding
}  // namespace

void srand(unsigned seed) { next_state = seed; }

int rand() {
  next_state = next_state * 1103515245u + 12345u;
  return static_cast<int>(next_state / 65536u % 32768u);
}

std::uint32_t state() { return next_state; }
void set_state(std::uint32_t next) { next_state = next; }

unsigned clock_seed() { return static_cast<unsigned>(wall_clock::now()); }

}  // namespace stdgen
