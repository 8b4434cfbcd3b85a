/*
 * Converts decimal text to int with out-of-range values clamped, from a string through strtol or
 * from a stream one character at a time. The stream reader pushes back the character that ended a
 * number, so repeated calls walk through a file.
 */
#include "support/cnum.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace cnum {

int c_atoi(const char* s) {
  errno = 0;
  long v = std::strtol(s, nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

int scan_int(std::FILE* in, int* value) {
  int c;
  do {
    c = std::fgetc(in);
  } while (c != EOF && std::isspace(c));
  if (c == EOF) return EOF;
  bool negative = false;
  if (c == '-' || c == '+') {
    negative = (c == '-');
    c = std::fgetc(in);
  }
  if (c == EOF || !std::isdigit(c)) {
    // Only this character goes back; a sign before it stays consumed, so "- 4" gives 0 and leaves
    // " 4".
    if (c != EOF) std::ungetc(c, in);
    return c == EOF ? EOF : 0;
  }
  // Accumulate as a negative number so that INT_MIN is reachable.
  long long acc = 0;
  bool overflow = false;
  while (c != EOF && std::isdigit(c)) {
    if (!overflow) {
      acc = acc * 10 - (c - '0');
      // Checked after each digit, so acc cannot overflow long long; the remaining digits are still
      // consumed.
      if (acc < -static_cast<long long>(INT_MAX) - 1) overflow = true;
    }
    c = std::fgetc(in);
  }
  if (c != EOF) std::ungetc(c, in);
  if (overflow) {
    *value = negative ? INT_MIN : INT_MAX;
  } else if (negative) {
    *value = static_cast<int>(acc);
  } else {
    *value = acc < -static_cast<long long>(INT_MAX) ? INT_MAX : static_cast<int>(-acc);
  }
  return 1;
}

}  // namespace cnum
