#include "support/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What the scan reported, one entry per option: a flag's letter, or a value
// letter, "=" and its value.
std::vector<std::string> scanned(std::vector<std::string> args) {
  std::vector<const char*> argv{"program"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::vector<std::string> seen;
  command_line::scan(
      static_cast<int>(argv.size()), argv.data(), {"?r", "cw"},
      [&seen](char letter) { seen.push_back(std::string(1, letter)); },
      [&seen](char letter, const char* value) {
        seen.push_back(letter + std::string("=") + value);
      });
  return seen;
}

struct ScanCase {
  const char* what;
  std::vector<std::string> args;
  std::vector<std::string> expected;
};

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
      {"an unknown letter takes nothing", {"-x", "-c", "1"}, {"c=1"}},
      {"a flag takes nothing", {"-r", "-c", "1"}, {"r", "c=1"}},
      {"a value is taken whatever it looks like", {"-c", "-r", "-w", ""}, {"c=-r", "w="}},
      {"a value is not examined as an option", {"-w", "-?"}, {"w=-?"}},
      {"a value letter standing last is passed over", {"-r", "-c"}, {"r"}},
      {"every occurrence is reported",
       {"-c", "1", "-c", "2", "-r", "-r"},
       {"c=1", "c=2", "r", "r"}},
      {"a word after a value is skipped", {"-c", "1", "2", "-r"}, {"c=1", "r"}},
  };
  for (const ScanCase& c : cases) {
    EXPECT_EQ(scanned(c.args), c.expected) << c.what;
  }
}

}  // namespace
