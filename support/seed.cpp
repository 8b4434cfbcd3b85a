/*
 * Turns a user's text or the clock into a 32-bit generator state: parse() returns the value
 * unmixed, so mix() is left to its caller, whereas clock_mixed() has already applied it.
 */
#include "support/seed.h"

#include "support/random.h"

namespace seed {

// Each step can be undone (both multipliers are odd), so different inputs never give the same
// result; 0 stays 0.
std::uint32_t mix(std::uint32_t h) {
  h ^= h >> 16;
  h *= 0x85ebca6bu;
  h ^= h >> 13;
  h *= 0xc2b2ae35u;
  h ^= h >> 16;
  return h;
}

std::optional<std::uint32_t> parse(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  long long magnitude = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    magnitude = magnitude * 10 + (c - '0');
    // Past the largest magnitude of either sign: leading zeros may follow
    // in any number, other digits may not.
    if (magnitude > kHighest) return std::nullopt;
  }
  // -2147483649 passes the magnitude test above and is refused only by the next check; -1 ends as
  // 4294967295.
  const long long value = negative ? -magnitude : magnitude;
  if (value < kLowest) return std::nullopt;
  return static_cast<std::uint32_t>(value);  // modulo 2^32
}

std::string_view rule() { return "a seed is a whole number from -2147483648 to 4294967295"; }

std::string refusal(std::string_view option, std::string_view text) {
  return std::string(option) + " '" + std::string(text) + "': " + std::string(rule());
}

std::uint32_t clock_mixed(std::uint32_t key) { return mix(stdgen::clock_seed() ^ key); }

}  // namespace seed
