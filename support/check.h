#pragma once
// DCHECK(condition): a precondition that the code states, checked in debug
// and sanitizer builds (RECONBENCH_DCHECKS, set by CMake for them) and free
// in Release, where the condition is not even evaluated. A failed check
// prints the condition with its file and line on standard error and aborts:
// it marks a fault in the caller, never a condition of the input.

#if defined(RECONBENCH_DCHECKS)
#define RECONBENCH_DCHECKS_ON 1
#define DCHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::check::fail(#condition, __FILE__, __LINE__))
#else
#define RECONBENCH_DCHECKS_ON 0
#define DCHECK(condition) static_cast<void>(sizeof(!(condition)))
#endif

namespace check {

// "check failed: CONDITION (FILE:LINE)" on standard error, then abort().
[[noreturn]] void fail(const char* condition, const char* file, int line);

}  // namespace check
