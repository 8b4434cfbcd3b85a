/*
 * Runs the shared argument scan over sample command lines and compares what its callbacks report,
 * in order, with the expected entries. The callbacks write each report as text into one list, so a
 * flag, a value and an unknown argument can be compared together. A second table checks the two
 * tests for a leading number.
 */
#include "support/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What the scan reported, one entry per option: a flag's letter, a value
// letter, "=" and its value, or "unknown " and the argument.
std::vector<std::string> scanned(std::vector<std::string> args) {
  // These pointers refer to the strings in args, which is held by value and outlives the scan. The
  // scan starts at index 1, so "program" is never examined.
  std::vector<const char*> argv{"program"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::vector<std::string> seen;
  // Here '?' and 'r' stand alone while 'c' and 'w' take a value; the samples below depend on this
  // choice.
  command_line::scan(
      static_cast<int>(argv.size()), argv.data(), {"?r", "cw"},
      [&seen](char letter) { seen.push_back(std::string(1, letter)); },
      [&seen](char letter, const char* value) {
        seen.push_back(letter + std::string("=") + value);
      },
      [&seen](const char* arg) { seen.push_back(std::string("unknown ") + arg); });
  return seen;
}

struct ScanCase {
  const char* what;
  std::vector<std::string> args;
  std::vector<std::string> expected;
};

// For {"-c", "-r", "-w", ""} the scan hands "-r" to c and steps over it, then hands the empty
// string to w, which gives "c=-r" and "w=" and no entry for r.
TEST(CommandLineScan, Samples) {
  const std::vector<ScanCase> cases = {
      {"nothing", {}, {}},
      {"flags and values in order",
       {"-r", "-c", "5", "-w", "dir", "-?"},
       {"r", "c=5", "w=dir", "?"}},
      {"words are skipped", {"word", "-r", "5"}, {"r"}},
      {"an empty argument is skipped", {"", "-c", "3"}, {"c=3"}},
      {"the second character alone names the option", {"-rq", "-cats", "7"}, {"r", "c=7"}},
      {"a lone dash takes nothing", {"-", "-c", "1"}, {"c=1"}},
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
      {"a word after a value is skipped", {"-c", "1", "2", "-r"}, {"c=1", "r"}},
  };
  for (const ScanCase& c : cases) {
    EXPECT_EQ(scanned(c.args), c.expected) << c.what;
  }
}

// The tests behind the "is not a number" warnings: where atoi or strtod
// finds nothing and gives 0.
TEST(CommandLineScan, LeadingNumbers) {
  // The two columns differ where strtod accepts more than digits: ".5" and "inf" are real numbers
  // but have no digit where atoi needs one. "1e-3x" passes both, since only the start of the text
  // counts.
  struct Case {
    const char* text;
    bool integer, real;
  };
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

}  // namespace
