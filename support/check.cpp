/*
 * Writes the failed condition and its place to stderr before abort ends the process.
 */
#include "support/check.h"

#include <cstdio>
#include <cstdlib>

namespace check {

void fail(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "check failed: %s (%s:%d)\n", condition, file, line);
  std::abort();
}

}  // namespace check
