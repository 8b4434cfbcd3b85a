/*
 * Runs seed::mix and seed::parse over one table each and compares every result with the value
 * written beside its input. A row that differs is reported with its input and the remaining rows
 * still run.
 */
#include "support/seed.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Values of the finaliser worked out independently (Python, masking each
// product to 32 bits).
TEST(SeedMix, KnownValues) {
  struct Case {
    std::uint32_t in, out;
  };
  // Zero stays zero, since shifts, XOR and multiplication cannot change it. The last input is an
  // XOR of two values, the form clock_mixed passes to mix.
  const Case cases[] = {
      {0u, 0u},
      {1u, 0x514e28b7u},
      {2u, 0x30f4c306u},
      {3u, 0x85f0b427u},
      {24u, 0xbbc4e9efu},
      {0x7fffffffu, 0xf9cc0ea8u},
      {0x80000000u, 0x6d3c65a0u},
      {0xffffffffu, 0x81f16f39u},
      {1700000000u ^ 0x9e3779b9u, 0x27853c90u},
  };
  for (const Case& c : cases) EXPECT_EQ(seed::mix(c.in), c.out) << c.in;
}

TEST(SeedParse, WholeNumbersInRangeOnly) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> seed;
  };
  // Both limits appear with their first refused neighbour. The long row of nines is refused at its
  // tenth digit, long before the magnitude could overflow.
  const Case cases[] = {
      {"0", 0u},
      {"7", 7u},
      {"+7", 7u},
      {"-0", 0u},
      {"000000000000042", 42u},
      {"2147483647", 2147483647u},
      {"2147483648", 2147483648u},
      {"4294967295", 4294967295u},
      // Negative seeds name the state srand would take for them.
      {"-1", 4294967295u},
      {"-2147483648", 2147483648u},
      {"4294967296", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {"abc", std::nullopt},
      {"12abc", std::nullopt},
      {"1.5", std::nullopt},
      {"1e3", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"0x10", std::nullopt},
      {"--5", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(seed::parse(c.text), c.seed) << '"' << c.text << '"';
}

}  // namespace
