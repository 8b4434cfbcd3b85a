// The command lines of the four programs, run for real: long options, help,
// and the inputs each one refuses or warns about. Each row states the exact
// standard output and standard error, the status and the files left.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/bad_input_table.h"

namespace {

using bad_input::file;
using bad_input::Row;
using bad_input::with_err;

// These four strings must outlive the tables below: ProgramRow, Pair and the Case structs keep a
// reference to the program's path, not a copy. An entry written with a string literal in its place
// would refer to a temporary that is gone by the time the loop reads it.
const std::string kVoxelbreed = VOXELBREED_EXE;
const std::string kSpherecast = SPHERECAST_EXE;
const std::string kSinoforge = SINOFORGE_EXE;
const std::string kTruthscore = TRUTHSCORE_EXE;

// Ties a row to the program it is run with, for tables that mix programs. Tables about a single
// program hold plain Row entries and pass the path to bad_input::check themselves.
struct ProgramRow {
  const std::string& exe;
  Row row;
};

// The smallest cube voxelbreed takes, every column empty.
std::string empty_projections() {
  // The side comes first, then three values for each of the 10 x 10 columns: 3 * 10 * 10 = 300.
  // The text ends in a blank and not in a line end, so a caller that appends a line of its own has
  // to start with one, as StrayTextBeforeTheTrailerIsWarnedAbout does.
  std::string text = "10\n";
  for (int k = 0; k < 300; ++k) text += "0 ";
  return text;
}

// Besides the refusal itself, the messages fix the whole list of long options of each program.
// Adding, removing or reordering a long option therefore means changing the text here too.
TEST(ProgramsCommandLine, UnknownLongOptionsAreRefused) {
  // Just the first row supplies an input file. The others run in a directory without one and still
  // expect the option's message alone on standard error, so the command line has to be judged
  // before an input is opened. The second row is a known option whose value is missing because it
  // stands last, which has a message of its own.
  const std::vector<ProgramRow> rows = {
      {kVoxelbreed,
       with_err({"voxelbreed --pop",
                 {"--pop", "9"},
                 {file("projections.txt", empty_projections())},
                 "",
                 1,
                 {},
                 {"result_conf.txt"}},
                "voxelbreed: unknown option '--pop'; the long options are --seed --threads --log "
                "--budget --tuned --cap --islands --time --help --volume --checkpoint "
                "--checkpoint-every --resume --checkpoint-iterations --quiet --progress\n")},
      {kVoxelbreed, with_err({"voxelbreed long value standing last",
                              {"-m", "1", "--log"},
                              {},
                              "",
                              1,
                              {},
                              {"result_conf.txt"}},
                             "voxelbreed: option --log needs a value\n")},
      {kSpherecast,
       with_err({"spherecast --size",
                 {"--size", "20"},
                 {},
                 "",
                 1,
                 {},
                 {"projections.txt", "Rudavi_conf.txt"}},
                "spherecast: unknown option '--size'; the long options are --seed --axes --help "
                "--noise --noise-seed --spheres --volume --npy --tiff\n")},
      {kSinoforge,
       with_err({"sinoforge --count",
                 {"-r", "--count", "3"},
                 {},
                 "",
                 1,
                 {},
                 {"circles_g.t", "origin.txt", "proj.txt"}},
                "sinoforge: unknown option '--count'; the long options are --seed --help "
                "--circles --noise --noise-seed --npy\n")},
      {kTruthscore,
       with_err({"truthscore --pgn", {"3d", "t", "r", "p", "--pgn", "x"}, {}, "", 1},
                "truthscore: unknown option '--pgn'; the long options are --csv --png --penalty "
                "--parameters --volumes --projections --npy --tiff --help (truthscore --help shows "
                "the usage)\n")},
  };
  for (const ProgramRow& r : rows) bad_input::check(r.exe, r.row);
}

// The long spellings give the very files the short ones give.
TEST(ProgramsCommandLine, LongOptionsActAsTheirLetters) {
  // One program with two spellings of the same settings. `outputs` names the files compared
  // between the two runs; a file written but not listed there, such as voxelbreed's log.csv, is
  // not compared.
  struct Pair {
    const std::string& exe;
    std::vector<std::string> short_args, long_args;
    std::vector<std::string> outputs;
  };
  // The long forms mix both ways of giving a value, joined as in --axes=3 and as a separate word
  // as in --seed 5, so both are covered. Options without a long spelling, such as sinoforge's -r,
  // stay as letters on both sides. Both sides of a pair must state the same seed and settings,
  // since the comparison is of whole files.
  const std::vector<Pair> pairs = {
      {kSpherecast,
       {"-p", "12", "-s", "5", "-a", "3"},
       {"-p", "12", "--seed", "5", "--axes=3"},
       {"projections.txt", "Rudavi_conf.txt"}},
      {kVoxelbreed,
       {"-s", "3", "-j", "1", "-t", "-b", "2000", "-c", "4", "-k", "2", "-l", "log.csv"},
       {"--seed=3", "--threads", "1", "--tuned", "--budget", "2000", "--cap", "4", "--islands", "2",
        "--log", "log.csv"},
       {"result_conf.txt"}},
      {kSinoforge,
       {"-r", "-c", "3", "-s", "11"},
       {"-r", "-c", "3", "--seed", "11"},
       {"origin.txt", "proj.txt"}},
  };
  // Two views, at 0 and 90 degrees, for sinoforge. The file is put into the directories of the
  // other programs as well, so that one loop body serves the three pairs.
  const std::string init = "PROJ_NUM = 2\nPROJ_ANGLE = 0\nPROJ_ANGLE = 90\n";
  for (const Pair& p : pairs) {
    // Index 0 holds the texts of the short form, index 1 those of the long form, both in the order
    // of `outputs`, so that comparing the two vectors compares file with file.
    std::vector<std::string> texts[2];
    for (int form = 0; form < 2; ++form) {
      // A new directory for each form: a file left by the first run can neither be read by the
      // second nor be mistaken for its output.
      test_support::TempFolder dir;
      test_support::write_file(dir / "init.t", init);
      test_support::write_file(dir / "projections.txt", empty_projections());
      const test_support::RunResult r =
          test_support::run(p.exe, form == 0 ? p.short_args : p.long_args, dir.path());
      EXPECT_EQ(r.status, 0) << p.exe << " form " << form << "\n" << r.err;
      for (const std::string& name : p.outputs)
        texts[form].push_back(test_support::read_file(dir / name));
    }
    EXPECT_EQ(texts[0], texts[1]) << p.exe;
  }
}

// The message quotes the log's name as the user typed it. It therefore fits the row that types
// plain pin.txt, while the row that reaches the same file by ./sub/../pin.txt spells out its own
// text.
const char* const kLogRefusedInput =
    "voxelbreed: the log 'pin.txt' is the input; -l needs a file of its own\n";

// The convergence log never costs the user a file: it may not be the input
// or the result, and it is created only when the run's first row is due.
TEST(ProgramsCommandLine, TheLogNeverReplacesAFile) {
  // Stands for the log of an earlier run. The last row below names it with -l and then fails on a
  // missing input, so its text survives only if the log is not opened for writing before the input
  // has been read.
  const std::string good_log = "iteration,evaluations\n0,10\n";
  // The rows go from equal names to equal files: the same word, a second path to the input, the
  // result file, and a run that fails early. The directory sub has to exist in the second row,
  // because ./sub/../pin.txt is resolved through it.
  const std::vector<Row> rows = {
      with_err({"log named like the input",
                {"-i", "pin.txt", "-l", "pin.txt", "-m", "1"},
                {file("pin.txt", empty_projections())},
                "",
                1,
                {},
                {"result_conf.txt"},
                {"pin.txt"}},
               kLogRefusedInput),
      with_err({"log named like the input by another path",
                {"-i", "pin.txt", "-l", "./sub/../pin.txt", "-m", "1"},
                {file("pin.txt", empty_projections()), bad_input::directory("sub")},
                "",
                1,
                {},
                {"result_conf.txt"},
                {"pin.txt"}},
               "voxelbreed: the log './sub/../pin.txt' is the input; -l needs a file of its "
               "own\n"),
      with_err({"log named like the result",
                {"-l", "same.txt", "-o", "same.txt", "-m", "1"},
                {file("projections.txt", empty_projections()), file("same.txt", "earlier")},
                "",
                1,
                {},
                {},
                {"same.txt", "projections.txt"}},
               "voxelbreed: the log 'same.txt' is the result file; -l needs a file of its own\n"),
      with_err({"a run failing before its first row keeps the earlier log",
                {"-l", "good.csv", "-i", "missing.txt"},
                {file("good.csv", good_log)},
                "Can't open file.\nCan't read input projections.\n",
                1,
                {},
                {"result_conf.txt"},
                {"good.csv"}},
               "voxelbreed: cannot open 'missing.txt': No such file or directory\n"),
  };
  for (const Row& row : rows) bad_input::check(kVoxelbreed, row);

  // Through symbolic links, to the input and to a result not made yet.
  for (const char* target : {"pin.txt", "result_conf.txt"}) {
    // The first target exists and the second does not, so the second link dangles. Opening a
    // dangling link for writing would create the file it points to, which is why a comparison of
    // existing files alone would not be enough here.
    test_support::TempFolder dir;
    test_support::write_file(dir / "pin.txt", empty_projections());
    // The target is relative, and a relative link is resolved from the directory that holds the
    // link, so it leads to the file inside this temporary directory.
    std::filesystem::create_symlink(target, dir / "link.csv");
    const test_support::RunResult r =
        test_support::run(kVoxelbreed, {"-i", "pin.txt", "-l", "link.csv"}, dir.path());
    EXPECT_EQ(r.status, 1) << target;
    // The first letter tells the targets apart: 'p' for pin.txt gives "the input", 'r' for
    // result_conf.txt gives "the result file". The parentheses around the choice are needed
    // because + binds tighter than ?:.
    EXPECT_EQ(r.err, std::string("voxelbreed: the log 'link.csv' is ") +
                         (target[0] == 'p' ? "the input" : "the result file") +
                         "; -l needs a file of its own\n")
        << target;
    EXPECT_EQ(test_support::read_file(dir / "pin.txt"), empty_projections()) << target;
    // Holds in both passes: the refusal comes before a result is written, and in the second pass
    // the log was not created through the link either.
    EXPECT_FALSE(std::filesystem::exists(dir / "result_conf.txt")) << target;
  }
}

// The bench's own integers are whole numbers: anything else is refused
// with status 1 before the input is read.
TEST(ProgramsCommandLine, OwnIntegersAreWholeNumbers) {
  // `err` is the whole of standard error, and also serves as the label of a failed case, so there
  // is no separate name field.
  struct Case {
    const std::string& exe;
    std::vector<std::string> args;
    std::string err;
  };
  // Most of these begin with a number that a reader stopping at the first odd character would
  // accept: "1,000" as 1, "0x10" as 0, "3x" as 3. "2.5e5x" would be whole without its last letter,
  // and "2 " differs from a valid value by a blank. The message names the option by its letter
  // even when the long spelling was typed, as the --budget case shows.
  const std::vector<Case> cases = {
      {kVoxelbreed, {"-b", "1,000"}, "voxelbreed: -b '1,000' is not a whole number\n"},
      {kVoxelbreed, {"-b", "0x10"}, "voxelbreed: -b '0x10' is not a whole number\n"},
      {kVoxelbreed, {"-b", "2.5e5x"}, "voxelbreed: -b '2.5e5x' is not a whole number\n"},
      {kVoxelbreed, {"--budget", "1.5"}, "voxelbreed: -b '1.5' is not a whole number\n"},
      {kVoxelbreed, {"-t", "-c", "1.5"}, "voxelbreed: -c '1.5' is not a whole number\n"},
      {kVoxelbreed, {"-t", "-k", "3x"}, "voxelbreed: -k '3x' is not a whole number\n"},
      {kVoxelbreed, {"-j", "2 "}, "voxelbreed: -j '2 ' is not a whole number\n"},
      {kSpherecast, {"-a", "3x"}, "spherecast: -a '3x' is not a whole number\n"},
  };
  for (const Case& c : cases) {
    test_support::TempFolder dir;
    // A valid input is in place, so a failure can be put down to the number alone and not to a
    // missing file.
    test_support::write_file(dir / "projections.txt", empty_projections());
    const test_support::RunResult r = test_support::run(c.exe, c.args, dir.path());
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.out, "") << c.err;
    EXPECT_EQ(r.err, c.err);
    // The full listing of the directory is compared, so a result, a log or a configuration left
    // behind by a refused run fails the case whatever its name.
    EXPECT_EQ(test_support::names_in(dir.path()), std::vector<std::string>{"projections.txt"})
        << c.err;
  }
  // An exponent form that is whole is the number it writes: a budget of a
  // million lets two iterations run (read as 1, it stopped before the first).
  test_support::TempFolder dir;
  test_support::write_file(dir / "projections.txt", empty_projections());
  // -m 2 sets the end of the run at two iterations, and the budget is far above what these need. A
  // count of 2 in the summary thus shows that -m ended the run and the budget did not.
  const test_support::RunResult r =
      test_support::run(kVoxelbreed, {"-s", "3", "-p", "20", "-m", "2", "-b", "1e6"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(test_support::summary_of(r.err).steps, 2) << r.err;
}

// The value after "best value: " on standard output, below the unscored
// mark: the run scored something.
void expect_scored(const std::string& out) {
  // The marker is 12 characters long, hence the offset below. std::stod reads the number there and
  // stops at the first character that cannot belong to it, so the rest of the output does no harm.
  // The ASSERT leaves this helper when the marker is absent, before the offset is used.
  const std::size_t at = out.find("best value: ");
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_LT(std::stod(out.substr(at + 12)), 1e7) << out;
}

// The counterpart for a run in which nothing was scored: the mark itself, printed with six
// decimals, directly followed by iteration 0. Unlike expect_scored it compares text, so a change
// of the number format breaks it.
void expect_unscored(const std::string& out) {
  EXPECT_NE(out.find("best value: 10000000.000000\niter: 0\n"), std::string::npos) << out;
}

// A 2D case of the default settings (four views of 100 bins) with every
// measured value 0, and the given control files.
std::vector<bad_input::Entry> pipe_case(const std::string& plan, const std::string& penalty,
                                        const std::string& parameters) {
  // 4 views * 100 bins = 400 values, one to a line. The count has to follow the default settings,
  // because no init.t is among the entries.
  std::string zeros;
  for (int k = 0; k < 400; ++k) zeros += "0\n";
  std::vector<bad_input::Entry> entries = {bad_input::directory("out"), file("conf.txt", plan),
                                           file("parameters.t", parameters),
                                           file("toReconstruct_filter_o.t", zeros)};
  // An empty `penalty` means that the directory holds no penalty.t, not that it holds an empty
  // one. The rows about max_iter and the tenth value use this to run without the table.
  if (!penalty.empty()) entries.push_back(file("penalty.t", penalty));
  return entries;
}

// What the 2D driver says of control files that cannot mean what they say.
TEST(ProgramsCommandLine, DriverControlFileWarnings) {
  // Nine values, the first being max_iter, here 5 generations, and the second target_value.
  // Appending a blank and a word, as in run + " abc", makes that word the tenth value.
  const std::string run = "5 0 0.25 0.3 0.3 0.3 0.0025 0.2 7";
  // Ends in the opening quote; a row appends its value, the closing quote and the rest of the
  // message.
  const std::string tuned_off = "sinoforge: parameters.t: the tenth value '";
  // "3 0 0 1" is a table of 3 penalties. The plan "1 4 10" starts with configurations of 4
  // entries, so all of them exceed it. The plan "2 3 4 5 5" has sizes 3 and 4: those of 3 entries
  // fit, those of 4 do not, and the message speaks of the larger ones. These rows expect status 0,
  // since a warning does not stop the run. The last row expects no message, as 0 is a proper value
  // for the tenth place.
  const std::vector<Row> rows = {
      // A table shorter than the plan: the run is made, and removals bring
      // members within it.
      with_err({"penalty.t shorter than the plan",
                {},
                pipe_case("1 4 10", "3 0 0 1", run),
                "",
                0,
                {"out/result.txt"},
                {},
                {},
                0,
                expect_scored},
               "sinoforge: penalty.t holds 3 penalties, fewer than the 4 entries of "
               "configurations conf.txt asks for: every starting configuration exceeds the table "
               "and scores 10000000 until removals bring it within\n"),
      with_err({"penalty.t shorter than part of the plan",
                {},
                pipe_case("2 3 4 5 5", "3 0 0 1", run),
                "",
                0,
                {"out/result.txt"},
                {},
                {},
                0,
                expect_scored},
               "sinoforge: penalty.t holds 3 penalties, fewer than the 4 entries of "
               "configurations conf.txt asks for: the larger starting configurations exceed the "
               "table and score 10000000 until removals bring them within\n"),
      // No generation: the run ends as a complete one and says why nothing
      // was scored.
      with_err({"max_iter 0",
                {},
                pipe_case("1 3 4", "", "0 0 0.25 0.05 0.05 0.05 0.0025 0.2 7"),
                "",
                0,
                {"out/result.txt"},
                {},
                {},
                0,
                expect_unscored},
               "sinoforge: no generation ran (max_iter 0, target_value 0 in parameters.t), so "
               "nothing was scored; the result is member 0 as loaded\n"),
      // A tenth value that is no whole number leaves the tuned search off,
      // and says so as the ninth does.
      with_err({"tenth value abc",
                {},
                pipe_case("1 3 4", "", run + " abc"),
                "",
                0,
                {"out/result.txt"},
                {},
                {},
                0,
                expect_scored},
               tuned_off + "abc' is no whole number; the tuned search stays off\n"),
      with_err({"tenth value nan",
                {},
                pipe_case("1 3 4", "", run + " nan"),
                "",
                0,
                {"out/result.txt"},
                {},
                {},
                0,
                expect_scored},
               tuned_off + "nan' is no whole number; the tuned search stays off\n"),
      with_err({"tenth value 1.5",
                {},
                pipe_case("1 3 4", "", run + " 1.5"),
                "",
                0,
                {"out/result.txt"},
                {},
                {},
                0,
                expect_scored},
               tuned_off + "1.5' is no whole number; the tuned search stays off\n"),
      with_err({"tenth value 0 is a switch",
                {},
                pipe_case("1 3 4", "", run + " 0"),
                "",
                0,
                {"out/result.txt"},
                {},
                {},
                0,
                expect_scored},
               ""),
  };
  for (const Row& row : rows) bad_input::check(kSinoforge, row);
}

// A case of spherecast's making in `dir`: Rudavi_conf.txt and
// projections.txt of side n.
void make_case(const test_support::TempFolder& dir, const std::string& n,
               const std::string& seed = "5") {
  // Without -o and -c the two files get their default names, so a second call for the same
  // directory would replace the first case. The fixed seed makes the case repeatable. The ASSERT
  // returns from this helper, not from the test that called it.
  const test_support::RunResult r =
      test_support::run(kSpherecast, {"-p", n, "-s", seed}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
}

// One sphere: the count, then centre 10 10 10 and radius 3. It is well formed and inside a cube of
// 20, so it can serve as a result that raises no warning, or as a truth that does not fit the
// projections.
const char* const kOtherConf = "1\n10 10 10 3\n";

// truthscore on inputs that do not belong together: refused where nothing
// can be judged, warned about where the scores would mislead.
TEST(ProgramsCommandLine, TruthscoreMismatchedInputs) {
  // `err` may hold the words FITNESS, COUNT and FIRST in place of numbers that depend on the
  // generated case. The loop at the end of the test settles them before comparing.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // Only the cube below 10 is refused; the other cases expect status 0, a warning and the usual
  // scores. Two worked examples for a side of 20: the sphere at 5 25 5 with radius 7 reaches down
  // to y = 18, so its centre is outside while the sphere still counts, and one message is due. The
  // sphere at 5 5 -9 with radius 8 ends at z = -1, so it is reported both as a sphere and as a
  // centre outside.
  const std::vector<Case> cases = {
      {"a cube below 10",
       {"3d", "t5.txt", "t5.txt", "p5.txt"},
       1,
       "truthscore: 'p5.txt': not a projections file: picture size 5 is below 10, the smallest "
       "cube judged\n"},
      {"truth and result swapped",
       {"3d", "other.txt", "Rudavi_conf.txt", "projections.txt"},
       0,
       "truthscore: the truth 'other.txt' does not reproduce the projections 'projections.txt' "
       "(its fitness is FITNESS, not 0): are truth and result swapped, or from other cases?\n"},
      {"a truth of another size",
       {"3d", "Rudavi_conf.txt", "other.txt", "p30.txt"},
       0,
       "truthscore: the truth 'Rudavi_conf.txt' does not reproduce the projections 'p30.txt' "
       "(its fitness is FITNESS, not 0): are truth and result swapped, or from other cases?\n"},
      // (The truth's own spheres come first; COUNT and FIRST follow them.)
      {"spheres wholly outside the cube",
       {"3d", "outside.txt", "other.txt", "projections.txt"},
       0,
       "truthscore: 'outside.txt': 2 of its COUNT spheres lie wholly outside the cube of side 20 "
       "(the first: sphere FIRST, centre 40 5 5, radius 3) and count for nothing\n"
       "truthscore: 'outside.txt': 2 of its COUNT sphere centres lie outside the cube of side 20 "
       "that 'projections.txt' gives (the first: sphere FIRST, centre 40 5 5): made for another "
       "picture size?\n"},
      // Sizes that disagree: spheres of a larger cube, their centres beyond
      // the projections' side (the second still reaches into the cube).
      {"a result for a larger cube",
       {"3d", "Rudavi_conf.txt", "larger.txt", "projections.txt"},
       0,
       "truthscore: 'larger.txt': 1 of its 2 sphere centres lie outside the cube of side 20 that "
       "'projections.txt' gives (the first: sphere 2, centre 5 25 5): made for another picture "
       "size?\n"},
      // Modes that disagree: a result that fits the z block of three-axis
      // projections alone, as one searched against z only does. The truth
      // mirrored in z has the truth's z counts and none of its y or x ones.
      {"a z-only result against three-axis projections",
       {"3d", "one.txt", "one_mirrored.txt", "one_xyz.txt"},
       0,
       "truthscore: the result 'one_mirrored.txt' fits the z block of the three-axis projections "
       "'one_xyz.txt' far better than the y and x blocks (fitness 0 against 508 and 508): was "
       "it reconstructed from projections along z only?\n"},
      {"a stray value before the trailer",
       {"3d", "Rudavi_conf.txt", "other.txt", "stray.txt"},
       0,
       "truthscore: 'stray.txt': '7' stands between the values and the three-axis trailer; the "
       "file is read along z only\n"},
      {"a trailer in capitals",
       {"3d", "Rudavi_conf.txt", "other.txt", "caps.txt"},
       0,
       "truthscore: 'caps.txt': 'AXES' after the values is not the three-axis trailer's marker "
       "'axes'; the file is read along z only\n"},
  };
  // One directory holds the files of all cases. The runs can share it because none of the cases
  // asks truthscore for an output file.
  test_support::TempFolder dir;
  make_case(dir, "20");
  const std::string truth = test_support::read_file(dir / "Rudavi_conf.txt");
  const std::string projections = test_support::read_file(dir / "projections.txt");
  {
    // The case of side 30 needs its own directory, since spherecast would write it under the same
    // default names and replace the case of side 20. Its projections are copied under another name
    // before that directory is removed.
    test_support::TempFolder other;
    make_case(other, "30");
    test_support::write_file(dir / "p30.txt", test_support::read_file(other / "projections.txt"));
  }
  // 3 * 5 * 5 = 75 values make the file complete for the side it states, so the side is what gets
  // refused and not a lack of values.
  std::string small = "5\n";
  for (int k = 0; k < 75; ++k) small += "0 ";
  test_support::write_file(dir / "p5.txt", small);
  test_support::write_file(dir / "t5.txt", "0\n");
  test_support::write_file(dir / "other.txt", kOtherConf);
  // The truth's spheres and two that draw nothing in a cube of 20.
  // The truth's spheres and two that draw nothing in a cube of 20.
  const int count = std::stoi(truth);
  // Everything after the line with the count. It has to end in a line end, or the first number of
  // the spheres appended below would run into the last radius.
  const std::string spheres = truth.substr(truth.find('\n') + 1);
  // The new count must agree with the spheres that follow. With a truth of 7 spheres the file
  // states 9, and the first added one is sphere 8, counted from 1.
  test_support::write_file(dir / "outside.txt",
                           std::to_string(count + 2) + "\n" + spheres + "40 5 5 3\n5 5 -9 8\n");
  // The truth reproduces these as it does its own projections.
  test_support::write_file(dir / "stray.txt", projections + "\n7\naxes zyx 1\n");
  // There is no other word between the values and the marker, so the capitals are the one thing
  // that keeps this trailer from being recognised.
  test_support::write_file(dir / "caps.txt", projections + "AXES zyx 1\n");
  test_support::write_file(dir / "larger.txt", "2\n5 5 5 6\n5 25 5 7\n");
  test_support::write_file(dir / "one.txt", "1\n10 10 5 4\n");
  // Mirrored in z within a side of 20, where positions run from 0 to 19: 19 - 5 = 14. The x and y
  // of the centre and the radius are those of one.txt, which leaves the counts along z unchanged.
  test_support::write_file(dir / "one_mirrored.txt", "1\n10 10 14 4\n");
  {
    // --spheres projects the given sphere in place of a generated case, here along three axes.
    // Both -o and -c are given because the default names would overwrite the case of side 20 that
    // the other rows still need.
    const test_support::RunResult made = test_support::run(
        kSpherecast,
        {"--spheres", "one.txt", "-p", "20", "-a", "3", "-o", "one_xyz.txt", "-c", "one_copy.txt"},
        dir.path());
    ASSERT_EQ(made.status, 0) << made.err;
  }
  for (const Case& c : cases) {
    const test_support::RunResult r = test_support::run(kTruthscore, c.args, dir.path());
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
    // A copy, because the computed fitness in it is about to be replaced by the placeholder, while
    // r.err stays as printed for the failure messages.
    std::string err = r.err;
    // The fitness is the judge's to compute; the line around it is fixed.
    const std::size_t at = err.find("fitness is ");
    // Applies where the case expects the placeholder. The message about z-only results has fixed
    // numbers and words them as "fitness 0 against", so it does not match and is compared as it
    // stands.
    if (at != std::string::npos && c.err.find("FITNESS") != std::string::npos) {
      // The number lies between "fitness is ", 11 characters, and the next comma. From "fitness is
      // 812, not 0" the 3 characters of 812 are cut out, checked to be above 0 and replaced by
      // FITNESS.
      const std::size_t end = err.find(',', at);
      EXPECT_GT(std::stoll(err.substr(at + 11, end - at - 11)), 0) << c.what;
      err.replace(at + 11, end - at - 11, "FITNESS");
    }
    std::string want = c.err;
    // COUNT stands for the spheres of the truth plus the two added, FIRST for the number of the
    // first added one. For cases without these words the loop changes nothing.
    for (const auto& [name, value] : {std::pair<std::string, int>{"COUNT", count + 2},
                                      std::pair<std::string, int>{"FIRST", count + 1}}) {
      // Each placeholder occurs more than once in its message, so the search repeats. It resumes
      // where the digits were just written; these cannot contain the name, so the loop ends.
      for (std::size_t k = want.find(name); k != std::string::npos; k = want.find(name, k)) {
        want.replace(k, name.size(), std::to_string(value));
      }
    }
    EXPECT_EQ(err, want) << c.what;
    // Scores appear on standard output exactly when the status is 0; a refused case must print
    // none.
    EXPECT_EQ(r.out.empty(), c.status != 0) << c.what << "\n" << r.out;
  }
  // The case as made raises nothing.
  const test_support::RunResult r = test_support::run(
      kTruthscore, {"3d", "Rudavi_conf.txt", "other.txt", "projections.txt"}, dir.path());
  // The control for the cases above: the right truth and projections with a poor result. A result
  // that merely scores badly must not bring a warning.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

// 2D files that do not belong together: a truth and a result whose walls
// leave the picture the settings give, measured projections made for more
// values than the settings ask for.
TEST(ProgramsCommandLine, TruthscoreMismatched2dSizes) {
  test_support::TempFolder dir;
  // Four views and no PIC_SIZE, which leaves the picture at its default side of 100. The second
  // set of settings adds a PIC_SIZE to this same text, so the two differ in the side alone.
  const std::string views =
      "PROJ_NUM = 4\nPROJ_ANGLE = 0\nPROJ_ANGLE = 45\nPROJ_ANGLE = 90\nPROJ_ANGLE = 135\n";
  std::filesystem::create_directories(dir / "case");
  std::filesystem::create_directories(dir / "small");
  test_support::write_file(dir / "case/init.t", views);
  // -w makes sinoforge work inside the directory case: it takes the settings from there and leaves
  // origin.txt and proj.txt there.
  const test_support::RunResult made =
      test_support::run(kSinoforge, {"-r", "-c", "6", "-w", "case", "-s", "7"}, dir.path());
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string proj = test_support::read_file(dir / "case/proj.txt");
  // The generated projections double as the measured ones, so the case as made is consistent and
  // must raise no warning.
  test_support::write_file(dir / "case/toReconstruct_filter_o.t", proj);
  test_support::write_file(dir / "small/init.t", views + "PIC_SIZE = 60\n");
  // The same values beside the settings of the smaller picture: 4 * 100 = 400 are in the file,
  // while 4 * 60 = 240 are asked for.
  test_support::write_file(dir / "small/toReconstruct_filter_o.t", proj);
  // The wall as the circle list writes it: the line after the count.
  std::istringstream list(test_support::read_file(dir / "case/origin.txt"));
  // Read as words and not as numbers, so that the expected message repeats the digits of the file
  // without a rounding or formatting of its own.
  std::string count, x, y, r;
  list >> count >> x >> y >> r;
  const std::string wall = "(centre " + x + " " + y + ", radius " + r + ")";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string err;
  };
  // The same file is given as truth and as result, so the message about the wall is expected
  // twice. In the last case a fifth argument names the measured projections, and the message about
  // the 240 values must name that file and not the one beside init.t.
  const std::vector<Case> cases = {
      {"the case as made", {"2d", "case/origin.txt", "case/origin.txt", "case/init.t"}, ""},
      {"settings of a smaller picture",
       {"2d", "case/origin.txt", "case/origin.txt", "small/init.t"},
       "truthscore: 'case/origin.txt': its wall " + wall +
           " leaves the picture of 60 that 'small/init.t' gives: made for another PIC_SIZE?\n"
           "truthscore: 'case/origin.txt': its wall " +
           wall +
           " leaves the picture of 60 that 'small/init.t' gives: made for another PIC_SIZE?\n"
           "truthscore: 'small/toReconstruct_filter_o.t' holds more than the 240 values "
           "(PROJ_NUM 4 x PIC_SIZE 60) that 'small/init.t' asks for: made with other settings? "
           "Only the first 240 are compared\n"},
      {"measured projections given beside other settings",
       {"2d", "case/origin.txt", "case/origin.txt", "small/init.t", "case/proj.txt"},
       "truthscore: 'case/origin.txt': its wall " + wall +
           " leaves the picture of 60 that 'small/init.t' gives: made for another PIC_SIZE?\n"
           "truthscore: 'case/origin.txt': its wall " +
           wall +
           " leaves the picture of 60 that 'small/init.t' gives: made for another PIC_SIZE?\n"
           "truthscore: 'case/proj.txt' holds more than the 240 values (PROJ_NUM 4 x PIC_SIZE "
           "60) that 'small/init.t' asks for: made with other settings? Only the first 240 are "
           "compared\n"},
  };
  // A mismatch of sizes is a warning here, not a refusal: the status stays 0 and the scores are
  // still printed.
  for (const Case& c : cases) {
    const test_support::RunResult run = test_support::run(kTruthscore, c.args, dir.path());
    EXPECT_EQ(run.status, 0) << c.what << "\n" << run.err;
    EXPECT_EQ(run.err, c.err) << c.what;
    EXPECT_FALSE(run.out.empty()) << c.what;
  }
}

// voxelbreed reads such a file along z only, as ever, and says so.
TEST(ProgramsCommandLine, StrayTextBeforeTheTrailerIsWarnedAbout) {
  // The added line end puts the text under test on a line of its own after the 300 values.
  const std::string values = empty_projections() + "\n";
  // -3 0.5 is there to keep standard error to the message under test: with all probabilities at 0
  // voxelbreed would warn about that as well. In the last row the words after the values resemble
  // neither the marker nor a trailer, so nothing is expected on standard error.
  const std::vector<Row> rows = {
      with_err({"a stray value",
                {"-s", "1", "-p", "4", "-m", "1", "-3", "0.5"},
                {file("projections.txt", values + "7 axes zyx 1\n")},
                "",
                0,
                {"result_conf.txt"}},
               "voxelbreed: 'projections.txt': '7' stands between the values and the three-axis "
               "trailer; the file is read along z only\n"),
      with_err({"the marker in capitals",
                {"-s", "1", "-p", "4", "-m", "1", "-3", "0.5"},
                {file("projections.txt", values + "AXES zyx 1\n")},
                "",
                0,
                {"result_conf.txt"}},
               "voxelbreed: 'projections.txt': 'AXES' after the values is not the three-axis "
               "trailer's marker 'axes'; the file is read along z only\n"),
      with_err({"other text stays unremarked",
                {"-s", "1", "-p", "4", "-m", "1", "-3", "0.5"},
                {file("projections.txt", values + "made on Tuesday\n")},
                "",
                0,
                {"result_conf.txt"}},
               ""),
  };
  // Taken by value because a check is added to the row and the table is const.
  for (Row row : rows) {
    row.out_check = [](const std::string& out) {
      // rfind with position 0 can match at the start alone, so this is a test for a prefix. The
      // fitness behind it is computed by the run and left open.
      EXPECT_EQ(out.rfind("best fitness: ", 0), 0u) << out;
    };
    bad_input::check(kVoxelbreed, row);
  }
}

// No output is written over an input or over another output.
TEST(ProgramsCommandLine, OutputsNeverNameAnInput) {
  // The clash has to be found from the paths, not from the text typed and not from existing files
  // alone: in the second row same.txt does not exist yet. In the truthscore rows some of the named
  // inputs are not there, such as p.txt and init.t, yet the message about the prefix is the one
  // expected, so this check comes before the inputs are read.
  const std::vector<ProgramRow> rows = {
      {kSpherecast,
       with_err({"spherecast -o and -c one file",
                 {"-o", "same.txt", "-c", "same.txt"},
                 {file("same.txt", "mine")},
                 "",
                 1,
                 {},
                 {},
                 {"same.txt"}},
                "spherecast: -o 'same.txt' and -c 'same.txt' name the same file; the projections "
                "and the configuration need one each\n")},
      {kSpherecast,
       with_err({"spherecast -o and -c one file by two paths",
                 {"-o", "same.txt", "-c", "./d/../same.txt"},
                 {bad_input::directory("d")},
                 "",
                 1,
                 {},
                 {"same.txt"}},
                "spherecast: -o 'same.txt' and -c './d/../same.txt' name the same file; the "
                "projections and the configuration need one each\n")},
      {kTruthscore,
       with_err({"truthscore --png over an input",
                 {"3d", "X_slices.png", "r.txt", "p.txt", "--png", "X"},
                 {file("X_slices.png", "1\n1 1 1 1\n"), file("r.txt", "0\n")},
                 "",
                 1,
                 {},
                 {"X_proj_z.png"},
                 {"X_slices.png"}},
                "truthscore: --png 'X' would write over the input 'X_slices.png'; choose another "
                "prefix\n")},
      {kTruthscore,
       with_err({"truthscore --png over a 2D input by another path",
                 {"2d", "t.txt", "sub/../X_truth.png", "init.t", "--png", "./X"},
                 {bad_input::directory("sub"), file("X_truth.png", "x")},
                 "",
                 1,
                 {},
                 {},
                 {"X_truth.png"}},
                "truthscore: --png './X' would write over the input 'sub/../X_truth.png'; choose "
                "another prefix\n")},
  };
  for (const ProgramRow& r : rows) bad_input::check(r.exe, r.row);

  // Through a link to the configuration.
  test_support::TempFolder dir;
  // The link is made before its target exists. Writing the projections through it would create
  // conf.txt, the very file that -c names.
  std::filesystem::create_symlink("conf.txt", dir / "link.txt");
  const test_support::RunResult r =
      test_support::run(kSpherecast, {"-o", "link.txt", "-c", "conf.txt"}, dir.path());
  EXPECT_EQ(r.status, 1);
  // The link is still listed although it leads nowhere, and conf.txt must not have been created.
  EXPECT_EQ(test_support::names_in(dir.path()), std::vector<std::string>{"link.txt"});
}

// -h and --help print the whole help, exit 0 and write nothing, also over
// a case that stands in the directory; every option the program takes is in
// it, grouped, with one example.
TEST(ProgramsCommandLine, WholeHelp) {
  // The strings in `options` must match the help to the letter, including the name of the value,
  // as in "--cap N". For sinoforge the list also holds the names of its control files.
  struct Case {
    const std::string& exe;
    std::vector<std::string> options;  // every one must be named
  };
  const std::vector<Case> cases = {
      {kVoxelbreed,
       {"-i FILE",
        "-t, --tuned",
        "-c, --cap N",
        "-k, --islands N",
        "-1 P",
        "-2 P",
        "-3 P",
        "-4 P",
        "-p N",
        "-o FILE",
        "-l, --log FILE",
        "-m N",
        "-e N",
        "-b, --budget N",
        "-s, --seed SEED",
        "-j, --threads N",
        "--checkpoint FILE",
        "--checkpoint-every S",
        "--resume FILE",
        "-?",
        "-h, --help"}},
      {kSpherecast,
       {"-p N", "-a, --axes N", "-o FILE", "-c FILE", "-s, --seed SEED", "-?", "-h, --help"}},
      {kSinoforge,
       {"-r", "-c NUM", "-m NUM", "-w DIR", "-q", "-s, --seed SEED", "-d", "-?", "-h, --help",
        "toReconstruct_filter_o.t", "init.t", "conf.txt", "penalty.t", "parameters.t",
        "--checkpoint FILE", "--checkpoint-every S", "--resume FILE"}},
      {kTruthscore,
       {"--penalty FILE", "--parameters FILE", "--csv", "--png PREFIX", "-?", "-h, --help"}},
  };
  for (const Case& c : cases) {
    // The third form puts the request for help behind another option with its value, so that a
    // program which looks at its first argument alone would fail.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-h"}, std::vector<std::string>{"--help"},
          std::vector<std::string>{"-s", "3", "--help"}}) {
      test_support::TempFolder dir;
      // The text is no projections file, so a program that read it before printing the help would
      // have something to complain about. The two names are also spherecast's default outputs,
      // which shows that help does not start the generator.
      test_support::write_file(dir / "projections.txt", "mine");
      test_support::write_file(dir / "Rudavi_conf.txt", "mine too");
      const test_support::RunResult r = test_support::run(c.exe, args, dir.path());
      const std::string where = c.exe + " " + args.back();
      EXPECT_EQ(r.status, 0) << where;
      EXPECT_EQ(r.err, "") << where;
      EXPECT_EQ(r.out.rfind("usage: ", 0), 0u) << where << "\n" << r.out;
      // The line end in front of the name makes it count only at the start of a line, as a
      // heading, and not inside a sentence.
      for (const char* group : {"Data", "Output", "Run control", "Example"}) {
        EXPECT_NE(r.out.find(std::string("\n") + group), std::string::npos) << where << group;
      }
      for (const std::string& option : c.options) {
        // Two blanks in front ask for an indented entry, so a mention of the option inside running
        // text after a single blank does not satisfy the check.
        EXPECT_NE(r.out.find("  " + option), std::string::npos) << where << ": " << option;
      }
      // The listing is sorted by character code, which puts the capital R before the small p.
      EXPECT_EQ(test_support::names_in(dir.path()),
                (std::vector<std::string>{"Rudavi_conf.txt", "projections.txt"}))
          << where;
      EXPECT_EQ(test_support::read_file(dir / "projections.txt"), "mine") << where;
    }
  }
  // The strong path in front: the tuned search is the first search method.
  const test_support::TempFolder help_dir;
  const test_support::RunResult r = test_support::run(kVoxelbreed, {"--help"}, help_dir.path());
  const std::size_t methods = r.out.find("Search methods:\n");
  ASSERT_NE(methods, std::string::npos);
  // "Search methods:\n" has 16 characters and "  -t, --tuned" has 13, so this compares the
  // beginning of the line right under the heading. Changing either text means changing its number.
  EXPECT_EQ(r.out.compare(methods + 16, 13, "  -t, --tuned"), 0) << r.out.substr(methods);
}

// --time ends a run at a wall-clock limit as an interrupt does: the result
// is written and the status is 0; standard error says when it stopped.
TEST(ProgramsCommandLine, TimeLimit) {
  // The line with a whole number between `before` and `after`.
  const auto line_with_count = [](const std::string& text, const std::string& before,
                                  const std::string& after) {
    // The length must exceed that of both ends together. This leaves at least one character for
    // the count, keeps the two ends from overlapping in a short text, and keeps the subtraction of
    // sizes below from wrapping around.
    if (text.size() <= before.size() + after.size() || text.rfind(before, 0) != 0 ||
        !text.ends_with(after)) {
      return false;
    }
    const std::string count =
        text.substr(before.size(), text.size() - before.size() - after.size());
    // With the ends "after iteration " and "; result", the middle of "after iteration 42; result"
    // is 42, which passes; a sign, a blank or a second line in the middle fails.
    return count.find_first_not_of("0123456789") == std::string::npos;
  };
  {
    test_support::TempFolder dir;
    make_case(dir, "30");
    // Two thousand million iterations cannot be done in 0.3 s, so the time limit is what ends the
    // run. The two probabilities are above 0, which avoids the warning about settings that change
    // nothing.
    const test_support::RunResult r = test_support::run(
        kVoxelbreed, {"-s", "1", "-1", "0.5", "-2", "0.2", "-m", "2000000000", "--time", "0.3"},
        dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    // The summary is taken off first, as its contents vary; what remains must be this single line.
    // The number of iterations depends on the machine and is checked for its digits only.
    EXPECT_TRUE(
        line_with_count(test_support::without_summary(r.err),
                        "voxelbreed: the time limit of 0.3 s ended the run after iteration ",
                        "; result_conf.txt holds the best member\n"))
        << r.err;
    EXPECT_TRUE(test_support::summary_of(r.err).written) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir / "result_conf.txt"));
  }
  {
    test_support::TempFolder dir;
    for (const bad_input::Entry& e :
         pipe_case("1 4 10", "", "2000000000 0 0.25 0.3 0.3 0.3 0.0025 0.2 7")) {
      // The entries are laid out by hand because this run does not go through bad_input::check:
      // its message holds a number that cannot be stated beforehand. The directory out comes first
      // in the list that pipe_case returns.
      if (e.directory) {
        std::filesystem::create_directories(dir / e.name);
      } else {
        test_support::write_file(dir / e.name, e.text);
      }
    }
    // Here the limit is joined with =, while the voxelbreed run above gives it as a separate word.
    const test_support::RunResult r = test_support::run(kSinoforge, {"--time=0.3"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(line_with_count(test_support::without_summary(r.err),
                                "sinoforge: the time limit ended the run after generation ",
                                "; the best configuration is printed above and drawn in "
                                "out/result.pgm\n"))
        << r.err;
    EXPECT_NE(r.out.find("best value: "), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir / "out/result.txt"));
  }
  // Values that are no limit are refused before anything runs.
  const std::vector<ProgramRow> rows = {
      {kVoxelbreed,
       with_err({"voxelbreed --time 0", {"--time", "0"}, {}, "", 1, {}, {"result_conf.txt"}},
                "voxelbreed: --time '0' is no number of seconds above 0 (at most 1e8)\n")},
      {kVoxelbreed,
       with_err({"voxelbreed --time abc", {"--time=abc"}, {}, "", 1, {}, {"result_conf.txt"}},
                "voxelbreed: --time 'abc' is no number of seconds above 0 (at most 1e8)\n")},
      {kVoxelbreed,
       with_err({"voxelbreed --time 1e9", {"--time", "1e9"}, {}, "", 1, {}, {"result_conf.txt"}},
                "voxelbreed: --time '1e9' is no number of seconds above 0 (at most 1e8)\n")},
      {kSinoforge,
       with_err({"sinoforge --time -1",
                 {"--time", "-1"},
                 {bad_input::directory("out")},
                 "",
                 1,
                 {},
                 {"out/circles_g.t"}},
                "sinoforge: --time '-1' is no number of seconds above 0 (at most 1e8)\n")},
      {kSinoforge,
       with_err({"sinoforge --checkpoint-every 0",
                 {"--checkpoint", "run.ckpt", "--checkpoint-every", "0"},
                 {bad_input::directory("out")},
                 "",
                 1,
                 {},
                 {"out/circles_g.t", "run.ckpt"}},
                "sinoforge: --checkpoint-every '0': a number of seconds above 0 is wanted\n")},
      {kSinoforge,
       with_err({"sinoforge --checkpoint-iterations x",
                 {"--checkpoint-iterations", "x"},
                 {bad_input::directory("out")},
                 "",
                 1,
                 {},
                 {"out/circles_g.t"}},
                "sinoforge: --checkpoint-iterations 'x': a whole number above 0 is wanted\n")},
      {kSinoforge,
       with_err(
           {"sinoforge --time with a generator option",
            {"--time", "5", "-r"},
            {bad_input::directory("out")},
            "",
            1,
            {},
            {"out/circles_g.t"}},
           "sinoforge: '-r': the reconstruction takes only --time SECONDS, --progress, --tiff, "
           "--checkpoint FILE, --checkpoint-every SECONDS and --resume FILE\n")},
  };
  // The sinoforge rows supply no control files, so a refusal that came after reading them would
  // show another message. 1e9 is a proper number and is refused for exceeding 1e8; the last row is
  // refused because -r belongs to the generator and not to the reconstruction.
  for (const ProgramRow& r : rows) bad_input::check(r.exe, r.row);
}

// voxelbreed says when its settings can change nothing, or hold a
// probability no draw can follow; the run goes on as given.
TEST(ProgramsCommandLine, IdleAndImpossibleSettingsAreWarnedAbout) {
  const std::string idle =
      "voxelbreed: every probability is 0 (-1 ... -4), so the run changes nothing; give -t for "
      "the tuned search or probabilities with -1 ... -4\n";
  // A small, short run with a fixed seed and no probability set, so by itself it is the idle case.
  // What a case adds decides which warning is due.
  const std::vector<std::string> quick = {"-s", "2", "-p", "4", "-m", "2"};
  // Puts the common options in front of those of the case: with({"-t"}) gives -s 2 -p 4 -m 2 -t.
  // `more` is taken by value because it is extended and returned.
  const auto with = [&quick](std::vector<std::string> more) {
    more.insert(more.begin(), quick.begin(), quick.end());
    return more;
  };
  // Probabilities given as 0 count like those left out, so the second case expects the same
  // warning as the first. A value outside 0 to 1 brings its own message in place of the idle one,
  // with -t as well. The 1 given to -4 is the upper bound and is accepted without a word.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {with({}), idle},
      {with({"-1", "0", "-2", "0"}), idle},
      {with({"-t"}), ""},
      {with({"-3", "0.2"}), ""},
      {with({"-1", "1.5"}), "voxelbreed: -1 1.5 is no probability (0 to 1)\n"},
      {with({"-2", "-0.5", "-4", "1"}), "voxelbreed: -2 -0.5 is no probability (0 to 1)\n"},
      {with({"-t", "-3", "2"}), "voxelbreed: -3 2 is no probability (0 to 1)\n"},
  };
  for (const auto& [args, err] : cases) {
    test_support::TempFolder dir;
    test_support::write_file(dir / "projections.txt", empty_projections());
    const test_support::RunResult r = test_support::run(kVoxelbreed, args, dir.path());
    std::string where;
    for (const std::string& a : args) where += a + " ";
    EXPECT_EQ(r.status, 0) << where << r.err;
    const std::string got = test_support::without_summary(r.err);
    // Decides how strictly standard error is compared, since a tuned run adds notes of its own
    // after the warnings.
    const bool tuned = std::find(args.begin(), args.end(), "-t") != args.end();
    if (!tuned) {
      EXPECT_EQ(got, err) << where;
    } else {
      // The warnings come first; the tuned search's end notes follow the
      // summary, and z-only data always get the one about depth.
      EXPECT_EQ(got.substr(0, err.size()), err) << where;
      // The search starts behind the expected warning, so the note about depth has to follow it.
      // The projections written here have no three-axis trailer, so they count as z-only data.
      EXPECT_NE(got.find("voxelbreed: z-only data leave depth undetermined", err.size()),
                std::string::npos)
          << where << got;
    }
    EXPECT_EQ(r.out.rfind("best fitness: ", 0), 0u) << where;
  }
}

}  // namespace
