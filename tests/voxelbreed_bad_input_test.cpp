// What voxelbreed does with every kind of bad input: projections files that
// are missing, empty, truncated, not numbers, of absurd sizes or with
// overlong lines, directories where files are expected, options that are not
// numbers, and result files that cannot be written. The exact standard
// output (or, for runs, its form), the status, the files that must and must
// not exist afterwards, and the files left as they were.

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/bad_input_table.h"

namespace {

using test_support::lines_of;

using bad_input::directory;
using bad_input::file;
using bad_input::Row;
using bad_input::with_err;

const std::string kExe = VOXELBREED_EXE;

const std::string kInput = "projections.txt";
const std::string kResult = "result_conf.txt";

// A projections file of size `size_text` and `count` values `value`.
std::string projections(const std::string& size_text, int count, const std::string& value = "0") {
  std::string text = size_text + "\n";
  for (int k = 0; k < count; ++k) text += value + " ";
  return text;
}

// The smallest accepted cube, all columns empty: no sphere matches it, so
// a run goes on for all its iterations.
const std::string kEmpty10 = projections("10", 300);

// The progress of a run: "best fitness: %d", then "iteration: %d - best
// fitness: %d (%d)" for iterations 1, 2, ... Returns the number of lines it
// accounts for.
std::size_t expect_progress(const std::vector<std::string>& lines, const std::string& out) {
  int best = 0;
  EXPECT_FALSE(lines.empty()) << out;
  if (lines.empty() || std::sscanf(lines[0].c_str(), "best fitness: %d", &best) != 1) {
    ADD_FAILURE() << out;
    return 0;
  }
  std::size_t i = 1;
  for (int iteration, b, item; i < lines.size(); ++i) {
    char tail;
    if (std::sscanf(lines[i].c_str(), "iteration: %d - best fitness: %d (%d)%c", &iteration, &b,
                    &item, &tail) != 3) {
      break;
    }
    EXPECT_EQ(iteration, static_cast<int>(i)) << lines[i];
  }
  return i;
}

// A complete run: the progress and nothing else.
void expect_run(const std::string& out) {
  const std::vector<std::string> lines = lines_of(out);
  EXPECT_EQ(expect_progress(lines, out), lines.size()) << out;
  EXPECT_FALSE(out.empty() || out.back() != '\n');
}

// A run whose result file could not be written: the progress, then the
// message directly followed by the configuration on standard output.
void expect_result_after(const std::string& message, const std::string& out) {
  const std::vector<std::string> lines = lines_of(out);
  const std::size_t i = expect_progress(lines, out);
  ASSERT_LT(i, lines.size()) << out;
  int count = -1;
  EXPECT_EQ(std::sscanf(lines[i].c_str(), (message + "%d").c_str(), &count), 1) << lines[i];
  EXPECT_EQ(lines[i], message + std::to_string(count));
  EXPECT_GE(count, 1);
  EXPECT_EQ(lines.size(), i + 1 + static_cast<std::size_t>(count)) << out;
  for (std::size_t k = i + 1; k < lines.size(); ++k) {
    int x, y, z, r;
    char tail;
    EXPECT_EQ(std::sscanf(lines[k].c_str(), "%d %d %d %d%c", &x, &y, &z, &r, &tail), 4) << lines[k];
  }
  EXPECT_FALSE(out.empty() || out.back() != '\n');
}

// The file cannot be opened.
void expect_fallback(const std::string& out) { expect_result_after("Can't open output file", out); }

// The file was opened, but could not be written whole.
void expect_write_fallback(const std::string& out) {
  expect_result_after("Can't write output file", out);
}

TEST(VoxelbreedBadInput, Table) {
  const std::string unreadable = "Can't read input projections.\n";
  const std::string no_file = "Can't open file.\n" + unreadable;
  const std::string no_size = "Can't read picture size.\n" + unreadable;
  const std::string wrong_size = "Wrong picture size.\n" + unreadable;
  const std::string no_memory = "Can't allocate memory for projection data.\n" + unreadable;
  const std::string no_data = "Can't read projection data.\n" + unreadable;
  const std::string too_small = "Picture size must be at least 10.\n";
  // A short run that moves spheres (a run of all-0 probabilities is warned about).
  const std::vector<std::string> quick = {"-s", "3", "-p", "4", "-m", "3", "-3", "0.5"};
  const auto with = [&quick](std::vector<std::string> more) {
    more.insert(more.begin(), quick.begin(), quick.end());
    return more;
  };
  const std::string long_name(300, 'n');
  const std::vector<Row> rows = {
      // The projections file.
      with_err({"no projections file", {}, {}, no_file, 1, {}, {kResult}},
               "voxelbreed: cannot open 'projections.txt': No such file or directory\n"),
      with_err(
          {"-i names a missing directory", {"-i", "missing/p.txt"}, {}, no_file, 1, {}, {kResult}},
          "voxelbreed: cannot open 'missing/p.txt': No such file or directory\n"),
      with_err({"-i empty", {"-i", ""}, {}, no_file, 1, {}, {kResult}},
               "voxelbreed: cannot open '': No such file or directory\n"),
      with_err({"-i name too long", {"-i", long_name}, {}, no_file, 1, {}, {kResult}},
               "voxelbreed: cannot open '" + long_name + "': File name too long\n"),
      // A directory opens, but reading it fails at once.
      with_err({"projections file a directory", {}, {directory(kInput)}, no_size, 1, {}, {kResult}},
               "voxelbreed: cannot read 'projections.txt': Is a directory\n"),
      // Beside each message naming no file, the file and where and why the
      // read stopped.
      with_err({"projections file empty", {}, {file(kInput, "")}, no_size, 1, {}, {kResult}},
               "voxelbreed: 'projections.txt': the file is empty; it must begin with the picture "
               "size\n"),
      with_err({"projections file of white space",
                {},
                {file(kInput, " \n\t\n")},
                no_size,
                1,
                {},
                {kResult}},
               "voxelbreed: 'projections.txt': the file holds only white space; it must begin "
               "with the picture size\n"),
      with_err({"size not a number", {}, {file(kInput, "abc\n0 0 0")}, no_size, 1, {}, {kResult}},
               "voxelbreed: 'projections.txt': line 1: 'abc' is not a whole number, so no "
               "picture size\n"),
      with_err({"size not a number on a later line",
                {},
                {file(kInput, "\n\n  12abc\n")},
                no_data,
                1,
                {},
                {kResult}},
               "voxelbreed: 'projections.txt': line 3: 'abc', value 1 of the 432 values (3 x "
               "12^2) a picture size of 12 asks for, is not a whole number\n"),
      with_err({"size 0", {}, {file(kInput, projections("0", 3))}, wrong_size, 1, {}, {kResult}},
               "voxelbreed: 'projections.txt': line 1: the picture size 0 is not above 0\n"),
      with_err({"size negative, on line 2",
                {},
                {file(kInput, projections("\n-3", 3))},
                wrong_size,
                1,
                {},
                {kResult}},
               "voxelbreed: 'projections.txt': line 2: the picture size -3 is not above 0\n"),
      with_err({"size absurd",
                {},
                {file(kInput, projections("2000000000", 3))},
                no_memory,
                1,
                {},
                {kResult}},
               "voxelbreed: 'projections.txt': picture size 2000000000 needs 3 x 2000000000^2 "
               "projection values (4.8e+19 bytes), more than the 16 GiB one array may take\n"),
      with_err({"size beyond int",
                {},
                {file(kInput, projections("99999999999999999999", 3))},
                no_memory,
                1,
                {},
                {kResult}},
               "voxelbreed: 'projections.txt': a size beyond int is read as INT_MAX: picture "
               "size 2147483647 needs 3 x 2147483647^2 projection values (5.53e+19 bytes), more "
               "than the 16 GiB one array may take\n"),
      with_err({"size of 5000 digits",
                {},
                {file(kInput, projections(std::string(5000, '9'), 3))},
                no_memory,
                1,
                {},
                {kResult}},
               "voxelbreed: 'projections.txt': a size beyond int is read as INT_MAX: picture "
               "size 2147483647 needs 3 x 2147483647^2 projection values (5.53e+19 bytes), more "
               "than the 16 GiB one array may take\n"),
      with_err(
          {"size below 10", {}, {file(kInput, projections("9", 243))}, too_small, 1, {}, {kResult}},
          "voxelbreed: 'projections.txt': picture size 9 is below 10, the smallest the "
          "random spheres fit (their radii run from 5 to N/2)\n"),
      with_err({"one value short",
                {},
                {file(kInput, projections("10", 299))},
                no_data,
                1,
                {},
                {kResult}},
               "voxelbreed: 'projections.txt': the file ends after 299 of the 300 values (3 x "
               "10^2) a picture size of 10 asks for\n"),
      with_err({"no values", {}, {file(kInput, "10\n")}, no_data, 1, {}, {kResult}},
               "voxelbreed: 'projections.txt': the file ends after 0 of the 300 values (3 x "
               "10^2) a picture size of 10 asks for\n"),
      with_err({"a value not a number",
                {},
                {file(kInput, projections("10", 150) + "x " + projections("", 149).substr(1))},
                no_data,
                1,
                {},
                {kResult}},
               "voxelbreed: 'projections.txt': line 2: 'x', value 151 of the 300 values (3 x "
               "10^2) a picture size of 10 asks for, is not a whole number\n"),
      // The line is counted where the word stands; a long word is cut.
      with_err({"a value not a number on line 4",
                {},
                {file(kInput, "10\n" + projections("", 100).substr(1) + "\n" +
                                  projections("", 100).substr(1) + "\n\n" + std::string(50, 'w'))},
                no_data,
                1,
                {},
                {kResult}},
               std::string("voxelbreed: 'projections.txt': line 5: '")
                   .append(40, 'w')
                   .append("...', value 201 of the 300 values (3 x 10^2) a picture size of 10 "
                           "asks for, is not a whole number\n")),
      with_err({"a sign without its number",
                {},
                {file(kInput, projections("10", 7) + "- 3")},
                no_data,
                1,
                {},
                {kResult}},
               "voxelbreed: 'projections.txt': line 2: '-', value 8 of the 300 values (3 x "
               "10^2) a picture size of 10 asks for, is not a whole number\n"),
      with_err({"a value truncated to a sign",
                {},
                {file(kInput, projections("10", 299) + "-")},
                no_data,
                1,
                {},
                {kResult}},
               "voxelbreed: 'projections.txt': the file ends after 299 of the 300 values (3 x "
               "10^2) a picture size of 10 asks for\n"),
      // Values are not checked against the cube: any int is a target.
      {"values beyond int",
       quick,
       {file(kInput, projections("10", 300, "99999999999"))},
       "",
       0,
       {kResult},
       {},
       {},
       0,
       expect_run},
      {"negative values",
       quick,
       {file(kInput, projections("10", 300, "-5"))},
       "",
       0,
       {kResult},
       {},
       {},
       0,
       expect_run},
      {"size after an overlong line of white space",
       quick,
       {file(kInput, std::string(1000000, ' ') + kEmpty10)},
       "",
       0,
       {kResult},
       {},
       {},
       0,
       expect_run},
      {"values on lines of their own and text after them",
       quick,
       {file(kInput, "10\n" + projections("", 300).substr(1) + "\n\nthe end\n")},
       "",
       0,
       {kResult},
       {},
       {},
       0,
       expect_run},

      // Options that are not numbers take the defaults (-p 1000 gives the
      // default population of 1000, -e and the probabilities 0).
      with_err({"option values not numbers",
                {"-s", "3", "-m", "2", "-p", "abc", "-e", "abc", "-1", "abc", "-2", "x", "-3", "",
                 "-4", "-"},
                {file(kInput, kEmpty10)},
                "",
                0,
                {kResult},
                {},
                {},
                0,
                expect_run},
               "voxelbreed: -p 'abc' is not a number; using the default 1000\n"
               "voxelbreed: -e 'abc' is not a number; using the default 0\n"
               "voxelbreed: -1 'abc' is not a number; using 0\n"
               "voxelbreed: -2 'x' is not a number; using 0\n"
               "voxelbreed: -3 '' is not a number; using 0\n"
               "voxelbreed: -4 '-' is not a number; using 0\n"
               "voxelbreed: every probability is 0 (-1 ... -4), so the run changes nothing; give "
               "-t for the tuned search or probabilities with -1 ... -4\n"),
      // Each is named as no probability; the run goes on.
      with_err({"probabilities not finite",
                with({"-1", "nan", "-2", "1e999", "-3", "-inf", "-4", "inf"}),
                {file(kInput, kEmpty10)},
                "",
                0,
                {kResult},
                {},
                {},
                0,
                expect_run},
               "voxelbreed: -1 nan is no probability (0 to 1)\n"
               "voxelbreed: -2 inf is no probability (0 to 1)\n"
               "voxelbreed: -3 -inf is no probability (0 to 1)\n"
               "voxelbreed: -4 inf is no probability (0 to 1)\n"),
      with_err({"unknown options",
                with({"-H", "-x", "-J", "2"}),
                {file(kInput, kEmpty10)},
                "",
                0,
                {kResult},
                {},
                {},
                0,
                expect_run},
               "voxelbreed: unknown option '-H' ignored\nvoxelbreed: unknown option '-x' "
               "ignored\nvoxelbreed: unknown option '-J' ignored\n"),
      // -m falls back with a warning; -j, the bench's own, takes whole
      // numbers only and refuses the run.
      with_err({"-m and -j not numbers",
                {"-s", "3", "-p", "4", "-m", "abc", "-j", "abc", "-e", "99999999"},
                {file(kInput, kEmpty10)},
                "",
                1,
                {},
                {kResult}},
               "voxelbreed: -m 'abc' is not a number; using the default 3000\n"
               "voxelbreed: -j 'abc' is not a whole number\n"),
      // A seed that is no whole number in range refuses the run before the
      // input is read.
      with_err({"-s not a number", {"-s", "abc"}, {file(kInput, kEmpty10)}, "", 1, {}, {kResult}},
               "voxelbreed: -s 'abc': a seed is a whole number from -2147483648 to 4294967295\n"),
      with_err(
          {"-s beyond 2^32 - 1", {"-s", "4294967296", "-i", "missing"}, {}, "", 1, {}, {kResult}},
          "voxelbreed: -s '4294967296': a seed is a whole number from -2147483648 to "
          "4294967295\n"),
      with_err({"-s below -2^31", {"-s", "-2147483649"}, {}, "", 1, {}, {kResult}},
               "voxelbreed: -s '-2147483649': a seed is a whole number from -2147483648 to "
               "4294967295\n"),
      {"-s at both ends of its range",
       {"-s", "-2147483648", "-p", "4", "-m", "3", "-3", "0.5", "-s", "4294967295"},
       {file(kInput, kEmpty10)},
       "",
       0,
       {kResult},
       {},
       {},
       0,
       expect_run},
      {"-i without its value",
       with({"-i"}),
       {file(kInput, kEmpty10)},
       "",
       0,
       {kResult},
       {},
       {},
       0,
       expect_run},

      // The result file cannot be opened: the configuration goes to standard
      // output after the message, and the status is -1.
      with_err({"-o in a missing directory",
                with({"-o", "missing/r.txt"}),
                {file(kInput, kEmpty10)},
                "",
                255,
                {},
                {kResult, "missing"},
                {},
                0,
                expect_fallback},
               "voxelbreed: cannot write 'missing/r.txt': No such file or directory\n"),
      with_err({"-o names a directory",
                with({"-o", "taken"}),
                {file(kInput, kEmpty10), directory("taken")},
                "",
                255,
                {},
                {kResult},
                {"taken"},
                0,
                expect_fallback},
               "voxelbreed: cannot write 'taken': Is a directory\n"),
      with_err({"-o below a file",
                with({"-o", "plain/r.txt"}),
                {file(kInput, kEmpty10), file("plain", "p")},
                "",
                255,
                {},
                {kResult},
                {"plain"},
                0,
                expect_fallback},
               "voxelbreed: cannot write 'plain/r.txt': Not a directory\n"),
      with_err({"-o empty",
                with({"-o", ""}),
                {file(kInput, kEmpty10)},
                "",
                255,
                {},
                {kResult},
                {},
                0,
                expect_fallback},
               "voxelbreed: cannot write '': No such file or directory\n"),
      with_err({"-o name too long",
                with({"-o", long_name}),
                {file(kInput, kEmpty10)},
                "",
                255,
                {},
                {kResult},
                {},
                0,
                expect_fallback},
               "voxelbreed: cannot write '" + long_name + "': File name too long\n"),
      with_err({"-o the working directory itself",
                with({"-o", "."}),
                {file(kInput, kEmpty10)},
                "",
                255,
                {},
                {kResult},
                {},
                0,
                expect_fallback},
               "voxelbreed: cannot write '.': Is a directory\n"),
      // As on a full disk: the result does not fit in 4 bytes. It reaches
      // standard output after its own message, and an earlier result file
      // stays as it was.
      with_err({"result cannot be written whole",
                quick,
                {file(kInput, kEmpty10), file(kResult, "1\n1 1 1 1\n")},
                "",
                255,
                {},
                {},
                {kResult},
                4,
                expect_write_fallback},
               "voxelbreed: cannot write 'result_conf.txt': File too large\n"),
  };
  for (const Row& row : rows) bad_input::check(kExe, row);
}

// Files and directories we may not write (permission bits do not bind root).
TEST(VoxelbreedBadInput, PermissionsRefused) {
  if (!bad_input::permissions_bind()) GTEST_SKIP() << "permission bits do not bind this user";
  using bad_input::read_only;
  // A short run that moves spheres (a run of all-0 probabilities is warned about).
  const std::vector<std::string> quick = {"-s", "3", "-p", "4", "-m", "3", "-3", "0.5"};
  std::vector<std::string> closed = quick;
  closed.insert(closed.end(), {"-o", "closed/r.txt"});
  const std::vector<Row> rows = {
      with_err({"result file read-only",
                quick,
                {file(kInput, kEmpty10), read_only(file(kResult, "1\n1 1 1 1\n"))},
                "",
                255,
                {},
                {},
                {kResult},
                0,
                expect_fallback},
               "voxelbreed: cannot write 'result_conf.txt': Permission denied\n"),
      with_err({"-o in a read-only directory",
                closed,
                {file(kInput, kEmpty10), read_only(directory("closed"))},
                "",
                255,
                {},
                {"closed/r.txt"},
                {"closed"},
                0,
                expect_fallback},
               "voxelbreed: cannot write 'closed/r.txt': Permission denied\n"),
      with_err({"projections file unreadable",
                {},
                {bad_input::Entry{kInput, kEmpty10, false, 0200}},
                "Can't open file.\nCan't read input projections.\n",
                1,
                {},
                {kResult}},
               "voxelbreed: cannot open 'projections.txt': Permission denied\n"),
  };
  for (const Row& row : rows) bad_input::check(kExe, row);
}

}  // namespace
