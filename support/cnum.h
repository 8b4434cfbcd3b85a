#pragma once
// C-style decimal conversions without undefined behaviour on overflow.

#include <cstdio>

namespace cnum {

// atoi's result for every input whose value fits an int: leading white space
// and one sign accepted, conversion stops at the first non-digit, no leading
// number gives 0. Out-of-range values are clamped to INT_MIN / INT_MAX.
int c_atoi(const char* s);

// Reads one decimal integer from `in` as fscanf's "%d" does (leading white
// space skipped, optional sign), clamping an out-of-range value instead of
// leaving it undefined. Returns 1 when a number was read, 0 when the next
// item is not a number, EOF when the input ends before any digit.
int scan_int(std::FILE* in, int* value);

}  // namespace cnum
