// What sinoforge does with every kind of bad input, one table for the
// generator command and one for the reconstruction driver: the exact
// standard output, the status, the files that must and must not exist
// afterwards, and the files that must be left exactly as they were.

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/bad_input_table.h"
#include "tests/program_runner.h"

namespace {

using e2e::lines_of;

// Each row below gives a command line, the files to lay out first and what must hold after the
// program has run. A row goes through check to the shared table checker together with this path,
// so both commands are tested on the same executable: a row with arguments reaches the generator,
// a row with none the driver. Rows for refused input fix the standard output to the letter. Runs
// that finish print values the table can't spell out, so those rows name expect_complete_run,
// which checks the shape of the output instead. SINOFORGE_EXE has to be a string defined by the
// build.
const std::string kExe = SINOFORGE_EXE;

// A count, then one "x y r" line per circle: the outer wall, the bore, three inclusions. It must
// stay valid, so that rows using it fail only through the output file they block. The inclusions
// lie inside the bore and apart: the first is about 15.8 from the centre, and 15.8 + 8 = 23.8 is
// below 38. As text it takes 44 bytes, which the 20-byte row relies on.
const char* const kKnownConf = "5\n50 50 45\n50 50 38\n35 55 8\n62 40 9\n50 68 7\n";
// Two views are the fewest the generator takes, and there is one angle for each, so a row that
// appends PIC_SIZE tests the picture size alone. The closing line break is needed, or the appended
// setting would join the last angle's line.
const char* const kTwoViews = "PROJ_NUM = 2\nPROJ_ANGLE = 0\nPROJ_ANGLE = 90\n";
// At most two generations, to keep the driver rows quick. The last value is the seed; the eight
// before it are the ones that must be present, as the row with text after them shows.
const char* const kShortRun = "2 0 0.25 0.1 0.1 0.1 0.0025 0.2 5\n";
// A complete picture of one pixel, 12 bytes in all. It can't be mistaken for the 100 x 100 image a
// run draws, so a replaced or cut-off file shows up as a difference.
const char* const kEarlierImage = "P5 1 1 255\n\x01";

using bad_input::directory;
using bad_input::Entry;
using bad_input::file;
using bad_input::Row;

// A count of 0 or less gives an empty string. For example, repeated("0\n", 400) gives 400 lines in
// 800 bytes.
std::string repeated(const std::string& piece, int n) {
  std::string s;
  for (int k = 0; k < n; ++k) s += piece;
  return s;
}

// The measured projections of the default settings (four views of 100).
std::string zeros(int n) { return repeated("0\n", n); }

// Output of a run that ended as a complete one: nine timing lines, the best
// value, the generation count and the best configuration.
void expect_complete_run(const std::string& out) {
  // The function returns void because ASSERT_LT needs that. A failed ASSERT_LT ends only this
  // function, not the test that called it.
  const std::vector<std::string> lines = lines_of(out);
  // One index moves forward through the whole output: first past whatever the loop printed, then
  // over the timing lines, then to the closing part. Without a timing line it stops at the end,
  // and the checks below report that.
  std::size_t i = 0;
  while (i < lines.size() && lines[i].find(" time: ") == std::string::npos) ++i;
  // Counts only the unbroken run of timing lines, so a foreign line among them ends the count
  // early and the 9 is missed.
  int report = 0;
  for (; i < lines.size() && lines[i].find(" time: ") != std::string::npos; ++i) ++report;
  EXPECT_EQ(report, 9) << out;
  // The values are read only to prove that the lines have the right form; which numbers they hold
  // is not judged here.
  double best = 0;
  // Starting from 0 keeps count defined when its line can't be read: the last check then compares
  // with i + 3.
  int iter = 0, count = 0;
  // Guards the three indexed reads below. It has to be an ASSERT, since an EXPECT would go on and
  // read past the end of the vector.
  ASSERT_LT(i + 2, lines.size()) << out;
  EXPECT_EQ(std::sscanf(lines[i].c_str(), "best value: %lf", &best), 1) << out;
  EXPECT_EQ(std::sscanf(lines[i + 1].c_str(), "iter: %d", &iter), 1) << out;
  // This line opens the printed configuration and says how many circle lines follow.
  EXPECT_EQ(std::sscanf(lines[i + 2].c_str(), "%d", &count), 1) << out;
  // Nothing may be missing or follow after the last circle. With no progress lines, i is 9 after
  // the report; a configuration of 3 circles then needs 9 + 3 + 3 = 15 lines. A negative count
  // can't match either, as the sum wraps or falls below i + 3.
  EXPECT_EQ(lines.size(), i + 3 + static_cast<std::size_t>(count)) << out;
}

// Binds the executable, so that the table loops pass a row and nothing else.
void check(const Row& row) { bad_input::check(kExe, row); }

// ------------------------------------------------------- generator command

TEST(SinoforgeBadInput, GeneratorCommand) {
  // Expected both when the directory is missing and when the name belongs to a plain file.
  const std::string no_dir = "Unable to change working directory.\nAbnormal termination.\n";
  // A valid request for a wall, a bore and one inclusion. Rows that use it differ only in init.t
  // or in a blocked output name, so the status they expect comes from that.
  const std::vector<std::string> random = {"-r", "-c", "3"};
  // Any argument makes the program the generator command; -d changes nothing.
  const std::vector<std::string> user = {"-d"};
  // For refusals that must leave no output at all. Rows that put a directory or an earlier file
  // under one of these names can't use it and list the remaining names themselves.
  const std::vector<std::string> none_written = {"circles_g.t", "origin.txt", "proj.txt"};
  // The fields in order: name, arguments, files laid out, standard output, status, files that must
  // exist, files that must not, files left as they were, size limit in bytes for written files,
  // and an output check. Trailing fields may be left out. Status 255 is an exit value of -1 seen
  // through eight bits. In the overlap row the two centres are 7 apart while the radii add up to
  // 16. In the last row the earlier origin.txt has 100 bytes, more than the limit of 20, so the
  // limit must not bind while the files are laid out.
  const std::vector<Row> rows = {
      {"-w names no directory", {"-w", "missing", "-r", "-c", "5"}, {}, no_dir, 1, {}, {"missing"}},
      {"-w names a file",
       {"-w", "plain", "-r", "-c", "5"},
       {file("plain", "x")},
       no_dir,
       1,
       {},
       {},
       {"plain"}},
      {"-w without its value", {"-r", "-c", "3", "-w"}, {}, "", 0, {"circles_g.t", "proj.txt"}},
      {"random mode without -c", {"-r"}, {}, "", 1, {}, none_written},
      {"-c without its value", {"-r", "-c"}, {}, "", 1, {}, none_written},
      {"-c not a number", {"-r", "-c", "abc"}, {}, "", 1, {}, none_written},
      {"-c negative", {"-r", "-c", "-5"}, {}, "", 1, {}, none_written},
      {"-c absurd: no room for the inclusions",
       {"-r", "-c", "2000000000"},
       {},
       "",
       255,
       {},
       none_written},
      {"-m not a number", {"-m", "abc", "-r", "-c", "5"}, {}, "", 1, {}, none_written},
      {"-m negative", {"-m", "-3", "-r", "-c", "5"}, {}, "", 1, {}, none_written},
      {"no circles_o.t", user, {}, "", 1, {}, none_written},
      {"circles_o.t empty", user, {file("circles_o.t", "")}, "", 1, {}, none_written},
      {"circles_o.t not numbers", user, {file("circles_o.t", "abc\n")}, "", 1, {}, none_written},
      {"circles_o.t truncated",
       user,
       {file("circles_o.t", "5\n50 50 45\n50 50 38\n35 55")},
       "",
       1,
       {},
       none_written},
      {"circles_o.t absurd count",
       user,
       {file("circles_o.t", "2000000000\n50 50 45\n")},
       "",
       1,
       {},
       none_written},
      {"circles_o.t negative count", user, {file("circles_o.t", "-3\n")}, "", 1, {}, none_written},
      {"circles_o.t a directory", user, {directory("circles_o.t")}, "", 1, {}, none_written},
      {"circles_o.t invalid: inclusions overlap",
       user,
       {file("circles_o.t", "4\n50 50 45\n50 50 38\n45 50 8\n52 50 8\n")},
       "",
       1,
       {},
       none_written},
      {"circles_o.t with an overlong line of white space",
       user,
       {file("circles_o.t", "5\n" + std::string(100000, ' ') + "50 50 45\n50 50 38\n35 55 8\n" +
                                "62 40 9\n50 68 7\n")},
       "",
       0,
       {"origin.txt", "proj.txt"}},
      {"init.t with one view",
       random,
       {file("init.t", "PROJ_NUM = 1\nPROJ_ANGLE = 0\n")},
       "",
       1,
       {},
       none_written},
      {"init.t with fewer angles than views",
       random,
       {file("init.t", "PROJ_NUM = 3\nPROJ_ANGLE = 0\nPROJ_ANGLE = 90\n")},
       "",
       1,
       {},
       none_written},
      {"init.t with an absurd number of views",
       random,
       {file("init.t", "PROJ_NUM = 2000000000\nPROJ_ANGLE = 0\nPROJ_ANGLE = 90\n")},
       "",
       1,
       {},
       none_written},
      {"init.t with a negative number of views",
       random,
       {file("init.t", "PROJ_NUM = -2\n")},
       "",
       1,
       {},
       none_written},
      // Projections of 2 x 2000000000 bins would not fit in memory.
      {"init.t with an absurd picture size",
       random,
       {file("init.t", std::string(kTwoViews) + "PIC_SIZE = 2000000000\n")},
       "",
       1,
       {},
       none_written},
      // No pipe fits a picture of size -5: the build fails, and may be retried.
      {"init.t with a negative picture size",
       random,
       {file("init.t", std::string(kTwoViews) + "PIC_SIZE = -5\n")},
       "",
       255,
       {},
       none_written},
      {"init.t with an overlong line",
       random,
       {file("init.t", std::string(100000, 'x') + "\n" + kTwoViews)},
       "",
       0,
       {"circles_g.t", "origin.txt", "proj.txt"}},
      {"init.t a directory", random, {directory("init.t")}, "", 1, {}, none_written},
      {"circles_g.t a directory",
       random,
       {directory("circles_g.t")},
       "",
       1,
       {},
       {"origin.txt", "proj.txt"}},
      {"origin.txt a directory",
       user,
       {file("circles_o.t", kKnownConf), directory("origin.txt")},
       "Unable to write origin.txt.\n",
       1,
       {},
       {"proj.txt"},
       {"origin.txt"}},
      // The case files are a pair: when proj.txt cannot be written,
      // origin.txt is not written either.
      {"proj.txt a directory",
       user,
       {file("circles_o.t", kKnownConf), directory("proj.txt")},
       "Unable to write proj.txt.\n",
       1,
       {},
       {"origin.txt"},
       {"proj.txt"}},
      // As on a full disk: proj.txt (four views of 100 bins) does not fit in
      // 1000 bytes; the earlier pair stays whole.
      {"proj.txt cannot be written whole",
       user,
       {file("circles_o.t", kKnownConf), file("origin.txt", "earlier origin\n"),
        file("proj.txt", "earlier projections\n")},
       "Unable to write proj.txt.\n",
       1,
       {},
       {},
       {"origin.txt", "proj.txt"},
       1000},
      {"origin.txt cannot be written whole",
       user,
       {file("circles_o.t", kKnownConf), file("origin.txt", repeated("x", 100))},
       "Unable to write origin.txt.\n",
       1,
       {},
       {"proj.txt"},
       {"origin.txt"},
       20},
  };
  // A fatal assertion inside check leaves that call only, so one failing row doesn't hide the rows
  // after it.
  for (const Row& row : rows) check(row);
}

// ------------------------------------------------------------------ driver

TEST(SinoforgeBadInput, ReconstructionDriver) {
  // The driver doesn't make this directory itself, so rows that aim at a later step have to supply
  // it.
  const Entry out = directory("out");
  // One category, circle count 3, two repetitions: two configurations of three circles. The counts
  // come first and the repetitions after them, which is why "2 3 4 100" is one value short.
  const Entry plan = file("conf.txt", "1 3 2");
  // Rows may leave this out: the one with the absurd circle count gets as far as the generator
  // without it.
  const Entry params = file("parameters.t", kShortRun);
  // Four views of 100 bins, what the driver expects without an init.t. A row that changes views or
  // picture size and should still finish needs its own count, as with 2 x 200000 = 400000 zeros.
  const Entry measured = file("toReconstruct_filter_o.t", zeros(400));
  // Starts with a space because it is joined to the file's name. Empty, cut-off, non-numeric and
  // directory inputs share it, since in each case too few numbers can be read. It must be a
  // std::string for the joining with a literal to compile.
  const std::string fewer = " holds fewer values than it should.\n";
  // Also covers the file with an "x" after 200 zeros: it has 399 zeros in all, but the values no
  // longer count as complete.
  const std::string short_measured =
      "Input projections toReconstruct_filter_o.t hold fewer than 400 values.\n";
  // The lists of present and absent files show how far a run got. A refused control file stops it
  // before out/circles_g.t is made; projections that are too short are noticed later, so the
  // population is there but no image. Trouble with the image alone still ends with status 0. The
  // limit of 8000 bytes in the last row has to stay below the image's 15 + 100 x 100 bytes, yet
  // leave room for the population file, which must be written.
  const std::vector<Row> rows = {
      {"no out directory", {}, {plan, params, measured}, "", 1, {}, {"out"}},
      {"out a file", {}, {file("out", ""), plan, params, measured}, "", 1, {}, {}, {"out"}},
      {"conf.txt empty",
       {},
       {out, file("conf.txt", ""), measured},
       "Control file conf.txt" + fewer,
       1,
       {},
       {"out/circles_g.t"}},
      {"conf.txt not numbers",
       {},
       {out, file("conf.txt", "abc"), measured},
       "Control file conf.txt" + fewer,
       1,
       {},
       {"out/circles_g.t"}},
      {"conf.txt truncated",
       {},
       {out, file("conf.txt", "2 3 4 100"), measured},
       "Control file conf.txt" + fewer,
       1,
       {},
       {"out/circles_g.t"}},
      {"conf.txt absurd category count",
       {},
       {out, file("conf.txt", "2000000000 3 4"), measured},
       "Control file conf.txt" + fewer,
       1,
       {},
       {"out/circles_g.t"}},
      {"conf.txt negative category count",
       {},
       {out, file("conf.txt", "-2 3 4"), measured},
       "Control file conf.txt holds a negative count.\n",
       1,
       {},
       {"out/circles_g.t"}},
      {"conf.txt negative repetitions",
       {},
       {out, file("conf.txt", "1 3 -5"), measured},
       "Control file conf.txt holds a negative count.\n",
       1,
       {},
       {"out/circles_g.t"}},
      {"conf.txt asks for nothing",
       {},
       {out, file("conf.txt", "0"), measured},
       "Control file conf.txt asks for no configurations.\n",
       1,
       {},
       {"out/circles_g.t"}},
      {"conf.txt a directory",
       {},
       {out, directory("conf.txt"), measured},
       "Control file conf.txt" + fewer,
       1,
       {},
       {"out/circles_g.t"}},
      // The generator refuses a count below 2 and ends the process; quiet.
      {"conf.txt circle count 1",
       {},
       {out, file("conf.txt", "1 1 2"), measured},
       "",
       1,
       {},
       {"out/circles_g.t"}},
      {"conf.txt absurd circle count",
       {},
       {out, file("conf.txt", "1 2000000000 1"), measured},
       "Unable to build a configuration of 2000000000 circles: 1000 generator calls in a row "
       "failed.\n",
       1,
       {},
       {"out/circles_g.t"}},
      {"penalty.t not numbers",
       {},
       {out, plan, file("penalty.t", "abc"), measured},
       "Control file penalty.t" + fewer,
       1,
       {},
       {"out/circles_g.t"}},
      {"penalty.t negative count",
       {},
       {out, plan, file("penalty.t", "-4 1 2"), measured},
       "Control file penalty.t holds a negative count.\n",
       1,
       {},
       {"out/circles_g.t"}},
      {"penalty.t absurd count",
       {},
       {out, plan, file("penalty.t", "2000000000 1 2 3"), measured},
       "Control file penalty.t" + fewer,
       1,
       {},
       {"out/circles_g.t"}},
      {"penalty.t a directory",
       {},
       {out, plan, directory("penalty.t"), measured},
       "Control file penalty.t" + fewer,
       1,
       {},
       {"out/circles_g.t"}},
      {"parameters.t empty",
       {},
       {out, plan, file("parameters.t", ""), measured},
       "Control file parameters.t" + fewer,
       1,
       {},
       {"out/circles_g.t"}},
      {"parameters.t not numbers",
       {},
       {out, plan, file("parameters.t", "ten 0 0.25"), measured},
       "Control file parameters.t" + fewer,
       1,
       {},
       {"out/circles_g.t"}},
      {"parameters.t with text after the eight values",
       {},
       {out, plan, file("parameters.t", "2 0 0.25 0.1 0.1 0.1 0.0025 0.2 x"), measured},
       "",
       0,
       {"out/result.pgm"},
       {},
       {},
       0,
       expect_complete_run},
      {"parameters.t with a negative generation limit",
       {},
       {out, plan, file("parameters.t", "-5 0 0.25 0.1 0.1 0.1 0.0025 0.2 5"), measured},
       "",
       0,
       {"out/result.pgm"},
       {},
       {},
       0,
       expect_complete_run},
      {"no measured projections",
       {},
       {out, plan, params},
       "Unable to open input projections.\n",
       255,
       {"out/circles_g.t"},
       {"out/result.pgm"}},
      {"measured projections empty",
       {},
       {out, plan, params, file("toReconstruct_filter_o.t", "")},
       short_measured,
       1,
       {"out/circles_g.t"},
       {"out/result.pgm"}},
      {"measured projections truncated",
       {},
       {out, plan, params, file("toReconstruct_filter_o.t", zeros(399))},
       short_measured,
       1,
       {"out/circles_g.t"},
       {"out/result.pgm"}},
      {"measured projections not numbers",
       {},
       {out, plan, params, file("toReconstruct_filter_o.t", zeros(200) + "x\n" + zeros(199))},
       short_measured,
       1,
       {"out/circles_g.t"},
       {"out/result.pgm"}},
      {"measured projections a directory",
       {},
       {out, plan, params, directory("toReconstruct_filter_o.t")},
       short_measured,
       1,
       {"out/circles_g.t"},
       {"out/result.pgm"}},
      {"measured projections on one overlong line",
       {},
       {out, plan, params,
        file("toReconstruct_filter_o.t", repeated("0" + std::string(250, ' '), 400))},
       "",
       0,
       {"out/result.pgm"},
       {},
       {},
       0,
       expect_complete_run},
      {"init.t refused",
       {},
       {out, plan, params, measured, file("init.t", "PROJ_NUM = 3\nPROJ_ANGLE = 0\n")},
       "",
       1,
       {"out/circles_g.t"},
       {"out/result.pgm"}},
      {"init.t without a picture",
       {},
       {out, plan, params, measured, file("init.t", std::string(kTwoViews) + "PIC_SIZE = 0\n")},
       "Settings file init.t names no projection or no picture size.\n",
       1,
       {"out/circles_g.t"},
       {"out/result.pgm"}},
      // 200000 x 200000 pixels would not fit in memory: the run ends as a
      // complete one, without the image (its result is not examined).
      {"init.t with a picture too large to draw",
       {},
       {out, plan, params, file("init.t", std::string(kTwoViews) + "PIC_SIZE = 200000\n"),
        file("toReconstruct_filter_o.t", zeros(400000))},
       "",
       0,
       {"out/circles_g.t"},
       {"out/result.pgm"},
       {},
       0,
       expect_complete_run},
      {"out/init.t with an absurd picture size",
       {},
       {out, plan, params, measured,
        file("out/init.t", std::string(kTwoViews) + "PIC_SIZE = 2000000000\n")},
       "",
       1,
       {},
       {"out/circles_g.t", "out/result.pgm"}},
      {"out/circles_g.t malformed",
       {},
       {out, plan, params, measured, file("out/circles_g.t", "abc\n")},
       "Unable to read the population from out/circles_g.t.\n",
       1,
       {},
       {"out/result.pgm"}},
      {"out/circles_g.t a directory",
       {},
       {out, plan, params, measured, directory("out/circles_g.t")},
       "",
       1,
       {},
       {"out/result.pgm"}},
      // The generator's case files come before its entry in circles_g.t.
      {"out/origin.txt a directory",
       {},
       {out, plan, params, measured, directory("out/origin.txt")},
       "",
       1,
       {},
       {"out/circles_g.t", "out/result.pgm", "out/proj.txt"}},
      // The image's result is not examined: the run ends as a complete one.
      {"out/result.pgm a directory",
       {},
       {out, plan, params, measured, directory("out/result.pgm")},
       "",
       0,
       {},
       {},
       {"out/result.pgm"},
       0,
       expect_complete_run},
      // As on a full disk: the 10015 bytes of the image do not fit in 8000;
      // the earlier image stays whole.
      {"out/result.pgm cannot be written whole",
       {},
       {out, plan, params, measured, file("out/result.pgm", kEarlierImage)},
       "",
       0,
       {"out/circles_g.t"},
       {},
       {"out/result.pgm"},
       8000,
       expect_complete_run},
  };
  // Many rows demand that out/circles_g.t is absent after others have made it, so no row may see
  // the files of an earlier one.
  for (const Row& row : rows) check(row);
}

// Files and directories we may not write (permission bits do not bind root).
TEST(SinoforgeBadInput, PermissionsRefused) {
  // Has to come before the table: for a user whom the bits don't bind the writes would succeed,
  // and rows expecting a refusal would fail. The macro also returns from the test, which is then
  // reported as skipped.
  if (!bad_input::permissions_bind()) GTEST_SKIP() << "permission bits do not bind this user";
  using bad_input::read_only;
  // This plan and the two files after it are valid, so in the driver rows a refusal can come only
  // from the permissions.
  const Entry plan = file("conf.txt", "1 3 2");
  const Entry params = file("parameters.t", kShortRun);
  const Entry measured = file("toReconstruct_filter_o.t", zeros(400));
  // A read-only file must be refused even where its directory could take a new one, so an existing
  // origin.txt is not replaced. In the read-only directory neither case file can be written, and
  // the message names origin.txt. For the driver a read-only "out" is fatal, while a read-only
  // image costs only the image.
  const std::vector<Row> rows = {
      {"generator: origin.txt read-only",
       {"-d"},
       {file("circles_o.t", kKnownConf), read_only(file("origin.txt", "earlier\n"))},
       "Unable to write origin.txt.\n",
       1,
       {},
       {"proj.txt"},
       {"origin.txt"}},
      {"generator: working directory read-only",
       {"-w", "case"},
       {file("case/circles_o.t", kKnownConf), read_only(directory("case"))},
       "Unable to write origin.txt.\n",
       1,
       {},
       {"case/origin.txt", "case/proj.txt"},
       {"case"}},
      {"driver: out read-only",
       {},
       {read_only(directory("out")), plan, params, measured},
       "",
       1,
       {},
       {"out/circles_g.t"},
       {"out"}},
      {"driver: out/result.pgm read-only",
       {},
       {directory("out"), plan, params, measured, read_only(file("out/result.pgm", kEarlierImage))},
       "",
       0,
       {"out/circles_g.t"},
       {},
       {"out/result.pgm"},
       0,
       expect_complete_run},
  };
  for (const Row& row : rows) check(row);
}

}  // namespace
