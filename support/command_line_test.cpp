/*
 * Pins down the command-line scan and the number parsers beside it with tables of inputs and
 * expected results. For the scan, a helper runs one argument list through callbacks that write
 * every report as text into a single list, so one comparison checks order, values and refusal
 * together. The number tests call the parsers directly, first the lenient checks of a leading
 * number, then the strict whole numbers with their refusal texts.
 */
#include "support/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// The long names of the letters below, and one option with only a long
// name that takes a value.
constexpr char kOnlyLong = command_line::kLongOnly;
// The first three letters also stand in the Letters strings given to scan, so their with_value is
// never read. kOnlyLong stands in neither string, so its true alone makes --spheres take a value.
constexpr command_line::LongOption kLong[] = {
    {"random", 'r'}, {"count", 'c'}, {"dir", 'w'}, {"spheres", kOnlyLong, true}};

// What the scan reported, one entry per option: a flag's letter, a value
// letter, "=" and its value, "unknown " and the argument, "word " and the
// word, or "refused: " and the refusal. The long-only option shows as "L".
std::vector<std::string> scanned(std::vector<std::string> args) {
  // scan starts at argv[1], so the first entry only fills the program's place.
  std::vector<const char*> argv{"program"};
  // The pointers stay valid because args is not changed again before the scan ends.
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::vector<std::string> seen;
  const auto name = [](char letter) {
    return letter == kOnlyLong ? std::string("L") : std::string(1, letter);
  };
  // The flags are '?' and 'r', the value letters 'c' and 'w'. All callbacks append to the same
  // list, which therefore keeps the order of the arguments.
  const std::optional<std::string> refusal = command_line::scan(
      static_cast<int>(argv.size()), argv.data(), {"?r", "cw", kLong},
      [&](char letter) { seen.push_back(name(letter)); },
      [&](char letter, const char* value) { seen.push_back(name(letter) + "=" + value); },
      [&seen](const char* arg) { seen.push_back(std::string("unknown ") + arg); },
      [&seen](const char* arg) { seen.push_back(std::string("word ") + arg); });
  // A refusal ends the scan, so it is the last entry, after whatever was reported before it.
  if (refusal) seen.push_back("refused: " + *refusal);
  return seen;
}

struct ScanCase {
  const char* what;
  std::vector<std::string> args;
  std::vector<std::string> expected;
};

TEST(CommandLineScan, Samples) {
  // Where an option consumes the next argument decides most rows. In {"-c", "-r", "-w", ""}, -c
  // takes "-r" and -w takes the empty string, so no flag is reported. "--dir=a=b" is split at its
  // first '=', which leaves "a=b" as the value.
  const std::vector<ScanCase> cases = {
      {"nothing", {}, {}},
      {"flags and values in order",
       {"-r", "-c", "5", "-w", "dir", "-?"},
       {"r", "c=5", "w=dir", "?"}},
      {"words are handed over", {"word", "-r", "5"}, {"word word", "r", "word 5"}},
      {"an empty argument is a word", {"", "-c", "3"}, {"word ", "c=3"}},
      {"the second character alone names the option", {"-rq", "-cats", "7"}, {"r", "c=7"}},
      {"a lone dash is a word", {"-", "-c", "1"}, {"word -", "c=1"}},
      {"an unknown letter takes nothing", {"-x", "-c", "1"}, {"unknown -x", "c=1"}},
      {"letters are case-sensitive", {"-R", "-Cats"}, {"unknown -R", "unknown -Cats"}},
      {"a flag takes nothing", {"-r", "-c", "1"}, {"r", "c=1"}},
      {"a value is taken whatever it looks like", {"-c", "-r", "-w", ""}, {"c=-r", "w="}},
      {"a value is not examined as an option", {"-w", "-?"}, {"w=-?"}},
      {"a value letter standing last is passed over", {"-r", "-c"}, {"r"}},
      {"a value that looks unknown is a value", {"-c", "-x"}, {"c=-x"}},
      {"every occurrence is reported",
       {"-c", "1", "-c", "2", "-r", "-r"},
       {"c=1", "c=2", "r", "r"}},
      {"a word after a value is a word", {"-c", "1", "2", "-r"}, {"c=1", "word 2", "r"}},
      {"a long name acts as its letter",
       {"--random", "--count", "4", "--dir=a=b", "--count="},
       {"r", "c=4", "w=a=b", "c="}},
      {"a long value is taken whatever it looks like", {"--dir", "--random"}, {"w=--random"}},
      {"a long-only option", {"--spheres", "s.txt", "-r"}, {"L=s.txt", "r"}},
      {"an unknown long name refuses and ends the scan",
       {"-r", "--rand", "-c", "1"},
       {"r",
        "refused: unknown option '--rand'; the long options are --random --count --dir "
        "--spheres"}},
      {"a lone double dash is an unknown long name",
       {"--"},
       {"refused: unknown option '--'; the long options are --random --count --dir --spheres"}},
      {"a long value option standing last refuses",
       {"--count"},
       {"refused: option --count needs a value"}},
      {"a long flag takes no value", {"--random=1"}, {"refused: option --random takes no value"}},
      {"a long name is matched whole",
       {"--c", "1"},
       {"refused: unknown option '--c'; the long options are --random --count --dir --spheres"}},
      {"short options keep their second-character rule", {"-rx", "-cx", "9"}, {"r", "c=9"}},
      {"a long-only code is no short letter",
       {std::string("-") + kOnlyLong, "-r"},
       {std::string("unknown -") + kOnlyLong, "r"}},
  };
  for (const ScanCase& c : cases) {
    EXPECT_EQ(scanned(c.args), c.expected) << c.what;
  }
}

// The tests behind the "is not a number" warnings: where atoi or strtod
// finds nothing and gives 0.
TEST(CommandLineScan, LeadingNumbers) {
  struct Case {
    const char* text;
    bool integer, real;
  };
  // The two columns differ where only strtod finds a number: ".5" has no digit before its point,
  // and "inf" is a word strtod accepts. "1e-3x" counts for both, since atoi stops after the 1 and
  // text after the number does not matter here.
  const Case cases[] = {
      {"12", true, true},   {"  -3x", true, true}, {"+0", true, true},   {"abc", false, false},
      {"", false, false},   {"-", false, false},   {".5", false, true},  {"1e-3x", true, true},
      {"inf", false, true}, {" x1", false, false}, {"-.", false, false}, {"+-1", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(command_line::starts_with_integer(c.text), c.integer) << '"' << c.text << '"';
    EXPECT_EQ(command_line::starts_with_real(c.text), c.real) << '"' << c.text << '"';
  }
}

// The strict whole numbers of the bench's own options.
TEST(CommandLineScan, WholeNumbers) {
  struct Case {
    const char* text;
    std::optional<long long> value;
  };
  // A fraction is accepted only with an exponent that makes the value whole: "2.5e5" gives 250000,
  // "1.5e0" stays 1.5 and is refused, and "2.0" is refused for lacking an exponent. Plain digits
  // go through strtoll, so the largest long long is exact and one more is out of range; "1e19"
  // fails the separate check against 2^63.
  const Case cases[] = {
      {"0", 0},
      {"250000", 250000},
      {"-3", -3},
      {"+7", 7},
      {"1e6", 1000000},
      {"2.5e5", 250000},
      {"1E+3", 1000},
      {"-4e2", -400},
      {"9223372036854775807", 9223372036854775807LL},
      {"9223372036854775808", std::nullopt},
      {"1e19", std::nullopt},
      {"1e-3", std::nullopt},
      {"2.5", std::nullopt},
      {"2.0", std::nullopt},
      {"1.5e0", std::nullopt},
      {"1,000", std::nullopt},
      {"0x10", std::nullopt},
      {"3x", std::nullopt},
      {" 7", std::nullopt},
      {"7 ", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"e5", std::nullopt},
      {"1e", std::nullopt},
      {".5e1", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(command_line::whole_number(c.text), c.value) << '"' << c.text << '"';
  }
  EXPECT_EQ(command_line::whole_number_refusal('c', "12", 0, 100), std::nullopt);
  // The range is named only when the text is a whole number outside it, so "1.5" gets the shorter
  // message and "101" the longer one.
  EXPECT_EQ(command_line::whole_number_refusal('c', "1.5", 0, 100),
            "-c '1.5' is not a whole number");
  EXPECT_EQ(command_line::whole_number_refusal('c', "101", 0, 100),
            "-c '101' is not a whole number from 0 to 100");
}

}  // namespace
