#pragma once
// Allocation failure on demand, for the operators' tests: the global
// allocation functions of the test program count down and fail when the
// count reaches zero. Include in exactly one source file of a test program.

#include <cstdlib>
#include <new>

// The replacements pair malloc with free; GCC cannot see that both sides are
// replaced together.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
long fail_countdown = -1;  // -1: never fail; otherwise allocations left before one fails
long allocations = 0;      // allocations made since the counter was cleared
}  // namespace

void* operator new(std::size_t n) {
  ++allocations;
  if (fail_countdown == 0) {
    fail_countdown = -1;
    throw std::bad_alloc();
  }
  if (fail_countdown > 0) --fail_countdown;
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
