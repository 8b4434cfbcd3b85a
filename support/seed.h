#pragma once
// Seeds for the standard generator. Consecutive seeds of the portable
// generator draw visibly related sequences (seeds 1, 2, 3 ... give sphere
// counts that fall in pairs), and two programs that seed from the clock in
// the same second draw the same sequence. So every seed a user gives goes
// through a finaliser, and each program that must not share a stream with
// another one of the bench mixes the clock with a key of its own:
//
//   explicit seed S:   srand(mix(S mod 2^32))
//   clock reading t:   srand(mix((t mod 2^32) XOR key))
//
// mix is the 32-bit finaliser
//   h ^= h >> 16; h *= 0x85ebca6b; h ^= h >> 13; h *= 0xc2b2ae35; h ^= h >> 16
// in unsigned 32-bit arithmetic: another program can repeat a run from these
// lines alone.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace seed {

// The smallest and largest seed a user may give: every int and every
// unsigned 32-bit value, so that both a negative seed and one above
// 2147483647 name the same state as the C library's srand would take.
inline constexpr long long kLowest = -2147483648ll;
inline constexpr long long kHighest = 4294967295ll;

std::uint32_t mix(std::uint32_t h);

// A seed as the user wrote it: an optional sign and decimal digits, nothing
// else (no white space, no fraction), within kLowest ... kHighest; the value
// modulo 2^32. Empty for anything else.
std::optional<std::uint32_t> parse(std::string_view text);

// The line that says why `text` is no seed, for the warnings and refusals.
std::string_view rule();

// The refusal of a command line whose `option` ("-s", "--noise-seed") has
// the value `text`, which is no seed: "OPTION 'TEXT': " and the rule.
std::string refusal(std::string_view option, std::string_view text);

// mix(clock XOR key), the clock in whole seconds taken modulo 2^32.
std::uint32_t clock_mixed(std::uint32_t key);

}  // namespace seed
