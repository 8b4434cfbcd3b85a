// What sinoforge does with every kind of bad input, one table for the
// generator command and one for the reconstruction driver: the exact
// standard output, the status, the files that must and must not exist
// afterwards, and the files that must be left exactly as they were.

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "test_support/program_runner.h"
#include "tests/bad_input_table.h"

namespace {

using test_support::lines_of;

// One program serves both tables: with an argument it is the generator command, with none it is
// the reconstruction driver. The rows therefore pick the command through their argument lists, not
// through a second path here.
const std::string kExe = SINOFORGE_EXE;

// A valid configuration: the count 5, then x y r for the wall (radius 45), the bore (radius 38)
// and three inclusions. The rule to keep when editing it is that each inclusion stays in the bore
// and clear of the others. For 50 68 7 the centre lies 18 from the bore's centre and 18 + 7 = 25
// is below 38; its nearest neighbour, 35 55 8, is about 19.8 away, more than 7 + 8 = 15.
const char* const kKnownConf = "5\n50 50 45\n50 50 38\n35 55 8\n62 40 9\n50 68 7\n";
// PROJ_NUM has to equal the number of PROJ_ANGLE lines after it, or the settings are refused, as
// the rows with 3 views and two angles show. The text ends in a newline so that a row can append a
// line such as PIC_SIZE = 80. It differs from the default four views at 0, 45, 90 and 135, which
// lets a run show which settings it used.
const char* const kTwoViews = "PROJ_NUM = 2\nPROJ_ANGLE = 0\nPROJ_ANGLE = 90\n";
// The eight values that parameters.t must hold, then a ninth, the seed 5. The first is the
// generation limit and the second the target value, so a run with this file makes at most two
// generations and stays quick. Without a usable ninth value the clock would seed the run.
const char* const kShortRun = "2 0 0.25 0.1 0.1 0.1 0.0025 0.2 5\n";
// A binary PGM picture of one pixel, 12 bytes in all, small enough to tell from a picture written
// by the run. The pixel is 1 and not 0 because the text is held as a C string: a zero byte would
// end it early when it is turned into a std::string.
const char* const kEarlierImage = "P5 1 1 255\n\x01";

using bad_input::directory;
using bad_input::Entry;
using bad_input::file;
using bad_input::Row;
using bad_input::with_err;

// An n of zero or less gives the empty string. The piece brings its own separator, if it needs
// one: "0\n" gives one value per line, while "0" with 250 spaces, 400 times, gives a single line
// of 100400 characters that still holds 400 values.
std::string repeated(const std::string& piece, int n) {
  // Built by appending, since the std::string constructor that takes a count repeats a single
  // character, not a whole piece.
  std::string s;
  for (int k = 0; k < n; ++k) s += piece;
  return s;
}

// The measured projections of the default settings (four views of 100).
std::string zeros(int n) { return repeated("0\n", n); }

// Output of a run that ended as a complete one: nine timing lines, the best
// value, the generation count and the best configuration.
void expect_complete_run(const std::string& out) {
  // The checks below work by position, so the output is cut into lines first. The whole text goes
  // into each failure message, as an index alone would say little about a run whose length varies.
  const std::vector<std::string> lines = lines_of(out);
  // One cursor serves the whole function. It first moves to the first line with " time: ", then
  // past the timing block, and from there on stays at the "best value" line. Lines before the
  // block are passed over without a check, because their number depends on the run.
  std::size_t i = 0;
  while (i < lines.size() && lines[i].find(" time: ") == std::string::npos) ++i;
  // Counts the lines of one unbroken block. A timing line that came later, after some other line,
  // would not be counted.
  int report = 0;
  // The bound is tested before the line is read, so output that ends within the timing block, or
  // holds no such block, stops the loop with i equal to lines.size().
  for (; i < lines.size() && lines[i].find(" time: ") != std::string::npos; ++i) ++report;
  // An EXPECT, so that a wrong number of timing lines is reported and the lines after them are
  // still checked.
  EXPECT_EQ(report, 9) << out;
  // The value is read to prove that a number stands there, and is not compared: several rows that
  // come here are seeded by the clock, so their best value changes from run to run.
  double best = 0;
  // Zero is the value that remains when sscanf converts nothing. A missing count thus leaves the
  // length check at the end with a defined number to compare.
  int iter = 0, count = 0;
  // Guards the three accesses lines[i], lines[i + 1] and lines[i + 2]. It also catches output
  // without timing lines, where i is already lines.size(). A failed ASSERT returns from this
  // helper, which is possible because the helper returns void; the caller goes on.
  ASSERT_LT(i + 2, lines.size()) << out;
  // sscanf returns how many values it converted. It gives 1 when the line begins with the literal
  // text and a number follows, and 0 when the text before the number differs, so one comparison
  // covers both the label and the value.
  EXPECT_EQ(std::sscanf(lines[i].c_str(), "best value: %lf", &best), 1) << out;
  // The generation count is checked for form alone, since the rows ask for different limits; one
  // of them even asks for -5 generations and still has to print this line.
  EXPECT_EQ(std::sscanf(lines[i + 1].c_str(), "iter: %d", &iter), 1) << out;
  // The first line of the best configuration is its circle count, the same layout as in
  // circles_o.t. It is kept because it says how many lines have to follow.
  EXPECT_EQ(std::sscanf(lines[i + 2].c_str(), "%d", &count), 1) << out;
  // Nothing may follow the configuration. The i lines up to the end of the timing block, the best
  // value, the generation count and the circle count make i + 3, then comes one line per circle:
  // with a count of 3 the output has i + 6 lines. A negative count cannot match: -1 wraps in the
  // unsigned sum to i + 2, which the ASSERT above has already ruled out.
  EXPECT_EQ(lines.size(), i + 3 + static_cast<std::size_t>(count)) << out;
}

// Binds the program under test, so the loops below pass a row and nothing else. The checker itself
// lives in bad_input and takes the path as a parameter.
void check(const Row& row) { bad_input::check(kExe, row); }

// ------------------------------------------------------- generator command

TEST(SinoforgeBadInput, GeneratorCommand) {
  // Both rows whose -w cannot be entered, a missing name and a plain file, print this same text on
  // standard output. What tells them apart is the reason on standard error, "No such file or
  // directory" against "Not a directory".
  const std::string no_dir = "Unable to change working directory.\nAbnormal termination.\n";
  // A count of 3 means the wall, the bore and one inclusion, the smallest request that still has
  // to place an inclusion; the bare pipe is -c 2. No seed is given, so rows that use this list
  // rest on messages and files and not on the circles drawn.
  const std::vector<std::string> random = {"-r", "-c", "3"};
  // Any argument makes the program the generator command; -d changes nothing.
  const std::vector<std::string> user = {"-d"};
  // The three files a successful random call leaves in its folder. Failing rows pass the list as
  // the files that must not exist, which shows that the refusal came before anything was written.
  // The names are relative to the folder of the run, so rows that use -w case spell out their own
  // list with the case/ prefix.
  const std::vector<std::string> none_written = {"circles_g.t", "origin.txt", "proj.txt"};
  // Shared by two rows: -r without -c, and -c as the last word with no value after it, which
  // counts as not given. A value that is present but unusable takes another path: 'abc' is read as
  // 0, and the refusal then ends in "not 0".
  const std::string no_count = "sinoforge: random mode (-r) needs -c NUM, 2 circles or more\n";
  // Five kinds of broken file share this message: empty, not numbers, cut short, a count far above
  // the entries, and a negative count. In the row that is cut short the count 5 promises 15
  // numbers and the file holds 8. In the absurd one the count is 2000000000 with a single entry,
  // and it is refused in the same way, with status 1.
  const std::string not_whole =
      "sinoforge: 'circles_o.t' holds no whole configuration (a count "
      "of 2 or more, then x y r per entry)\n";
  // Begins with the quote that closes the refused word, so a row joins "sinoforge: -s 'abc" and
  // this text. The range runs from -2^31 to 2^32 - 1 and so covers signed and unsigned 32-bit
  // numbers. The rows try 4294967296 and -2147483649, each one step outside, and another row gives
  // both ends themselves, which are accepted. An empty value is refused too and shows as ''.
  const std::string seed_rule = "': a seed is a whole number from -2147483648 to 4294967295\n";
  // A row lists its name, the arguments, the starting files, the standard output, the status, the
  // files that must exist, those that must not, those left unchanged, a limit in bytes on written
  // files, and a function that checks the output. Rows may stop early and leave the rest at its
  // defaults; with_err adds the text expected on standard error. Status 1 marks a call that is
  // refused or cannot write, while 255 marks a pipe that could not be drawn, where another call
  // may succeed.
  const std::vector<Row> rows = {
      // A case folder is a folder to reconstruct in: out/init.t, made
      // when missing, is its init.t; one that differs stays and is named.
      {"init.t copied to out/init.t",
       {"-w", "case", "-r", "-c", "3", "-s", "2"},
       {file("case/init.t", kTwoViews)},
       "",
       0,
       {"case/out/init.t", "case/origin.txt"},
       {},
       {"case/init.t"},
       0,
       nullptr},
      {"out/init.t already agreeing",
       {"-w", "case", "-r", "-c", "3", "-s", "2"},
       {file("case/init.t", kTwoViews), file("case/out/init.t", kTwoViews)},
       "",
       0,
       {"case/origin.txt"},
       {},
       {"case/out/init.t"}},
      with_err({"out/init.t differing",
                {"-w", "case", "-r", "-c", "3", "-s", "2"},
                {file("case/init.t", kTwoViews),
                 file("case/out/init.t", std::string(kTwoViews) + "PIC_SIZE = 80\n")},
                "",
                0,
                {"case/origin.txt"},
                {},
                {"case/out/init.t"}},
               "sinoforge: case/out/init.t differs from case/init.t; a reconstruction here "
               "builds its population with the former: cp case/init.t case/out/init.t makes "
               "them agree\n"),
      // Without init.t both give the defaults: no out/ is made.
      {"no init.t",
       {"-w", "case", "-r", "-c", "3", "-s", "2"},
       {directory("case")},
       "",
       0,
       {"case/origin.txt"},
       {"case/out"}},
      with_err({"out a file",
                {"-w", "case", "-r", "-c", "3", "-s", "2"},
                {file("case/init.t", kTwoViews), file("case/out", "x")},
                "",
                0,
                {"case/origin.txt"},
                {},
                {"case/out"}},
               "sinoforge: cannot write 'case/out/init.t': File exists; a reconstruction here "
               "needs it equal to case/init.t\n"),
      with_err({"-w names no directory",
                {"-w", "missing", "-r", "-c", "5"},
                {},
                no_dir,
                1,
                {},
                {"missing"}},
               "sinoforge: cannot enter 'missing': No such file or directory\n"),
      with_err({"-w names a file",
                {"-w", "plain", "-r", "-c", "5"},
                {file("plain", "x")},
                no_dir,
                1,
                {},
                {},
                {"plain"}},
               "sinoforge: cannot enter 'plain': Not a directory\n"),
      {"-w without its value", {"-r", "-c", "3", "-w"}, {}, "", 0, {"circles_g.t", "proj.txt"}},
      with_err({"random mode without -c", {"-r"}, {}, "", 1, {}, none_written}, no_count),
      with_err({"-c without its value", {"-r", "-c"}, {}, "", 1, {}, none_written}, no_count),
      with_err({"-c not a number", {"-r", "-c", "abc"}, {}, "", 1, {}, none_written},
               "sinoforge: -c 'abc' is not a number; read as 0\n"
               "sinoforge: random mode (-r) needs -c NUM of 2 circles or more, not 0\n"),
      with_err({"-c negative", {"-r", "-c", "-5"}, {}, "", 1, {}, none_written},
               "sinoforge: random mode (-r) needs -c NUM of 2 circles or more, not -5\n"),
      with_err({"-c 1", {"-r", "-c", "1"}, {}, "", 1, {}, none_written},
               "sinoforge: random mode (-r) needs -c NUM of 2 circles or more, not 1\n"),
      with_err({"-c absurd: no room for the inclusions",
                {"-r", "-c", "2000000000"},
                {},
                "",
                255,
                {},
                none_written},
               "sinoforge: no room for 1999999998 inclusions of radius 5 or more in the pipe "
               "drawn; another call draws another pipe\n"),
      with_err({"-m not a number", {"-m", "abc", "-r", "-c", "5"}, {}, "", 1, {}, none_written},
               "sinoforge: -m 'abc' is not a number; read as 0\n"
               "sinoforge: the smallest radius (-m) is 0; it must be at least 1e-06\n"),
      with_err({"-m 0", {"-m", "0", "-r", "-c", "5"}, {}, "", 1, {}, none_written},
               "sinoforge: the smallest radius (-m) is 0; it must be at least 1e-06\n"),
      with_err({"-m negative", {"-m", "-3", "-r", "-c", "5"}, {}, "", 1, {}, none_written},
               "sinoforge: the smallest radius (-m) is -3; it must be at least 1e-06\n"),
      // Unknown letters are skipped as ever, each named on standard error.
      with_err({"unknown options",
                {"-H", "-r", "-x", "-c", "3", "-R"},
                {},
                "",
                0,
                {"circles_g.t", "origin.txt", "proj.txt"}},
               "sinoforge: unknown option '-H' ignored\nsinoforge: unknown option '-x' "
               "ignored\nsinoforge: unknown option '-R' ignored\n"),
      with_err({"-s not a number", {"-r", "-c", "3", "-s", "abc"}, {}, "", 1, {}, none_written},
               "sinoforge: -s 'abc" + seed_rule),
      with_err({"-s not whole", {"-r", "-c", "3", "-s", "7.5"}, {}, "", 1, {}, none_written},
               "sinoforge: -s '7.5" + seed_rule),
      with_err(
          {"-s above 2^32 - 1", {"-r", "-c", "3", "-s", "4294967296"}, {}, "", 1, {}, none_written},
          "sinoforge: -s '4294967296" + seed_rule),
      with_err(
          {"-s below -2^31", {"-r", "-c", "3", "-s", "-2147483649"}, {}, "", 1, {}, none_written},
          "sinoforge: -s '-2147483649" + seed_rule),
      with_err({"-s empty", {"-r", "-c", "3", "-s", ""}, {}, "", 1, {}, none_written},
               "sinoforge: -s '" + seed_rule),
      {"-s at both ends of its range",
       {"-r", "-c", "3", "-s", "-2147483648", "-s", "4294967295"},
       {},
       "",
       0,
       {"circles_g.t", "origin.txt", "proj.txt"}},
      // The usage text wins over a seed that is refused.
      {"-? with a refused seed", {"-s", "x", "-?", "-q"}, {}, "", 0, {}, none_written},
      with_err({"no circles_o.t", user, {}, "", 1, {}, none_written},
               "sinoforge: cannot open 'circles_o.t': No such file or directory\n"),
      with_err({"circles_o.t empty", user, {file("circles_o.t", "")}, "", 1, {}, none_written},
               not_whole),
      with_err({"circles_o.t not numbers",
                user,
                {file("circles_o.t", "abc\n")},
                "",
                1,
                {},
                none_written},
               not_whole),
      with_err({"circles_o.t truncated",
                user,
                {file("circles_o.t", "5\n50 50 45\n50 50 38\n35 55")},
                "",
                1,
                {},
                none_written},
               not_whole),
      with_err({"circles_o.t absurd count",
                user,
                {file("circles_o.t", "2000000000\n50 50 45\n")},
                "",
                1,
                {},
                none_written},
               not_whole),
      with_err({"circles_o.t negative count",
                user,
                {file("circles_o.t", "-3\n")},
                "",
                1,
                {},
                none_written},
               not_whole),
      with_err(
          {"circles_o.t a directory", user, {directory("circles_o.t")}, "", 1, {}, none_written},
          "sinoforge: cannot read 'circles_o.t': Is a directory\n"),
      with_err({"circles_o.t invalid: inclusions overlap",
                user,
                {file("circles_o.t", "4\n50 50 45\n50 50 38\n45 50 8\n52 50 8\n")},
                "",
                1,
                {},
                none_written},
               "sinoforge: the configuration in 'circles_o.t' is not valid: two inclusions "
               "overlap\n"),
      with_err({"circles_o.t invalid: an inclusion leaves the bore",
                {"-w", "case"},
                {file("case/circles_o.t", "3\n50 50 45\n50 50 38\n50 80 9\n")},
                "",
                1,
                {},
                {"case/origin.txt", "case/proj.txt"}},
               "sinoforge: the configuration in 'case/circles_o.t' is not valid: an inclusion "
               "reaches out of the bore\n"),
      {"circles_o.t with an overlong line of white space",
       user,
       {file("circles_o.t", "5\n" + std::string(100000, ' ') + "50 50 45\n50 50 38\n35 55 8\n" +
                                "62 40 9\n50 68 7\n")},
       "",
       0,
       {"origin.txt", "proj.txt"}},
      with_err({"init.t with one view",
                random,
                {file("init.t", "PROJ_NUM = 1\nPROJ_ANGLE = 0\n")},
                "",
                1,
                {},
                none_written},
               "sinoforge: init.t names 1 projection; the generator needs at least 2\n"),
      with_err({"case/init.t with fewer angles than views",
                {"-r", "-c", "3", "-w", "case/"},
                {file("case/init.t", "PROJ_NUM = 3\nPROJ_ANGLE = 0\nPROJ_ANGLE = 90\n")},
                "",
                1,
                {},
                {"case/circles_g.t", "case/origin.txt", "case/proj.txt"}},
               "sinoforge: case/init.t: PROJ_NUM is 3 but a different number of PROJ_ANGLE lines "
               "follows it\n"),
      with_err({"init.t with an absurd number of views",
                random,
                {file("init.t", "PROJ_NUM = 2000000000\nPROJ_ANGLE = 0\nPROJ_ANGLE = 90\n")},
                "",
                1,
                {},
                none_written},
               "sinoforge: init.t: PROJ_NUM is 2000000000 but a different number of PROJ_ANGLE "
               "lines follows it\n"),
      with_err({"init.t with a negative number of views",
                random,
                {file("init.t", "PROJ_NUM = -2\n")},
                "",
                1,
                {},
                none_written},
               "sinoforge: init.t: PROJ_NUM is -2 but a different number of PROJ_ANGLE lines "
               "follows it\n"),
      // Projections of 2 x 2000000000 bins would not fit in memory.
      with_err({"init.t with an absurd picture size",
                random,
                {file("init.t", std::string(kTwoViews) + "PIC_SIZE = 2000000000\n")},
                "",
                1,
                {},
                none_written},
               "sinoforge: init.t asks for 2 views of 2000000000 bins; at most 67108864 bins in "
               "all are held\n"),
      // No pipe fits a picture of size -5: the build fails, and may be retried.
      with_err({"init.t with a negative picture size",
                random,
                {file("init.t", std::string(kTwoViews) + "PIC_SIZE = -5\n")},
                "",
                255,
                {},
                none_written},
               "sinoforge: no room for 1 inclusion of radius 5 or more in the pipe drawn; "
               "another call draws another pipe\n"),
      with_err({"init.t with a negative picture size, bare pipe",
                {"-r", "-c", "2"},
                {file("init.t", std::string(kTwoViews) + "PIC_SIZE = -5\n")},
                "",
                255,
                {},
                none_written},
               "sinoforge: the pipe drawn does not fit a picture of -5 with radii of 5 or more; "
               "another call draws another pipe\n"),
      {"init.t with an overlong line",
       random,
       {file("init.t", std::string(100000, 'x') + "\n" + kTwoViews)},
       "",
       0,
       {"circles_g.t", "origin.txt", "proj.txt"}},
      with_err({"init.t a directory", random, {directory("init.t")}, "", 1, {}, none_written},
               "sinoforge: cannot read 'init.t': Is a directory\n"),
      with_err({"circles_g.t a directory",
                random,
                {directory("circles_g.t")},
                "",
                1,
                {},
                {"origin.txt", "proj.txt"}},
               "sinoforge: cannot append to 'circles_g.t': Is a directory\n"),
      with_err({"origin.txt a directory",
                user,
                {file("circles_o.t", kKnownConf), directory("origin.txt")},
                "Unable to write origin.txt.\n",
                1,
                {},
                {"proj.txt"},
                {"origin.txt"}},
               "sinoforge: cannot write 'origin.txt': Is a directory\n"),
      // The case files are a pair: when proj.txt cannot be written,
      // origin.txt is not written either.
      with_err({"proj.txt a directory",
                user,
                {file("circles_o.t", kKnownConf), directory("proj.txt")},
                "Unable to write proj.txt.\n",
                1,
                {},
                {"origin.txt"},
                {"proj.txt"}},
               "sinoforge: cannot write 'proj.txt': Is a directory\n"),
      // As on a full disk: proj.txt (four views of 100 bins) does not fit in
      // 1000 bytes; the earlier pair stays whole.
      with_err({"proj.txt cannot be written whole",
                user,
                {file("circles_o.t", kKnownConf), file("origin.txt", "earlier origin\n"),
                 file("proj.txt", "earlier projections\n")},
                "Unable to write proj.txt.\n",
                1,
                {},
                {},
                {"origin.txt", "proj.txt"},
                1000},
               "sinoforge: cannot write 'proj.txt': File too large\n"),
      with_err({"case/origin.txt cannot be written whole",
                {"-d", "-w", "case"},
                {file("case/circles_o.t", kKnownConf), file("case/origin.txt", repeated("x", 100))},
                "Unable to write origin.txt.\n",
                1,
                {},
                {"case/proj.txt"},
                {"case/origin.txt"},
                20},
               "sinoforge: cannot write 'case/origin.txt': File too large\n"),
  };
  // The expectations hold only if each row starts in a folder without the files of the row before.
  // For example, "-w without its value" leaves a circles_g.t, and the next row, random mode
  // without -c, requires that none exists.
  for (const Row& row : rows) check(row);
}

// ------------------------------------------------------------------ driver

// The out/init.t a case gets is its init.t byte for byte, and a
// reconstruction in the case folder then builds and scores in one picture.
TEST(SinoforgeBadInput, CaseFolderSettingsAgree) {
  // Unlike the rows of a table, the two runs below share one folder, because the second works on
  // what the first has written.
  test_support::TempFolder dir;
  // The size 80 differs from the default 100, so a reconstruction that built its population with
  // the defaults would give itself away. The last line is a comment, which a copy made by parsing
  // the settings and writing them out again could lose; the comparison of the bytes below would
  // show that.
  const std::string settings = std::string(kTwoViews) + "PIC_SIZE = 80\n# a comment\n";
  // Makes case but not case/out. The folder must exist before the generator starts, since -w
  // refuses a missing one, whereas out is left for the generator to make.
  std::filesystem::create_directories(dir / "case");
  test_support::write_file(dir / "case/init.t", settings);
  // The path given to -w is relative, so it is resolved in the temporary folder where the program
  // starts. Four circles are the wall, the bore and two inclusions, and the seed makes the drawing
  // the same in every run of the test.
  const test_support::RunResult made =
      test_support::run(SINOFORGE_EXE, {"-r", "-c", "4", "-w", "case", "-s", "3"}, dir.path());
  // An ASSERT, because everything after it reads files that this run has to leave behind.
  ASSERT_EQ(made.status, 0) << made.err;
  // Silence matters here: a case/out/init.t that could not be written, or that differed from
  // case/init.t, would be named on standard error while the status stayed 0.
  EXPECT_EQ(made.err, "");
  // The comparison covers the whole text, the comment line included, and not just the settings
  // that the program reads.
  EXPECT_EQ(test_support::read_file(dir / "case/out/init.t"), settings);
  // The projections of the generated pipe take the place of measured ones. With these settings the
  // driver needs 2 x 80 = 160 values, so the copy also shows that the generator used the same
  // views and size. copy_file throws when proj.txt is missing, which fails the test at once.
  std::filesystem::copy_file(dir / "case/proj.txt", dir / "case/toReconstruct_filter_o.t");
  // One category, with configurations of 4 circles, repeated 3 times: a starting population of
  // three.
  test_support::write_file(dir / "case/conf.txt", "1 4 3");
  // With the seed in the ninth place the driver has nothing to say about seeding, which the check
  // of standard error below depends on.
  test_support::write_file(dir / "case/parameters.t", kShortRun);
  // The empty argument list selects the driver, and the working folder is case itself, so init.t
  // is the file in case and out/init.t the copy made by the first run.
  const test_support::RunResult run = test_support::run(SINOFORGE_EXE, {}, dir / "case");
  EXPECT_EQ(run.status, 0) << run.err;
  // The summary holds timings and is taken out before the comparison. What would be left is a
  // message such as the one that names differing picture sizes in out/init.t and init.t; an empty
  // rest shows that both sides used one picture.
  EXPECT_EQ(test_support::without_summary(run.err), "");
}

// Each row starts from a set of good files and replaces or leaves out one of them. The files left
// behind show how far the run came: no out/circles_g.t means it stopped before a configuration was
// appended, and out/circles_g.t without out/result.pgm means it stopped after the population was
// built but before a picture was written.
TEST(SinoforgeBadInput, ReconstructionDriver) {
  // The driver enters this folder but does not make it: the row without it expects status 1 and
  // still no out afterwards. That is why the other rows have to provide it.
  const Entry out = directory("out");
  // One category of 3 circles, repeated twice, which gives a population of two. A category takes
  // two values after the leading count, so n categories need 2n + 1 values: 3 here, 5 for a
  // leading 2, and 4000000001 for the row that asks for 2000000000 categories.
  const Entry plan = file("conf.txt", "1 3 2");
  // The rows on conf.txt and penalty.t do without this file and still expect the complaint to be
  // about conf.txt or penalty.t, so a missing parameters.t must not be what stops them.
  const Entry params = file("parameters.t", kShortRun);
  // Without an init.t the driver expects four views of 100 bins, hence 400 values. Rows that bring
  // another size have to bring another count as well: two views of 200000 bins take 400000.
  const Entry measured = file("toReconstruct_filter_o.t", zeros(400));
  // Follows "Control file" and the file's name on standard output. It is the same for an empty
  // file, for words that are not numbers, for a file that ends early and for a directory; the line
  // on standard error gives the exact cause.
  const std::string fewer = " holds fewer values than it should.\n";
  const std::string short_measured =
      "Input projections toReconstruct_filter_o.t hold fewer than 400 values.\n";
  // Here a refused seed does not stop the run, unlike -s of the generator, which ends with status
  // 1: the word is named, the clock takes over and the status is 0. The text follows the quoted
  // word. A long word is shortened before it is quoted, so 60 number signs appear as 40 and three
  // dots.
  const std::string no_seed =
      " is no seed (a seed is a whole number from -2147483648 to 4294967295); the clock seeds "
      "the run\n";
  // Puts any text after eight good values, to try what may stand in the place of the seed. The
  // tail has to begin with white space: a tail of "5" would turn the eighth value 0.2 into 0.25
  // and leave no ninth. A newline serves as well as a space, as the seed above 2^32 - 1 shows by
  // standing on a line of its own.
  const auto after_eight = [](const std::string& tail) {
    // No newline is added at the end, so a row also controls how the file ends; with " x" the word
    // is the very last thing in it.
    return file("parameters.t", "2 0 0.25 0.1 0.1 0.1 0.0025 0.2" + tail);
  };
  // The argument lists are empty in every row, since a single argument would start the generator
  // instead. Rows with expect_complete_run leave the output text empty: timings differ between
  // runs, so the function checks the form in place of an exact text. Status 255 stands for
  // measured projections that cannot be opened and for a picture that cannot be written; in the
  // second case all the output of a complete run is still expected.
  const std::vector<Row> rows = {
      with_err({"no out directory", {}, {plan, params, measured}, "", 1, {}, {"out"}},
               "sinoforge: cannot enter 'out': No such file or directory\n"),
      with_err(
          {"out a file", {}, {file("out", ""), plan, params, measured}, "", 1, {}, {}, {"out"}},
          "sinoforge: cannot enter 'out': Not a directory\n"),
      with_err({"conf.txt empty",
                {},
                {out, file("conf.txt", ""), measured},
                "Control file conf.txt" + fewer,
                1,
                {},
                {"out/circles_g.t"}},
               "sinoforge: conf.txt: the file holds no count\n"),
      with_err({"conf.txt not numbers",
                {},
                {out, file("conf.txt", "abc"), measured},
                "Control file conf.txt" + fewer,
                1,
                {},
                {"out/circles_g.t"}},
               "sinoforge: conf.txt: line 1: 'abc' is not a count\n"),
      with_err({"conf.txt truncated",
                {},
                {out, file("conf.txt", "2 3 4 100"), measured},
                "Control file conf.txt" + fewer,
                1,
                {},
                {"out/circles_g.t"}},
               "sinoforge: conf.txt: the file ends after 4 of the 5 values it should hold\n"),
      with_err({"conf.txt absurd category count",
                {},
                {out, file("conf.txt", "2000000000 3 4"), measured},
                "Control file conf.txt" + fewer,
                1,
                {},
                {"out/circles_g.t"}},
               "sinoforge: conf.txt: the file ends after 3 of the 4000000001 values it should "
               "hold\n"),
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
      with_err({"conf.txt a directory",
                {},
                {out, directory("conf.txt"), measured},
                "Control file conf.txt" + fewer,
                1,
                {},
                {"out/circles_g.t"}},
               "sinoforge: cannot read 'conf.txt': Is a directory\n"),
      // The generator refuses a count below 2; the driver says where it came from.
      with_err({"conf.txt circle count 1",
                {},
                {out, file("conf.txt", "1 1 2"), measured},
                "",
                1,
                {},
                {"out/circles_g.t"}},
               "sinoforge: conf.txt asks for configurations of 1 circle; the generator needs 2 "
               "or more (the wall and the bore)\n"),
      with_err(
          {"conf.txt absurd circle count",
           {},
           {out, file("conf.txt", "1 2000000000 1"), measured},
           "Unable to build a configuration of 2000000000 circles: 1000 generator calls in a row "
           "failed.\n",
           1,
           {},
           {"out/circles_g.t"}},
          "sinoforge: conf.txt asks for 2000000000 circles in a picture of 100 (out/init.t); "
          "the last call: no room for 1999999998 inclusions of radius 5 or more in the pipe "
          "drawn; fewer circles or a larger PIC_SIZE there make room\n"),
      with_err({"penalty.t not numbers",
                {},
                {out, plan, file("penalty.t", "abc"), measured},
                "Control file penalty.t" + fewer,
                1,
                {},
                {"out/circles_g.t"}},
               "sinoforge: penalty.t: line 1: 'abc' is not a count\n"),
      {"penalty.t negative count",
       {},
       {out, plan, file("penalty.t", "-4 1 2"), measured},
       "Control file penalty.t holds a negative count.\n",
       1,
       {},
       {"out/circles_g.t"}},
      with_err({"penalty.t absurd count",
                {},
                {out, plan, file("penalty.t", "2000000000 1 2 3"), measured},
                "Control file penalty.t" + fewer,
                1,
                {},
                {"out/circles_g.t"}},
               "sinoforge: penalty.t: the file ends after 4 of the 2000000001 values it should "
               "hold\n"),
      with_err({"penalty.t a directory",
                {},
                {out, plan, directory("penalty.t"), measured},
                "Control file penalty.t" + fewer,
                1,
                {},
                {"out/circles_g.t"}},
               "sinoforge: cannot read 'penalty.t': Is a directory\n"),
      with_err({"parameters.t empty",
                {},
                {out, plan, file("parameters.t", ""), measured},
                "Control file parameters.t" + fewer,
                1,
                {},
                {"out/circles_g.t"}},
               "sinoforge: parameters.t: the file ends after 0 of the 8 values it should hold\n"),
      with_err({"parameters.t a directory",
                {},
                {out, plan, directory("parameters.t"), measured},
                "Control file parameters.t" + fewer,
                1,
                {},
                {"out/circles_g.t"}},
               "sinoforge: cannot read 'parameters.t': Is a directory\n"),
      with_err({"parameters.t not numbers",
                {},
                {out, plan, file("parameters.t", "ten 0 0.25"), measured},
                "Control file parameters.t" + fewer,
                1,
                {},
                {"out/circles_g.t"}},
               "sinoforge: parameters.t: line 1: 'ten', value 1 of the 8, is not a number\n"),
      // The line of the word where the values stop.
      with_err({"parameters.t stops at its sixth value",
                {},
                {out, plan, file("parameters.t", "10 0\n0.25 0.1\n0.1 -\n0.0025 0.2\n"), measured},
                "Control file parameters.t" + fewer,
                1,
                {},
                {"out/circles_g.t"}},
               "sinoforge: parameters.t: line 3: '-', value 6 of the 8, is not a number\n"),
      // A ninth token that is no seed is named and ignored: the clock seeds.
      with_err({"parameters.t with text after the eight values",
                {},
                {out, plan, after_eight(" x"), measured},
                "",
                0,
                {"out/result.pgm"},
                {},
                {},
                0,
                expect_complete_run},
               "sinoforge: parameters.t: 'x'" + no_seed),
      with_err({"parameters.t with a seed that is not whole",
                {},
                {out, plan, after_eight(" 1.5"), measured},
                "",
                0,
                {"out/result.pgm"},
                {},
                {},
                0,
                expect_complete_run},
               "sinoforge: parameters.t: '1.5'" + no_seed),
      with_err({"parameters.t with a seed above 2^32 - 1",
                {},
                {out, plan, after_eight("\n4294967296\n"), measured},
                "",
                0,
                {"out/result.pgm"},
                {},
                {},
                0,
                expect_complete_run},
               "sinoforge: parameters.t: '4294967296'" + no_seed),
      with_err({"parameters.t with a comment where the seed stands",
                {},
                {out, plan, after_eight(" " + std::string(60, '#')), measured},
                "",
                0,
                {"out/result.pgm"},
                {},
                {},
                0,
                expect_complete_run},
               "sinoforge: parameters.t: '" + std::string(40, '#') + "...'" + no_seed),
      {"parameters.t with a negative seed",
       {},
       {out, plan, after_eight(" -2147483648"), measured},
       "",
       0,
       {"out/result.pgm"},
       {},
       {},
       0,
       expect_complete_run},
      with_err({"parameters.t with a negative generation limit",
                {},
                {out, plan, file("parameters.t", "-5 0 0.25 0.1 0.1 0.1 0.0025 0.2 5"), measured},
                "",
                0,
                {"out/result.pgm"},
                {},
                {},
                0,
                expect_complete_run},
               "sinoforge: no generation ran (max_iter -5, target_value 0 in parameters.t), so "
               "nothing was scored; the result is member 0 as loaded\n"),
      // Found before the first generator call: nothing is appended.
      with_err({"no measured projections",
                {},
                {out, plan, params},
                "Unable to open input projections.\n",
                255,
                {},
                {"out/circles_g.t", "out/result.pgm"}},
               "sinoforge: cannot open 'toReconstruct_filter_o.t': No such file or directory\n"),
      with_err({"measured projections empty",
                {},
                {out, plan, params, file("toReconstruct_filter_o.t", "")},
                short_measured,
                1,
                {"out/circles_g.t"},
                {"out/result.pgm"}},
               "sinoforge: toReconstruct_filter_o.t: the file ends after 0 of the 400 values it "
               "should hold (PROJ_NUM 4 x PIC_SIZE 100 of init.t)\n"),
      with_err({"measured projections truncated",
                {},
                {out, plan, params, file("toReconstruct_filter_o.t", zeros(399))},
                short_measured,
                1,
                {"out/circles_g.t"},
                {"out/result.pgm"}},
               "sinoforge: toReconstruct_filter_o.t: the file ends after 399 of the 400 values "
               "it should hold (PROJ_NUM 4 x PIC_SIZE 100 of init.t)\n"),
      with_err(
          {"measured projections not numbers",
           {},
           {out, plan, params, file("toReconstruct_filter_o.t", zeros(200) + "x\n" + zeros(199))},
           short_measured,
           1,
           {"out/circles_g.t"},
           {"out/result.pgm"}},
          "sinoforge: toReconstruct_filter_o.t: line 201: 'x', value 201 of the 400, is "
          "not a number (PROJ_NUM 4 x PIC_SIZE 100 of init.t)\n"),
      with_err({"measured projections a directory",
                {},
                {out, plan, params, directory("toReconstruct_filter_o.t")},
                short_measured,
                1,
                {"out/circles_g.t"},
                {"out/result.pgm"}},
               "sinoforge: cannot read 'toReconstruct_filter_o.t': Is a directory\n"),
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
      with_err({"init.t refused",
                {},
                {out, plan, params, measured, file("init.t", "PROJ_NUM = 3\nPROJ_ANGLE = 0\n")},
                "",
                1,
                {"out/circles_g.t"},
                {"out/result.pgm"}},
               "sinoforge: init.t: PROJ_NUM is 3 but a different number of PROJ_ANGLE lines "
               "follows it\n"),
      with_err(
          {"init.t without a picture",
           {},
           {out, plan, params, measured, file("init.t", std::string(kTwoViews) + "PIC_SIZE = 0\n")},
           "Settings file init.t names no projection or no picture size.\n",
           1,
           {"out/circles_g.t"},
           {"out/result.pgm"}},
          "sinoforge: init.t: PIC_SIZE is 0; a picture needs a side of 1 or more\n"),
      with_err({"init.t a directory",
                {},
                {out, plan, params, measured, directory("init.t")},
                "Settings file init.t names no projection or no picture size.\n",
                1,
                {"out/circles_g.t"},
                {"out/result.pgm"}},
               "sinoforge: cannot read 'init.t': Is a directory\n"),
      with_err({"init.t names an unknown scorer",
                {},
                {out, plan, params, measured,
                 file("init.t",
                      "PROJECTOR = EXACTLY\nPROJ_NUM = 4\n"
                      "PROJ_ANGLE = 0\nPROJ_ANGLE = 45\n"
                      "PROJ_ANGLE = 90\nPROJ_ANGLE = 135\n")},
                "",
                0,
                {"out/result.pgm"},
                {},
                {},
                0,
                expect_complete_run},
               "sinoforge: init.t: PROJECTOR is neither FAST nor EXACT; candidates are scored "
               "with FAST\n"),
      // 200000 x 200000 pixels would not fit in memory: the run prints all a
      // complete one prints, then names the picture it could not write.
      with_err({"init.t with a picture too large to draw",
                {},
                {out, plan, params, file("init.t", std::string(kTwoViews) + "PIC_SIZE = 200000\n"),
                 file("toReconstruct_filter_o.t", zeros(400000))},
                "",
                255,
                {"out/circles_g.t"},
                {"out/result.pgm"},
                {},
                0,
                expect_complete_run},
               "sinoforge: out/init.t (missing: the generator's defaults) and init.t differ in "
               "PIC_SIZE (100 and 200000), the views (4 views at 0 45 90 135 and 2 views at 0 "
               "90), NOISE_PERC (15 % and none): the starting population was built for a picture "
               "of 100, the reconstruction's is 200000; cp init.t out/init.t and empty "
               "out/circles_g.t to make them agree\n"
               "sinoforge: cannot write 'out/result.pgm': Cannot allocate memory\n"),
      with_err({"out/init.t with an absurd picture size",
                {},
                {out, plan, params, measured,
                 file("out/init.t", std::string(kTwoViews) + "PIC_SIZE = 2000000000\n")},
                "",
                1,
                {},
                {"out/circles_g.t", "out/result.pgm"}},
               "sinoforge: out/init.t asks for 2 views of 2000000000 bins; at most 67108864 bins "
               "in all are held\n"),
      with_err({"out/circles_g.t malformed",
                {},
                {out, plan, params, measured, file("out/circles_g.t", "abc\n")},
                "Unable to read the population from out/circles_g.t.\n",
                1,
                {},
                {"out/result.pgm"}},
               ""),
      with_err({"out/circles_g.t a directory",
                {},
                {out, plan, params, measured, directory("out/circles_g.t")},
                "",
                1,
                {},
                {"out/result.pgm"}},
               "sinoforge: cannot append to 'out/circles_g.t': Is a directory\n"),
      // They join the population: said, with how many.
      with_err({"out/circles_g.t holding earlier configurations",
                {},
                {out, plan, params, measured,
                 file("out/circles_g.t",
                      repeated("3\n50 50 45\n50 50 38\n50 50 6\n", 2) + "2\n50 50 45\n50 50 38\n")},
                "",
                0,
                {"out/result.pgm"},
                {},
                {},
                0,
                expect_complete_run},
               "sinoforge: out/circles_g.t already held 3 configurations of 2 to 3 circles from "
               "earlier runs; they join the 2 of this run, which its seed alone no longer repeats "
               "(rm out/circles_g.t before a run for a clean start)\n"),
      // The driver's generator calls write no case files: names that would
      // pass for the truth are not even touched.
      {"out/origin.txt and out/proj.txt directories",
       {},
       {out, plan, params, measured, directory("out/origin.txt"), directory("out/proj.txt")},
       "",
       0,
       {"out/result.pgm"},
       {},
       {"out/origin.txt", "out/proj.txt"},
       0,
       expect_complete_run},
      // The picture cannot be written: everything is printed, then the file
      // is named, and the status says the run failed.
      with_err({"out/result.pgm a directory",
                {},
                {out, plan, params, measured, directory("out/result.pgm")},
                "",
                255,
                {},
                {},
                {"out/result.pgm"},
                0,
                expect_complete_run},
               "sinoforge: cannot write 'out/result.pgm': Is a directory\n"),
      // As on a full disk: the 10015 bytes of the image do not fit in 8000;
      // the earlier image stays whole.
      with_err({"out/result.pgm cannot be written whole",
                {},
                {out, plan, params, measured, file("out/result.pgm", kEarlierImage)},
                "",
                255,
                {"out/circles_g.t"},
                {},
                {"out/result.pgm"},
                8000,
                expect_complete_run},
               "sinoforge: cannot write 'out/result.pgm': File too large\n"),
  };
  // The rows can stand in any order, because each one lists all the files it needs, good ones
  // included. A new row has to do the same, or it would fail for a missing file and not for the
  // input it is about.
  for (const Row& row : rows) check(row);
}

// Files and directories we may not write (permission bits do not bind root).
TEST(SinoforgeBadInput, PermissionsRefused) {
  // Must come before the rows are checked: for root the files would open in spite of their
  // permission bits, and the "Permission denied" lines expected below would not appear. GTEST_SKIP
  // returns from the test and reports it as skipped, so such a run is not mistaken for a pass.
  if (!bad_input::permissions_bind()) GTEST_SKIP() << "permission bits do not bind this user";
  using bad_input::no_access;
  using bad_input::read_only;
  // The driver rows need these good files so that the refused permission is the one thing wrong.
  // The folder out is not among them, because one row needs it read-only and the others as it is.
  const Entry plan = file("conf.txt", "1 3 2");
  const Entry params = file("parameters.t", kShortRun);
  // Kept as a plain entry: most driver rows use it as it stands, and the row on unreadable
  // projections wraps it in no_access to get the same content without the right to read it.
  const Entry measured = file("toReconstruct_filter_o.t", zeros(400));
  // An unreadable init.t, conf.txt or out/init.t is named and the defaults apply, with status 0; a
  // file the run cannot do without ends it. The unreadable settings files hold "PROJ_NUM = 1" with
  // no angle, which would be refused if it were read, so status 0 proves that the defaults were
  // used. In the row with the read-only case folder, circles_o.t is listed before the folder, as a
  // folder closed to writing takes no new file.
  const std::vector<Row> rows = {
      with_err({"generator: origin.txt read-only",
                {"-d"},
                {file("circles_o.t", kKnownConf), read_only(file("origin.txt", "earlier\n"))},
                "Unable to write origin.txt.\n",
                1,
                {},
                {"proj.txt"},
                {"origin.txt"}},
               "sinoforge: cannot write 'origin.txt': Permission denied\n"),
      with_err({"generator: working directory read-only",
                {"-w", "case"},
                {file("case/circles_o.t", kKnownConf), read_only(directory("case"))},
                "Unable to write origin.txt.\n",
                1,
                {},
                {"case/origin.txt", "case/proj.txt"},
                {"case"}},
               "sinoforge: cannot write 'case/origin.txt': Permission denied\n"),
      with_err({"generator: init.t unreadable: the defaults apply",
                {"-r", "-c", "3"},
                {no_access(file("init.t", "PROJ_NUM = 1\n"))},
                "",
                0,
                {"circles_g.t", "origin.txt", "proj.txt"}},
               "sinoforge: cannot open 'init.t': Permission denied; the default settings apply\n"),
      with_err({"generator: circles_o.t unreadable",
                {"-d"},
                {no_access(file("circles_o.t", kKnownConf))},
                "",
                1,
                {},
                {"origin.txt", "proj.txt"}},
               "sinoforge: cannot open 'circles_o.t': Permission denied\n"),
      with_err({"driver: out read-only",
                {},
                {read_only(directory("out")), plan, params, measured},
                "",
                1,
                {},
                {"out/circles_g.t"},
                {"out"}},
               "sinoforge: cannot append to 'out/circles_g.t': Permission denied\n"),
      with_err({"driver: conf.txt unreadable: its defaults apply",
                {},
                {directory("out"), no_access(file("conf.txt", "1 3 2")), params, measured},
                "",
                0,
                {"out/circles_g.t", "out/result.pgm"},
                {},
                {},
                0,
                expect_complete_run},
               "sinoforge: cannot open 'conf.txt': Permission denied; its defaults apply\n"),
      // Written to by the generator, then not readable for the population.
      with_err({"driver: out/circles_g.t write-only",
                {},
                {directory("out"), plan, params, measured, no_access(file("out/circles_g.t", ""))},
                "",
                1,
                {},
                {"out/result.pgm"}},
               "sinoforge: cannot open 'out/circles_g.t': Permission denied\n"),
      with_err(
          {"driver: init.t unreadable: the default settings apply",
           {},
           {directory("out"), plan, params, measured, no_access(file("init.t", "PROJ_NUM = 1\n"))},
           "",
           0,
           {"out/result.pgm"},
           {},
           {},
           0,
           expect_complete_run},
          "sinoforge: cannot open 'init.t': Permission denied; the default settings apply\n"),
      // Every generator call meets it; it is named once.
      with_err({"driver: out/init.t unreadable: the generator's defaults apply",
                {},
                {directory("out"), plan, params, measured,
                 no_access(file("out/init.t", "PROJ_NUM = 1\n"))},
                "",
                0,
                {"out/result.pgm"},
                {},
                {},
                0,
                expect_complete_run},
               "sinoforge: cannot open 'out/init.t': Permission denied; the default settings "
               "apply\n"),
      with_err({"driver: measured projections unreadable",
                {},
                {directory("out"), plan, params, no_access(measured)},
                "Unable to open input projections.\n",
                255,
                {},
                {"out/circles_g.t"}},
               "sinoforge: cannot open 'toReconstruct_filter_o.t': Permission denied\n"),
      with_err({"driver: out/result.pgm read-only",
                {},
                {directory("out"), plan, params, measured,
                 read_only(file("out/result.pgm", kEarlierImage))},
                "",
                255,
                {"out/circles_g.t"},
                {},
                {"out/result.pgm"},
                0,
                expect_complete_run},
               "sinoforge: cannot write 'out/result.pgm': Permission denied\n"),
  };
  // Rows for both commands share this loop, as the arguments alone decide which one runs: -d, -w
  // or -r starts the generator, an empty list the driver.
  for (const Row& row : rows) check(row);
}

}  // namespace
