/*
 * Checks both conversions against tables of text and expected numbers. The string cases call
 * c_atoi directly; the stream cases go through a temporary file that is read until scan_int stops
 * returning 1, and the status that ended the loop is compared too.
 */
#include "support/cnum.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

namespace {

TEST(CAtoi, MatchesAtoiInRangeAndClampsOutside) {
  struct Case {
    const char* text;
    int want;
  } cases[] = {
      {"20", 20},           {"  -7", -7},         {"+13x", 13},        {"abc", 0},
      {"", 0},              {"-", 0},             {"0", 0},            {"\t42 9", 42},
      {"2147483647", INT_MAX}, {"-2147483648", INT_MIN}, {"99999999999999999999", INT_MAX},
      {"-99999999999999999999", INT_MIN}, {"2147483648", INT_MAX},
  };
  for (const Case& c : cases) EXPECT_EQ(cnum::c_atoi(c.text), c.want) << '"' << c.text << '"';
}

// Reads from a rewound temporary file, so that scan_int works on a real stream; last_status
// receives 0 or EOF, whichever ended the loop.
std::vector<int> scan_all(const std::string& text, int* last_status) {
  std::FILE* f = std::tmpfile();
  std::fputs(text.c_str(), f);
  std::rewind(f);
  std::vector<int> got;
  int v = 0, st;
  while ((st = cnum::scan_int(f, &v)) == 1) got.push_back(v);
  *last_status = st;
  std::fclose(f);
  return got;
}

// In "3 - 4" the second read takes the sign, meets a space and returns 0, so the 4 is never
// reached.
TEST(ScanInt, ReadsLikePercentD) {
  struct Case {
    std::string text;
    std::vector<int> want;
    int end;  // status of the read that stopped the loop
  } cases[] = {
      {"1 2\n3\t-4 +5 ", {1, 2, 3, -4, 5}, EOF},
      {"", {}, EOF},
      {"   \n", {}, EOF},
      {"7 x 8", {7}, 0},
      {"12abc", {12}, 0},
      {"3 - 4", {3}, 0},
      {"99999999999 -99999999999", {INT_MAX, INT_MIN}, EOF},
      {"-2147483648 2147483647", {INT_MIN, INT_MAX}, EOF},
  };
  for (const Case& c : cases) {
    int st = 99;
    EXPECT_EQ(scan_all(c.text, &st), c.want) << '"' << c.text << '"';
    EXPECT_EQ(st, c.end) << '"' << c.text << '"';
  }
}

}  // namespace
