// The truthscore command: its command line, and whole runs in this process
// on small files with known scores.

#include "judge/truthscore_command.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "judge/pictures.h"
#include "sphere3d/plain_evaluator.h"
#include "test_support/files.h"
#include "test_support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Puts a program name at argv[0], because scanTruthscoreArgs starts reading at argv[1]. An empty
// list therefore becomes argc 1, the command line with no side at all.
TruthscoreScan scan(std::vector<const char*> args) {
  args.insert(args.begin(), "truthscore");
  return scanTruthscoreArgs(static_cast<int>(args.size()), args.data());
}

TEST(TruthscoreArgs, GoodCommandLines) {
  TruthscoreScan s = scan({"3d", "t.txt", "r.txt", "p.txt"});
  EXPECT_EQ(s.error, "");
  EXPECT_EQ(s.args.side, JudgeSide::k3d);
  EXPECT_EQ(s.args.files, (std::vector<std::string>{"t.txt", "r.txt", "p.txt"}));
  EXPECT_FALSE(s.args.csv);
  EXPECT_EQ(s.args.pngPrefix, "");

  // Options stand before, between and after the names here. The four names must still come out in
  // the order given, since their position alone tells TRUTH, RESULT, INIT and MEASURED apart.
  s = scan({"2d", "--csv", "o.txt", "--png", "pics/a", "r.txt", "init.t", "m.t", "--penalty", "p.t",
            "--parameters", "q.t"});
  EXPECT_EQ(s.error, "");
  EXPECT_EQ(s.args.side, JudgeSide::k2d);
  EXPECT_EQ(s.args.files, (std::vector<std::string>{"o.txt", "r.txt", "init.t", "m.t"}));
  EXPECT_TRUE(s.args.csv);
  EXPECT_EQ(s.args.pngPrefix, "pics/a");
  EXPECT_EQ(s.args.penalty, "p.t");
  EXPECT_EQ(s.args.parameters, "q.t");

  EXPECT_TRUE(scan({"-?"}).args.help);
  for (const char* help : {"-h", "--help"}) EXPECT_TRUE(scan({help}).args.fullHelp) << help;
  // Three names are enough in 2d because MEASURED is optional; the case above gives all four.
  EXPECT_EQ(scan({"2d", "a", "b", "c"}).error, "");
  EXPECT_EQ(scan({"3d", "a", "b", "-"}).args.files.back(), "-");  // a lone dash is a name
}

TEST(TruthscoreArgs, BadCommandLines) {
  struct Case {
    std::vector<const char*> args;
    const char* error;
  };
  // The file counts are tried on both sides of what is allowed: two and four for 3d, two and five
  // for 2d. An option with no value after it and one with an empty value give different messages,
  // and --png alone does not satisfy --npy or --tiff.
  const Case cases[] = {
      {{}, "no side given (3d or 2d)"},
      {{"4d", "a", "b", "c"}, "unknown side '4d' (3d or 2d)"},
      {{"3d", "a", "b"}, "3d takes three files: TRUTH RESULT PROJECTIONS"},
      {{"3d", "a", "b", "c", "d"}, "3d takes three files: TRUTH RESULT PROJECTIONS"},
      {{"2d", "a", "b"}, "2d takes three or four files: TRUTH RESULT INIT [MEASURED]"},
      {{"2d", "a", "b", "c", "d", "e"},
       "2d takes three or four files: TRUTH RESULT INIT [MEASURED]"},
      {{"3d", "a", "b", "c", "--png"}, "option --png needs a value"},
      {{"3d", "a", "b", "c", "--csv=1"}, "option --csv takes no value"},
      {{"3d", "a", "b", "c", "--pgn", "x"},
       "unknown option '--pgn'; the long options are --csv --png --penalty --parameters --volumes "
       "--projections --npy --tiff --help"},
      {{"3d", "a", "b", "c", "--projections", ""}, "option --projections needs a non-empty prefix"},
      {{"3d", "a", "b", "c", "--npy"},
       "option --npy picks the format of --volumes and --projections; give one of them"},
      {{"2d", "a", "b", "c", "--tiff", "--png", "p"},
       "option --tiff picks the format of --volumes and --projections; give one of them"},
      {{"3d", "a", "b", "c", "--png", ""}, "option --png needs a non-empty prefix"},
      {{"3d", "a", "b", "c", "--penalty", "p"}, "option --penalty is for 2d only"},
      {{"2d", "a", "b", "c", "--parameters"}, "option --parameters needs a value"},
      {{"3d", "a", "b", "c", "-x"}, "unknown option '-x'"},
  };
  for (const Case& c : cases) EXPECT_EQ(scan(c.args).error, c.error) << c.error;
}

// Runs the command in this process; standard output and error are caught in
// temporary files.
struct Outcome {
  int status;
  std::string out, err;
};

// Reads back what the command wrote. The rewind is needed because the position stands at the end
// after writing, and because C asks for a repositioning between writing and reading one stream.
// The byte is held in an int so that EOF stays distinct from every character. Closing deletes the
// temporary file, so a stream can be drained once.
std::string drain(std::FILE* f) {
  std::rewind(f);
  std::string s;
  for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
  std::fclose(f);
  return s;
}

// Takes the arguments as strings so that paths built on the fly stay alive during the call. The
// program name must go in before the pointers are collected: inserting moves the strings, and
// pointers taken earlier would dangle. The status is fetched first, and the streams are drained
// after the command has returned.
Outcome run(std::vector<std::string> args) {
  args.insert(args.begin(), "truthscore");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  const int status = runTruthscore(static_cast<int>(argv.size()), argv.data(), out, err);
  return {status, drain(out), drain(err)};
}

// googletest builds a new fixture for each test, so each one works in its own temporary folder and
// the fixed file names cannot collide.
class Truthscore : public ::testing::Test {
 protected:
  void write(const std::string& name, const std::string& text) {
    test_support::write_file(dir / name, text);
  }
  std::string path(const std::string& name) const { return (dir / name).string(); }

  // The truth (10, 10, 10, 3) in a cube of 21 and its projections; the
  // result one voxel further in x (scores3d_test derives the numbers).
  // "proj.txt": the z-only projections of `truth` in a cube of 21.
  void writeProjections(const Conf& truth) {
    // Three planes of 21 * 21 counts, 1323 numbers in all. The file holds the cube's side first
    // and then the planes one after another.
    std::vector<Proj> p(3 * 21 * 21);
    PlainFlatCube(21).makeProjs(truth, p.data());
    std::ostringstream text;
    text << "21\n";
    for (Proj v : p) text << v << ' ';
    write("proj.txt", text.str());
  }
  // The projections come from the truth and not from the result, so the truth scores fitness 0 and
  // the whole misfit belongs to the shift.
  void writeShiftCase() {
    Conf truth;
    truth.nrObjects = 1;
    truth.data = {{10, 10, 10, 3}};
    writeProjections(truth);
    write("truth.txt", "1\n10 10 10 3\n");
    write("result.txt", "1\n11 10 10 3\n");
  }
  // Must stay declared before `dir`: members are initialised in declaration order, and `dir` is
  // taken from the folder.
  test_support::TempFolder folder{"judge-command"};
  fs::path dir = folder.path();
};

// The spheres have 120 voxels each and share 93. Misclassified is 120 + 120 - 2 * 93 = 54, rnmp 54
// / 120, Dice 186 / 240 and Jaccard 93 / 147. The fitness counts the same 54 in each of the three
// planes, 162. Keys and values must stay in the same order, since asPairs joins them by position.
constexpr char kShiftKeys[] =
    "mode,n,fitness_truth,fitness_result,voxels_truth,voxels_result,misclassified,rnmp,dice,"
    "jaccard,dice_mirror,dice_best,dice_footprint,count_truth,count_truth_visible,count_result,"
    "count_result_pruned,matched,centre_error_x,centre_error_y,centre_error_z,radius_error,"
    "matched_mirror,truth_reproduces\n";
// The footprints are the 27 columns of the disc of radius 3 (less the two
// the box leaves out), in rows along x of 6, 5, 5, 5, 5 and 1; shifted by
// one in x each row keeps one less: 21 shared, Dice 42 / 54. The mirror in
// z of a sphere at the cube's middle height is itself.
constexpr char kShiftValues[] =
    "z,21,0,162,120,120,54,0.450000,0.775000,0.632653,0.775000,0.775000,0.777778,1,1,1,1,1,"
    "1.000000,0.000000,0.000000,0.000000,1,1\n";

// Builds the expected key=value line from the CSV texts, so both output forms are checked against
// one set of numbers: "mode,n" with "z,21" gives "mode=z n=21". Splitting at commas leaves the
// line end on the last key and value, so it is cut from both and added once at the end. The walk
// stops at the shorter list.
std::string asPairs(const std::string& keys, const std::string& values) {
  std::istringstream k(keys), v(values);
  std::string line, key, value;
  while (std::getline(k, key, ',') && std::getline(v, value, ',')) {
    if (!key.empty() && key.back() == '\n') key.pop_back();
    if (!value.empty() && value.back() == '\n') value.pop_back();
    line += (line.empty() ? "" : " ") + key + "=" + value;
  }
  return line + "\n";
}

TEST_F(Truthscore, ThreeDLineAndCsv) {
  writeShiftCase();
  Outcome r = run({"3d", path("truth.txt"), path("result.txt"), path("proj.txt")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, asPairs(kShiftKeys, kShiftValues));

  // With --csv the same scores come as header plus row, and the comparison covers all of the
  // output, so an extra line would fail.
  r = run({"3d", "--csv", path("truth.txt"), path("result.txt"), path("proj.txt")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string(kShiftKeys) + kShiftValues);
}

// z-only projections cannot tell a truth from its mirror in z: a result at
// the mirrored height matches only the mirror. A truth from another case
// does not reproduce the projections.
TEST_F(Truthscore, ZMirrorMatchAndTruthReproduces) {
  Conf truth;
  truth.nrObjects = 1;
  // In a cube of 21 the mirror of height 4 is 21 - 1 - 4 = 16, which is where the result is put.
  // The heights are far apart, so the direct match must fail.
  truth.data = {{10, 10, 4, 3}};
  writeProjections(truth);
  write("truth.txt", "1\n10 10 4 3\n");
  write("result.txt", "1\n10 10 16 3\n");
  // Looks for a whole pair: the spaces around it keep "n=2" from being found in "n=21". The space
  // put in front serves the first pair, and the second test serves the last one, which is followed
  // by a line end.
  const auto has = [](const std::string& out, const std::string& pair) {
    return (" " + out).find(" " + pair + " ") != std::string::npos ||
           out.ends_with(" " + pair + "\n");
  };
  Outcome r = run({"3d", path("truth.txt"), path("result.txt"), path("proj.txt")});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(has(r.out, "matched=0")) << r.out;
  EXPECT_TRUE(has(r.out, "matched_mirror=1")) << r.out;
  EXPECT_TRUE(has(r.out, "truth_reproduces=1")) << r.out;

  // The mirror reproduces z-only projections too; a shifted sphere does not.
  write("shifted.txt", "1\n13 10 4 3\n");
  // The shifted sphere stands in as TRUTH and the real one as RESULT. A truth that does not fit
  // the projections is still scored with status 0; only the key and a message on standard error
  // tell of it.
  r = run({"3d", path("shifted.txt"), path("truth.txt"), path("proj.txt")});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(has(r.out, "truth_reproduces=0")) << r.out;
  EXPECT_NE(r.err.find("does not reproduce the projections"), std::string::npos) << r.err;
}

TEST_F(Truthscore, TwoDLineKeysInOrder) {
  write("init.t", "PROJ_NUM = 2\nPROJ_ANGLE = 0\nPROJ_ANGLE = 90\nPIC_SIZE = 20\n");
  // Wall, bore and one inclusion share a centre. The result moves the inclusion alone by one in x,
  // so just one of the error columns may differ from zero.
  write("truth.t", "3\n10 10 8\n10 10 6\n10 10 2\n");
  write("result.t", "3\n10 10 8\n10 10 6\n11 10 2\n");
  std::string measured;
  for (int i = 0; i < 40; ++i) measured += "0\n";
  write("toReconstruct_filter_o.t", measured);
  const Outcome r = run({"2d", "--csv", path("truth.t"), path("result.t"), path("init.t")});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::string header, row, extra;
  std::getline(lines, header);
  std::getline(lines, row);
  // A third line must not exist: the output is the header and one row.
  EXPECT_FALSE(std::getline(lines, extra));
  EXPECT_EQ(header,
            "n,fitness_truth,fitness_truth_exact,fitness_result,fitness_result_exact,pixels_truth,"
            "pixels_result,misclassified,rnmp,dice,jaccard,count_truth,count_result,matched,"
            "centre_error_x,centre_error_y,radius_error,wall_centre_error,wall_radius_error,"
            "bore_centre_error,bore_radius_error");
  // Values from n on: the picture size, and the run's scores start with
  // plain numbers.
  EXPECT_EQ(row.substr(0, 3), "20,");
  // The text covers the row from count_truth on: one inclusion in each list, one match, an x error
  // of 1, then six zeros for the y and radius errors and for wall and bore.
  EXPECT_NE(row.find(",1,1,1,1.000000,0.000000,0.000000,0.000000,0.000000,0.000000,0.000000"),
            std::string::npos)
      << row;
}

TEST_F(Truthscore, FailuresGoToStandardErrorWithStatusOne) {
  writeShiftCase();
  Outcome r = run({"3d", path("truth.txt"), path("missing.txt"), path("proj.txt")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "truthscore: cannot read '" + path("missing.txt") + "': No such file or directory\n");

  r = run({"3d", path("truth.txt")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // A bad command line gets the scanner's message plus a pointer to --help; the unreadable file
  // above gets the system's reason instead.
  EXPECT_EQ(r.err,
            "truthscore: 3d takes three files: TRUTH RESULT PROJECTIONS (truthscore --help shows "
            "the usage)\n");

  // The folder "nowhere" does not exist, so the first picture cannot be written. Standard output
  // must then stay empty although the input files are good.
  r = run(
      {"3d", path("truth.txt"), path("result.txt"), path("proj.txt"), "--png", path("nowhere/x")});
  if (picturesSupported()) {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // rfind from position 0 compared with 0 tests for a prefix, which leaves the end of the
    // message open.
    EXPECT_EQ(r.err.rfind("truthscore: cannot write '" + path("nowhere/x_proj_z"), 0), 0u) << r.err;
  } else {  // nothing to write: the scores stand, with a note
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, asPairs(kShiftKeys, kShiftValues));
    EXPECT_EQ(r.err.rfind("truthscore: cannot draw the pictures '" + path("nowhere/x"), 0), 0u)
        << r.err;
  }

  // Help that was asked for is a success: it goes to standard output with status 0, unlike the
  // usage hint after a mistake.
  r = run({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kTruthscoreHelp);
  EXPECT_EQ(r.err, "");
  r = run({"-?"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kTruthscoreUsage);
  EXPECT_EQ(r.err, "");
}

TEST_F(Truthscore, PicturesBesideTheScores) {
  writeShiftCase();
  const Outcome r =
      run({"3d", path("truth.txt"), path("result.txt"), path("proj.txt"), "--png", path("pic")});
  ASSERT_EQ(r.status, 0) << r.err;
  // Asking for pictures must not change the scores line.
  EXPECT_EQ(r.out, asPairs(kShiftKeys, kShiftValues));
  for (const char* name :
       {"pic_proj_z.png", "pic_proj_y.png", "pic_proj_x.png", "pic_slices.png", "pic_view.png"})
    EXPECT_EQ(fs::exists(path(name)), picturesSupported()) << name;
}

}  // namespace
