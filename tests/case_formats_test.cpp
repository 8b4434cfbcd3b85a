// Noisy cases, a user's own phantoms and the array formats, with the built
// programs: spherecast makes the case, truthscore judges it and writes its
// volumes, voxelbreed reads the array files.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arrays/array_files.h"
#include "arrays/tiff_file.h"
#include "test_support/program_runner.h"
#include "tests/bad_input_table.h"

namespace {

// The three macros carry the paths of the built programs and have to come from the build.
const std::string kSpherecast = SPHERECAST_EXE;
const std::string kVoxelbreed = VOXELBREED_EXE;
const std::string kTruthscore = TRUTHSCORE_EXE;

using test_support::read_file;

// The values of a projections text file (after its size), as numbers.
std::vector<long> values(const std::string& text, int n) {
  // Skips the size line, then reads 3 n^2 numbers: for n = 20 that is 1200, the three blocks of
  // 400 one after the other. A text with fewer numbers makes stol or substr throw, which fails the
  // test.
  std::vector<long> v;
  std::size_t at = text.find('\n') + 1;
  for (int i = 0; i < 3 * n * n; ++i) {
    std::size_t used = 0;
    // stol skips leading white space, line breaks included, and counts it in `used`: on " 12 7" it
    // gives 12 and moves `at` by 3. The layout of the lines therefore does not matter.
    v.push_back(std::stol(text.substr(at), &used));
    at += used;
  }
  return v;
}

// A failed expectation here does not stop the calling test; the output of the program goes into
// the message, since the steps after it will often fail as a consequence.
void expectRan(const test_support::RunResult& r, const std::string& what) {
  EXPECT_EQ(r.status, 0) << what << "\n" << r.out << r.err;
}

// With a seed the noisy case is the same file, byte for byte, on every run;
// the truth and the noise-free projections are those the seed gives without
// noise; --noise-seed with the recorded seed repeats the noise, another one
// changes only the noisy file.
TEST(NoisyCase, SameSeedSameFilesAndTheTruthUnchanged) {
  // Eight cases: two projection modes by four noise models, the last model with a second parameter
  // after the strength.
  for (const char* axes : {"1", "3"}) {
    for (const char* model : {"gaussian:1", "gaussian:3", "poisson:1e4", "poisson:100:0.1"}) {
      const std::string what = std::string("-a ") + axes + " --noise " + model;
      // A folder for each run, because the runs write the same default file names and are compared
      // afterwards.
      test_support::TempFolder plain, first, second;
      expectRan(test_support::run(kSpherecast, {"-s", "9", "-p", "20", "-a", axes}, plain.path()),
                what);
      // The same command as the plain one with --noise added, so any difference in the truth comes
      // from the noise option alone. No --noise-seed is given: the noise seed has to follow from
      // -s 9.
      const std::vector<std::string> args = {"-s", "9", "-p", "20", "-a", axes, "--noise", model};
      expectRan(test_support::run(kSpherecast, args, first.path()), what);
      expectRan(test_support::run(kSpherecast, args, second.path()), what);
      // The complete content of the folder, in byte order: capital R before p, and '.' before '_'.
      // names_in has to return them in this order.
      const std::vector<std::string> names = {"Rudavi_conf.txt", "projections.txt",
                                              "projections_noise.txt", "projections_noisefree.txt"};
      // Comparing the whole list catches an extra file as well as a missing one. It is fatal
      // because the reads below need these files.
      ASSERT_EQ(test_support::names_in(first.path()), names) << what;
      for (const std::string& name : names)
        EXPECT_EQ(read_file(first / name), read_file(second / name)) << what << " " << name;
      // The noise must not use up or shift the random draws that make the spheres.
      EXPECT_EQ(read_file(first / "Rudavi_conf.txt"), read_file(plain / "Rudavi_conf.txt")) << what;
      EXPECT_EQ(read_file(first / "projections_noisefree.txt"),
                read_file(plain / "projections.txt"))
          << what;
      // The noisy values take the usual name projections.txt, so a reader of the case gets them by
      // default; the exact ones move to projections_noisefree.txt.
      const std::string noisy = read_file(first / "projections.txt");
      // Written as EXPECT_TRUE because EXPECT_NE would print both whole files when it fails.
      EXPECT_TRUE(noisy != read_file(plain / "projections.txt")) << what << ": no value changed";
      // The 20 repeats the side given with -p; the two have to change together.
      const std::vector<long> v = values(noisy, 20);
      // The noise may push a small count below zero, so the written values have to be cut off at
      // 0.
      for (const long x : v) EXPECT_GE(x, 0) << what;
      // With -a 1 the three blocks hold the same projection. The noise therefore has to be drawn
      // once for a column and repeated: value 7 must equal values 407 and 807. With -a 3 the
      // blocks are different views, and nothing of the kind holds.
      if (std::string(axes) == "1") {
        for (int i = 0; i < 400; ++i)
          EXPECT_TRUE(v[i] == v[400 + i] && v[i] == v[800 + i]) << what << " column " << i;
      }

      const std::string meta = read_file(first / "projections_noise.txt");
      // rfind with position 0 tests for a prefix: "poisson:100:0.1" does not begin with
      // "gaussian", so the line "model = poisson" is looked for, without the parameters.
      EXPECT_NE(meta.find(std::string("model = ") +
                          (std::string(model).rfind("gaussian", 0) == 0 ? "gaussian" : "poisson")),
                std::string::npos)
          << meta;
      // The metadata ties itself to its two files by name, in this order; the judge relies on
      // these names when it scores a noisy case.
      EXPECT_NE(meta.find("noisy = projections.txt\nnoisefree = projections_noisefree.txt\n"),
                std::string::npos)
          << meta;
      const std::size_t at = meta.find("noise_seed = ");
      ASSERT_NE(at, std::string::npos) << meta;
      // 13 is the length of "noise_seed = ", so this takes the digits up to the end of that line.
      // The seed is kept as text and handed back unchanged.
      const std::string recorded = meta.substr(at + 13, meta.find('\n', at) - at - 13);

      test_support::TempFolder again, other;
      // Keeps -s 9 and the noise model, so that only the source of the noise seed changes.
      std::vector<std::string> repeat = args;
      repeat.insert(repeat.end(), {"--noise-seed", recorded});
      expectRan(test_support::run(kSpherecast, repeat, again.path()), what);
      // All four files are compared, the metadata too: a seed given by hand has to be recorded
      // just as a derived one is.
      for (const std::string& name : names)
        EXPECT_EQ(read_file(again / name), read_file(first / name)) << what << " " << name;
      // The seed was inserted last, so back() replaces it and leaves the rest of the command
      // alone.
      repeat.back() = "12345";
      expectRan(test_support::run(kSpherecast, repeat, other.path()), what);
      EXPECT_TRUE(read_file(other / "projections.txt") != noisy)
          << what << ": the seed changed nothing";
      // Another noise seed must leave the noise-free projections as they were, since they depend
      // on -s only.
      EXPECT_EQ(read_file(other / "projections_noisefree.txt"),
                read_file(plain / "projections.txt"))
          << what;
    }
  }
}

// --spheres on spherecast's own truth gives its projections byte for byte;
// --volume on the truth's voxelisation (truthscore --volumes, as .npy and
// as TIFF) gives them too; both in either mode, and with --npy the
// projections are the same values.
TEST(OwnPhantom, SpheresAndVolumeOfTheTruthGiveItsProjections) {
  // Two modes by two seeds, each in a folder of its own.
  for (const char* axes : {"1", "3"}) {
    for (const char* seed : {"3", "4"}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed);
      const std::string what = std::string("-a ") + axes + " -s " + seed;
      test_support::TempFolder dir;
      expectRan(test_support::run(kSpherecast, {"-s", seed, "-p", "31", "-a", axes}, dir.path()),
                what);
      // The projections made from the seed are the reference for all the other ways of giving the
      // same phantom.
      const std::string truth = read_file(dir / "projections.txt");
      // The outputs need names of their own: by default the configuration would go to
      // Rudavi_conf.txt, the list being read, and spherecast refuses that.
      expectRan(test_support::run(kSpherecast,
                                  {"--spheres", "Rudavi_conf.txt", "-p", "31", "-a", axes, "-o",
                                   "s.txt", "-c", "s_conf.txt"},
                                  dir.path()),
                what);
      EXPECT_EQ(read_file(dir / "s.txt"), truth) << what;
      // The list survives being read and written again without a changed byte.
      EXPECT_EQ(read_file(dir / "s_conf.txt"), read_file(dir / "Rudavi_conf.txt")) << what;

      // The truth is passed as the result too, since only its drawing is wanted. The prefix v
      // gives v_truth.npy and, where TIFF is supported, v_truth.tif.
      const test_support::RunResult judged = test_support::run(
          kTruthscore,
          {"3d", "Rudavi_conf.txt", "Rudavi_conf.txt", "projections.txt", "--volumes", "v"},
          dir.path());
      expectRan(judged, what);
      std::vector<std::string> volumes = {"v_truth.npy"};
      // Without TIFF support the judge writes only the .npy file, and the test then covers that
      // format alone.
      if (std::filesystem::exists(dir / "v_truth.tif")) volumes.push_back("v_truth.tif");
      for (const std::string& volume : volumes) {
        const std::string out = "from_" + volume + ".txt";
        // No -p is given, so the side of 31 has to come from the volume itself. Each volume gets
        // its own output name, as from_v_truth.npy.txt.
        expectRan(
            test_support::run(kSpherecast, {"--volume", volume, "-a", axes, "-o", out}, dir.path()),
            what + " " + volume);
        // The projections counted from voxels equal those drawn from spheres, byte for byte, which
        // needs the same drawing rule in both programs and the axes in the same order in the file.
        EXPECT_EQ(read_file(dir / out), truth) << what << " " << volume;
      }

      // The same case as .npy: voxelbreed reads it by content, so a run on
      // it prints what a run on the text file prints.
      expectRan(test_support::run(kSpherecast,
                                  {"-s", seed, "-p", "31", "-a", axes, "--npy", "-o", "a.txt", "-c",
                                   "a_conf.txt"},
                                  dir.path()),
                what);
      // --npy replaces the ending of the -o name: a.txt becomes a.npy. It is fatal because the
      // copy below would throw without the file.
      ASSERT_TRUE(std::filesystem::exists(dir / "a.npy")) << what;
      std::filesystem::copy_file(dir / "a.npy", dir / "a_named_as_text.txt");
      // The seed and -j 1 are fixed for both runs, which leaves the input file as the one thing
      // that may cause a difference.
      const std::vector<std::string> run = {"-s", "1",   "-p", "30",  "-m", "3",
                                            "-1", "0.5", "-2", "0.5", "-j", "1"};
      std::vector<std::string> onText = run, onArray = run;
      onText.insert(onText.end(), {"-i", "projections.txt", "-o", "r1.txt"});
      onArray.insert(onArray.end(), {"-i", "a_named_as_text.txt", "-o", "r2.txt"});
      const test_support::RunResult t = test_support::run(kVoxelbreed, onText, dir.path());
      const test_support::RunResult a = test_support::run(kVoxelbreed, onArray, dir.path());
      EXPECT_EQ(t.status, 0) << t.err;
      // The -i and -o names differ between the runs, so equal output also requires that neither
      // name is printed.
      EXPECT_EQ(a.out, t.out) << what;
      // The results are compared as well, because two runs could print the same text and still end
      // with different spheres.
      EXPECT_EQ(read_file(dir / "r2.txt"), read_file(dir / "r1.txt")) << what;
    }
  }
}

// Bad input is refused with the file named and the reason; nothing is
// written.
TEST(CaseFormats, BadInputIsRefusedAndNothingIsWritten) {
  // A version 1.0 file of that header and data.
  const auto npy = [](const std::string& dict, const std::string& data) {
    // The header here is the dictionary and a line break, without the padding a usual writer adds.
    const std::string header = dict + "\n";
    // The explicit length 8 keeps the zero byte that would otherwise end the literal. The header
    // length follows as two bytes, low byte first; the high one is fixed at 0, so a header must
    // stay below 256 bytes. For shape (2, 2, 2) it is 63.
    return std::string("\x93NUMPY\x01\x00", 8) + static_cast<char>(header.size()) + '\0' + header +
           data;
  };
  // A well-formed cube of 8 bytes, used only in shortened form. Cut to 40 bytes it keeps the 10
  // bytes before the header and 30 of the 63 header bytes, so the declared length runs past the
  // end.
  const std::string goodNpyHeader =
      npy("{'descr': '|u1', 'fortran_order': False, 'shape': (2, 2, 2), }", "abcdefgh");
  // One refused command. `err` is the part of the message that follows "spherecast: ", and it may
  // stop before the end of the line.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    // The same name serves the sphere lists, since the programs go by the option and the content
    // and not by the ending.
    std::string input;  // written as "in.npy" when not empty
    const char* err;
  };
  // Each row breaks one thing. The (2, 3) array has the six bytes its shape asks for, so only the
  // shape is wrong; the bad list announces two spheres and gives the second just two numbers. In
  // the last row neither a nor b exists: the conflict has to be reported before either is opened.
  const Case cases[] = {
      {"SIGMA 0", {"--noise", "gaussian:0"}, "", "--noise 'gaussian:0': SIGMA 0 lies outside"},
      {"I0 below one photon",
       {"--noise", "poisson:0.5"},
       "",
       "--noise 'poisson:0.5': I0 0.5 lies outside"},
      {"MU 0", {"--noise", "poisson:1e4:0"}, "", "--noise 'poisson:1e4:0': MU 0 lies outside"},
      {"unknown model", {"--noise", "salt:3"}, "", "--noise 'salt:3': unknown noise model 'salt'"},
      {"bad noise seed",
       {"--noise", "gaussian:1", "--noise-seed", "1.5"},
       "",
       "--noise-seed '1.5'"},
      {"missing volume",
       {"--volume", "none.npy"},
       "",
       "'none.npy': not a voxel volume: No such file or directory"},
      {"truncated npy header",
       {"--volume", "in.npy"},
       goodNpyHeader.substr(0, 40),
       "'in.npy': not a voxel volume: the header is cut short"},
      {"not a cube",
       {"--volume", "in.npy"},
       npy("{'descr': '|u1', 'fortran_order': False, 'shape': (2, 3), }", "abcdef"),
       "'in.npy': not a voxel volume: shape (2, 3) is not a cube"},
      {"text as a volume",
       {"--volume", "in.npy"},
       "50\n1 2 3",
       "'in.npy': not a voxel volume: neither a .npy nor a TIFF file"},
      {"bad sphere list",
       {"--spheres", "in.npy"},
       "2\n1 2 3 4\n5 6",
       "'in.npy': not a sphere configuration: sphere 2 of 2 does not hold four whole numbers"},
      {"negative radius",
       {"--spheres", "in.npy"},
       "1\n1 2 3 -4\n",
       "'in.npy': not a sphere configuration: sphere 1 has a negative radius"},
      {"both phantoms",
       {"--spheres", "a", "--volume", "b"},
       "",
       "--spheres and --volume both name the truth; give one of them"},
  };
  for (const Case& c : cases) {
    test_support::TempFolder dir;
    // Rows without an input start from an empty folder.
    if (!c.input.empty()) test_support::write_file(dir / "in.npy", c.input);
    // Taken after the input is placed, so that in.npy itself does not count as something written.
    const std::vector<std::string> before = test_support::names_in(dir.path());
    const test_support::RunResult r = test_support::run(kSpherecast, c.args, dir.path());
    EXPECT_EQ(r.status, 1) << c.what;
    // Nothing may reach standard output, where a caller could take it for a result.
    EXPECT_EQ(r.out, "") << c.what;
    // A search and not an equality, because the rows leave out the tail of some messages, such as
    // the allowed range after "lies outside".
    EXPECT_NE(r.err.find(std::string("spherecast: ") + c.err), std::string::npos)
        << c.what << ": " << r.err;
    // Compares names, so an output left behind, even an empty or half-written one, shows up here.
    EXPECT_EQ(test_support::names_in(dir.path()), before) << c.what;
  }
}

// The judge on a noisy case scores against the noise-free projections and
// adds the fitness against the noisy ones; metadata of another file or a
// broken one is refused with its name.
TEST(NoisyCase, JudgeReportsBothFitnessesAndRefusesForeignMetadata) {
  // The same folder is used for all four judgements; the later ones change the metadata in it step
  // by step.
  test_support::TempFolder dir;
  expectRan(
      test_support::run(kSpherecast, {"-s", "21", "-p", "20", "-a", "3", "--noise", "gaussian:3"},
                        dir.path()),
      "case");
  // The judge gets no option for the noise: it finds projections_noise.txt beside projections.txt
  // by name. The truth stands in for the result, so both exact scores have to be 0.
  const test_support::RunResult r = test_support::run(
      kTruthscore, {"3d", "Rudavi_conf.txt", "Rudavi_conf.txt", "projections.txt"}, dir.path());
  expectRan(r, "judge");
  // The leading space and the keys written together fix their order and that nothing comes between
  // them.
  EXPECT_NE(r.out.find(" fitness_truth=0 fitness_result=0 fitness_truth_noisy="), std::string::npos)
      << r.out;
  const std::size_t at = r.out.find("fitness_truth_noisy=");
  // 20 is the length of "fitness_truth_noisy="; stol stops at the space after the number. The
  // truth must miss the noisy values, or the judge scored against the wrong file.
  EXPECT_GT(std::stol(r.out.substr(at + 20)), 0) << r.out;
  // The noise-free file given: no metadata beside it, the plain keys.
  const test_support::RunResult clean = test_support::run(
      kTruthscore, {"3d", "Rudavi_conf.txt", "Rudavi_conf.txt", "projections_noisefree.txt"},
      dir.path());
  expectRan(clean, "judge clean");
  // The word must be missing from the whole output; "noisefree" in the file name does not contain
  // it.
  EXPECT_EQ(clean.out.find("noisy"), std::string::npos) << clean.out;

  // The text is changed in place by the replace below.
  std::string meta = read_file(dir / "projections_noise.txt");
  // 23 is the length of "noisy = projections.txt". The remaining lines stay valid, so the wrong
  // name is the only reason to refuse.
  test_support::write_file(
      dir / "projections_noise.txt",
      meta.replace(meta.find("noisy = projections.txt"), 23, "noisy = other.txt"));
  const test_support::RunResult foreign = test_support::run(
      kTruthscore, {"3d", "Rudavi_conf.txt", "Rudavi_conf.txt", "projections.txt"}, dir.path());
  EXPECT_EQ(foreign.status, 1);
  // A refused judgement prints no scores at all, not even those that need no metadata.
  EXPECT_EQ(foreign.out, "");
  EXPECT_NE(foreign.err.find("'projections_noise.txt': noise metadata of another file"),
            std::string::npos)
      << foreign.err;
  // Cuts the metadata down to its model line. The message has to name the noise_seed line as the
  // missing one.
  test_support::write_file(dir / "projections_noise.txt", "model = gaussian\n");
  const test_support::RunResult broken = test_support::run(
      kTruthscore, {"3d", "Rudavi_conf.txt", "Rudavi_conf.txt", "projections.txt"}, dir.path());
  EXPECT_EQ(broken.status, 1);
  EXPECT_NE(
      broken.err.find("'projections_noise.txt': not a noise metadata file: no 'noise_seed' line"),
      std::string::npos)
      << broken.err;
}

// The 2D generator's noise: the same files per seed, the configuration and
// the noise-free projections those of the case without noise, the metadata
// beside them; --circles projects a user's list as the truth; --npy writes
// (angles, bins) float64, which truthscore reads as the measured file; bad
// noise parameters and a measured array of the wrong shape are refused.
TEST(NoisyCase2d, SameSeedSameFilesOwnCirclesAndArrays) {
  const std::string sinoforge = SINOFORGE_EXE;
  // No PIC_SIZE here, so the default applies; the 400 values for four angles further down mean 100
  // values for each angle.
  const std::string init =
      "PROJ_NUM = 4\nPROJ_ANGLE = 0\nPROJ_ANGLE = 45\nPROJ_ANGLE = 90\n"
      "PROJ_ANGLE = 135\n";
  test_support::TempFolder dir;
  // A folder for each variant, each with its own settings, because -w makes the generator read
  // init.t and write its files there.
  for (const char* d : {"plain", "first", "second", "own", "listed", "array", "bad"}) {
    std::filesystem::create_directory(dir / d);
    test_support::write_file(dir / d / "init.t", init);
  }
  // The case without noise, against which the truth and the noise-free projections of the others
  // are compared.
  expectRan(test_support::run(sinoforge, {"-r", "-c", "5", "-s", "7", "-w", "plain"}, dir.path()),
            "plain");
  // Two runs with the same -s and no noise seed, so the noise seed has to follow from -s here as
  // well.
  for (const char* d : {"first", "second"})
    expectRan(test_support::run(sinoforge,
                                {"-r", "-c", "5", "-s", "7", "-w", d, "--noise", "gaussian:0.5"},
                                dir.path()),
              d);
  // The metadata is among the compared files, so the recorded noise seed is the same in both runs
  // too.
  for (const char* name : {"origin.txt", "proj.txt", "proj_noise.txt", "proj_noisefree.txt"})
    EXPECT_EQ(read_file(dir / "first" / name), read_file(dir / "second" / name)) << name;
  // The noise must not disturb the draws that place the circles.
  EXPECT_EQ(read_file(dir / "first" / "origin.txt"), read_file(dir / "plain" / "origin.txt"));
  EXPECT_EQ(read_file(dir / "first" / "proj_noisefree.txt"), read_file(dir / "plain" / "proj.txt"));
  // Without this the equalities above would also hold if --noise did nothing.
  EXPECT_TRUE(read_file(dir / "first" / "proj.txt") != read_file(dir / "plain" / "proj.txt"));
  // The three lines follow each other in this order, and sigma is written as it was given.
  EXPECT_NE(read_file(dir / "first" / "proj_noise.txt")
                .find("model = gaussian\nsigma = 0.5\nnoise_seed = "),
            std::string::npos);

  // The list as written (six digits) is the truth: the same case as the
  // user-configuration mode makes from "circles_o.t".
  std::filesystem::copy_file(dir / "plain" / "origin.txt", dir / "own" / "mine.t");
  // The same circles under the name the generator looks for when it gets neither -r nor --circles.
  std::filesystem::copy_file(dir / "plain" / "origin.txt", dir / "listed" / "circles_o.t");
  // The program starts in the parent folder, but mine.t is found in own/: a relative list name is
  // taken from the -w folder.
  expectRan(test_support::run(sinoforge, {"-w", "own", "--circles", "mine.t"}, dir.path()), "own");
  expectRan(test_support::run(sinoforge, {"-w", "listed"}, dir.path()), "listed");
  // Both are made from the rounded list. The projections in plain/ come from the circles before
  // rounding, so they are no reference here.
  EXPECT_EQ(read_file(dir / "own" / "proj.txt"), read_file(dir / "listed" / "proj.txt"));
  // Reading the six digits and writing them again gives the same text, so a list can go round more
  // than once without drifting.
  EXPECT_EQ(read_file(dir / "own" / "origin.txt"), read_file(dir / "plain" / "origin.txt"));
  // circles_g.t belongs to the random mode: the listing of array/, made with -r, has it. A given
  // list must not produce one.
  EXPECT_FALSE(std::filesystem::exists(dir / "own" / "circles_g.t"));

  expectRan(test_support::run(sinoforge, {"-r", "-c", "5", "-s", "7", "-w", "array", "--npy"},
                              dir.path()),
            "array");
  // out/ holds the copy of init.t a reconstruction in the case folder reads.
  EXPECT_EQ(test_support::names_in(dir / "array"),
            (std::vector<std::string>{"circles_g.t", "init.t", "origin.txt", "out", "proj.npy"}));
  // The same list is truth and result; only the measured file is an array.
  const test_support::RunResult judged = test_support::run(
      kTruthscore, {"2d", "array/origin.txt", "array/origin.txt", "array/init.t", "array/proj.npy"},
      dir.path());
  expectRan(judged, "judge the array");
  // The plain case has the same seed and settings, so this is the same judgement with the text
  // file as input.
  const test_support::RunResult onText = test_support::run(
      kTruthscore, {"2d", "plain/origin.txt", "plain/origin.txt", "plain/init.t", "plain/proj.txt"},
      dir.path());
  expectRan(onText, "judge the text");
  // The text keeps six decimals, the array every bit: the truth's fitness
  // against either is the same to well within 0.01.
  const auto fitness = [](const std::string& line) {
    // 14 is the length of "fitness_truth=". With the equals sign in the search,
    // fitness_truth_exact cannot match.
    return std::stod(line.substr(line.find("fitness_truth=") + 14));
  };
  EXPECT_NEAR(fitness(judged.out), fitness(onText.out), 0.01) << judged.out << onText.out;
  // One angle fewer than the array was made with. The settings now ask for 3 times 100 values,
  // while the array still holds 4 times 100.
  test_support::write_file(dir / "array" / "init.t",
                           "PROJ_NUM = 3\nPROJ_ANGLE = 0\nPROJ_ANGLE = 45\nPROJ_ANGLE = 90\n");
  const test_support::RunResult shape = test_support::run(
      kTruthscore, {"2d", "array/origin.txt", "array/origin.txt", "array/init.t", "array/proj.npy"},
      dir.path());
  EXPECT_EQ(shape.status, 1);
  // The message gives both counts, 400 and 300, and the expected order of the dimensions, so that
  // a swapped array can be told from a short one.
  EXPECT_NE(shape.err.find("'array/proj.npy': the array holds 400 values in 2 dimensions; the "
                           "settings ask for 300 as (angles, bins)"),
            std::string::npos)
      << shape.err;

  // Only init.t is there so far.
  const std::vector<std::string> before = test_support::names_in(dir / "bad");
  // A negative sigma in an otherwise complete command, so the noise parameter is the one thing to
  // refuse.
  const test_support::RunResult refused = test_support::run(
      sinoforge, {"-r", "-c", "5", "-w", "bad", "--noise", "gaussian:-1"}, dir.path());
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("sinoforge: --noise 'gaussian:-1': SIGMA -1 lies outside"),
            std::string::npos)
      << refused.err;
  // The refusal comes before the first output: no circles, no projections and no out/ folder.
  EXPECT_EQ(test_support::names_in(dir / "bad"), before);
}

// voxelbreed --volume writes the result's cube; it is the cube truthscore
// draws for the same result, byte for byte, as .npy and as TIFF.
TEST(ResultVolume, VoxelbreedsVolumeIsTheJudgesDrawingOfItsResult) {
  test_support::TempFolder dir;
  expectRan(test_support::run(kSpherecast, {"-s", "8", "-p", "24", "-a", "3"}, dir.path()), "case");
  // Finds out whether TIFF is supported by asking the judge for volumes and looking for the .tif
  // file. The prefix t keeps these files apart from the v files compared below.
  const bool tiff = [&] {
    const test_support::RunResult r = test_support::run(
        kTruthscore,
        {"3d", "Rudavi_conf.txt", "Rudavi_conf.txt", "projections.txt", "--volumes", "t"},
        dir.path());
    return r.status == 0 && std::filesystem::exists(dir / "t_truth.tif");
  }();
  // One run of voxelbreed for each format, since --volume takes a single name and the ending
  // selects the format.
  std::vector<std::string> names = {"r.npy"};
  if (tiff) names.push_back("r.tif");
  // Both runs write result.txt, the second over the first. The seed, -b and -j 1 are the same, so
  // they have to reach the same result; only then can r.npy of the first run be compared with a
  // drawing of the result.txt left by the second.
  for (const std::string& name : names) {
    const test_support::RunResult run = test_support::run(
        kVoxelbreed,
        {"-s", "1", "-t", "-b", "20000", "-j", "1", "-o", "result.txt", "--volume", name},
        dir.path());
    // Not fatal: a missing volume shows up again in the comparisons below.
    EXPECT_EQ(run.status, 0) << run.err;
  }
  // Draws the final result.txt with the judge's own code, as v_result.npy and, where supported,
  // v_result.tif.
  expectRan(
      test_support::run(
          kTruthscore, {"3d", "Rudavi_conf.txt", "result.txt", "projections.txt", "--volumes", "v"},
          dir.path()),
      "judge");
  // Byte equality covers the header as well as the voxels, so both programs have to write the
  // array format alike.
  EXPECT_EQ(read_file(dir / "r.npy"), read_file(dir / "v_result.npy"));
  if (tiff) {
    EXPECT_EQ(read_file(dir / "r.tif"), read_file(dir / "v_result.tif"));
  }
  // The folder does not exist and must not be made on the way; the name is reported as it was
  // given.
  const test_support::RunResult refused = test_support::run(
      kVoxelbreed, {"-s", "1", "-m", "1", "-o", "x.txt", "--volume", "no/such/dir/r.npy"},
      dir.path());
  // An output that cannot be written gives 255, not the 1 that the refused commands in these tests
  // give.
  EXPECT_EQ(refused.status, 255);
  EXPECT_NE(
      refused.err.find("voxelbreed: cannot write 'no/such/dir/r.npy': No such file or directory"),
      std::string::npos)
      << refused.err;
}

// No output of spherecast, truthscore or the 2D generator may be written
// over one of its inputs or over another output: such a command is refused
// with status 1 and the file named, before anything is written; every file
// placed stays as it was and no output appears.
TEST(OutputsAndInputs, AnOutputNamingAnInputIsRefusedBeforeAnythingIsWritten) {
  using bad_input::file;
  using bad_input::with_err;
  const std::string sinoforge = SINOFORGE_EXE;
  // A projections file of side 10: the size line and 3 * 10 * 10 = 300 zeros. With the empty
  // sphere list below it makes a consistent case, so the output name is the only thing wrong.
  std::string zeros10 = "10\n";
  for (int i = 0; i < 300; ++i) zeros10 += "0 ";
  // A sphere configuration that announces no spheres.
  const std::string none = "0\n";
  // Three concentric circles: the wall of radius 8, the bore of 6 and an inclusion of 2, which fit
  // a picture of side 20 around (10, 10).
  const std::string circles = "3\n10 10 8\n10 10 6\n10 10 2\n";
  const std::string init = "PROJ_NUM = 2\nPROJ_ANGLE = 0\nPROJ_ANGLE = 90\nPIC_SIZE = 20\n";
  // 40 zeros for the settings above: 2 angles of 20 values each.
  std::string measured;
  for (int i = 0; i < 40; ++i) measured += "0\n";
  // Names clean_truth.npy as the noise-free file. The command that uses this does not mention that
  // file, so the judge has to protect inputs it learns of only through the metadata.
  const std::string meta =
      "model = gaussian\nsigma = 1\nnoise_seed = 5\nnoisy = p.txt\nnoisefree = clean_truth.npy\n";
  // Pairs the table row with the program it runs, since the rows here belong to three programs and
  // bad_input::check takes the program separately.
  struct Row {
    std::string exe;
    bad_input::Row row;
  };
  // The fields are positional: name, arguments, placed files, output, status, then the present,
  // absent and kept files. With -o v.txt and --npy the file written is v.npy, so the check has to
  // use the final name; "./s.txt" and "s.txt" are one file, so comparing the spelling is not
  // enough. The v.npy placed there is no volume at all, yet the clash must be the reported reason.
  const Row rows[] = {
      {kSpherecast,
       with_err({"--spheres the default -c",
                 {"--spheres", "Rudavi_conf.txt"},
                 {file("Rudavi_conf.txt", "1\n5 5 5 3\n")},
                 "",
                 1,
                 {},
                 {"projections.txt"},
                 {"Rudavi_conf.txt"}},
                "spherecast: the configuration (-c) would be written over 'Rudavi_conf.txt', the "
                "sphere list --spheres reads; give the output another name\n")},
      {kSpherecast,
       with_err({"-o the --spheres list",
                 {"--spheres", "./s.txt", "-o", "s.txt", "-c", "c.txt"},
                 {file("s.txt", "1\n5 5 5 3\n")},
                 "",
                 1,
                 {},
                 {"c.txt"},
                 {"s.txt"}},
                "spherecast: the projections (-o) would be written over './s.txt', the sphere list "
                "--spheres reads; give the output another name\n")},
      {kSpherecast,
       with_err({"--npy turns -o into the --volume file",
                 {"--volume", "v.npy", "-o", "v.txt", "--npy"},
                 {file("v.npy", "a volume")},
                 "",
                 1,
                 {},
                 {"v.txt"},
                 {"v.npy"}},
                "spherecast: the projections (-o) would be written over 'v.npy', the volume "
                "--volume reads; give the output another name\n")},
      {kSpherecast,
       with_err({"--npy turns -o into -c",
                 {"-o", "a.txt", "-c", "a.npy", "--npy"},
                 {},
                 "",
                 1,
                 {},
                 {"a.npy", "a.txt"}},
                "spherecast: the projections (-o) and the configuration (-c) would both be "
                "written to 'a.npy'; give them names of their own\n")},
      {kSpherecast,
       with_err({"-c the noise metadata",
                 {"--noise", "gaussian:1", "-o", "p.txt", "-c", "p_noise.txt"},
                 {},
                 "",
                 1,
                 {},
                 {"p.txt", "p_noise.txt", "p_noisefree.txt"}},
                "spherecast: the configuration (-c) and the noise metadata (beside -o) would both "
                "be written to 'p_noise.txt'; give them names of their own\n")},
      {kSpherecast,
       with_err({"the noise-free projections over --spheres",
                 {"--noise", "poisson:1e4", "--spheres", "p_noisefree.txt", "-o", "p.txt", "-c",
                  "c.txt"},
                 {file("p_noisefree.txt", "1\n5 5 5 3\n")},
                 "",
                 1,
                 {},
                 {"p.txt", "c.txt", "p_noise.txt"},
                 {"p_noisefree.txt"}},
                "spherecast: the noise-free projections (beside -o) would be written over "
                "'p_noisefree.txt', the sphere list --spheres reads; give the output another "
                "name\n")},
      {kTruthscore,
       with_err({"3d --volumes over the projections",
                 {"3d", "t.txt", "t.txt", "v_truth.npy", "--volumes", "v"},
                 {file("t.txt", none), file("v_truth.npy", zeros10)},
                 "",
                 1,
                 {},
                 {"v_result.npy", "v_truth.tif"},
                 {"v_truth.npy"}},
                "truthscore: --volumes would write 'v_truth.npy' over the input 'v_truth.npy'; "
                "choose another prefix\n")},
      {kTruthscore,
       with_err({"3d --projections over the result",
                 {"3d", "t.txt", "q_result_proj.txt", "p.txt", "--projections", "q"},
                 {file("t.txt", none), file("q_result_proj.txt", none), file("p.txt", zeros10)},
                 "",
                 1,
                 {},
                 {"q_truth_proj.txt"},
                 {"q_result_proj.txt"}},
                "truthscore: --projections would write 'q_result_proj.txt' over the input "
                "'q_result_proj.txt'; choose another prefix\n")},
      {kTruthscore, with_err({"3d --volumes over the noise-free file the metadata names",
                              {"3d", "t.txt", "t.txt", "p.txt", "--volumes", "clean", "--npy"},
                              {file("t.txt", none), file("p.txt", zeros10),
                               file("p_noise.txt", meta), file("clean_truth.npy", zeros10)},
                              "",
                              1,
                              {},
                              {"clean_result.npy"},
                              {"clean_truth.npy", "p.txt", "p_noise.txt"}},
                             "truthscore: --volumes would write 'clean_truth.npy' over the input "
                             "'clean_truth.npy'; choose another prefix\n")},
      {kTruthscore,
       with_err({"3d --volumes naming an input",
                 {"3d", "t.txt", "t.txt", "p.txt", "--volumes", "p.txt"},
                 {file("t.txt", none), file("p.txt", zeros10)},
                 "",
                 1,
                 {},
                 {"p.txt_truth.npy"},
                 {"p.txt"}},
                "truthscore: --volumes 'p.txt' names the input 'p.txt'; it takes a prefix of the "
                "files to write (PREFIX_truth...), not a file\n")},
      {kTruthscore,
       with_err({"2d --projections over the measured file",
                 {"2d", "o.t", "o.t", "init.t", "m_truth_proj.txt", "--projections", "m"},
                 {file("o.t", circles), file("init.t", init), file("m_truth_proj.txt", measured)},
                 "",
                 1,
                 {},
                 {"m_result_proj.txt"},
                 {"m_truth_proj.txt"}},
                "truthscore: --projections would write 'm_truth_proj.txt' over the input "
                "'m_truth_proj.txt'; choose another prefix\n")},
      {kTruthscore,
       with_err({"2d --volumes naming the settings",
                 {"2d", "o.t", "o.t", "init.t", "--volumes", "init.t"},
                 {file("o.t", circles), file("init.t", init),
                  file("toReconstruct_filter_o.t", measured)},
                 "",
                 1,
                 {},
                 {"init.t_truth.npy"},
                 {"init.t"}},
                "truthscore: --volumes 'init.t' names the input 'init.t'; it takes a prefix of "
                "the files to write (PREFIX_truth...), not a file\n")},
      {sinoforge,
       with_err({"generator --circles the origin it writes",
                 {"-w", "case", "--circles", "origin.txt"},
                 {file("case/init.t", init), file("case/origin.txt", circles)},
                 "",
                 1,
                 {},
                 {"case/proj.txt"},
                 {"case/origin.txt"}},
                "sinoforge: the circle list 'case/origin.txt' is the case file 'case/origin.txt' "
                "the call writes; give --circles a file of its own\n")},
      {sinoforge,
       with_err({"generator --circles the projections --npy writes",
                 {"--circles", "proj.npy", "--npy"},
                 {file("init.t", init), file("proj.npy", circles)},
                 "",
                 1,
                 {},
                 {"origin.txt"},
                 {"proj.npy"}},
                "sinoforge: the circle list 'proj.npy' is the case file 'proj.npy' the call "
                "writes; give --circles a file of its own\n")},
      {sinoforge,
       with_err({"generator --circles the noise metadata",
                 {"--circles", "proj_noise.txt", "--noise", "gaussian:1"},
                 {file("init.t", init), file("proj_noise.txt", circles)},
                 "",
                 1,
                 {},
                 {"origin.txt", "proj.txt", "proj_noisefree.txt"},
                 {"proj_noise.txt"}},
                "sinoforge: the circle list 'proj_noise.txt' is the case file 'proj_noise.txt' "
                "the call writes; give --circles a file of its own\n")},
  };
  // The check makes a fresh folder for each row, compares standard error exactly and reads the
  // kept files again.
  for (const Row& r : rows) bad_input::check(r.exe, r.row);
}

// The value of `key` in a line of key=value pairs; "" when it is missing.
std::string valueOf(const std::string& line, const std::string& key) {
  // The added space lets a key at the start of the line match like the others, and keeps "truth"
  // from matching inside "fitness_truth=".
  const std::string padded = " " + line;
  const std::size_t at = padded.find(" " + key + "=");
  if (at == std::string::npos) return "";
  // Steps over the space, the key and the equals sign. For "b" in "a=1 b=22" the match is at 4 of
  // the padded line and the value starts at 7.
  const std::size_t from = at + key.size() + 2;
  // A value that ends the line has no space or line break after it; the search then gives npos,
  // and substr takes the rest.
  return padded.substr(from, padded.find_first_of(" \n", from) - from);
}

// The settings shared by the 2D tests below. The picture side of 64 comes back there as array
// shapes and in a PGM header.
const char kInit2d[] =
    "PROJ_NUM = 4\nPROJ_ANGLE = 0\nPROJ_ANGLE = 45\nPROJ_ANGLE = 90\nPROJ_ANGLE = 135\n"
    "PIC_SIZE = 64\n";

// The 2D judge on a seeded noisy case scores against the noise-free
// projections the metadata names, and adds the four scores against the
// noisy file given: each is what the judge gives for that file alone (no
// metadata beside it). Metadata of another file, or a noise-free file that
// is gone, is refused with the file named.
TEST(NoisyCase2d, JudgeReportsTheNoisyFitnessBesideTheNoiseFree) {
  const std::string sinoforge = SINOFORGE_EXE;
  // Both noise models, each with a new folder, because the body edits and removes files of the
  // case.
  for (const char* model : {"gaussian:1", "poisson:1e4"}) {
    SCOPED_TRACE(model);
    test_support::TempFolder dir;
    // Only case/ will hold metadata. The other two folders each get one measured file, so the
    // judge has nothing beside it to find.
    for (const char* d : {"case", "noisy", "clean"}) {
      std::filesystem::create_directory(dir / d);
      test_support::write_file(dir / d / "init.t", kInit2d);
    }
    expectRan(
        test_support::run(sinoforge, {"-r", "-c", "6", "-s", "11", "-w", "case", "--noise", model},
                          dir.path()),
        "case");
    // The result: the truth with its first inclusion one pixel further in x.
    std::string list = read_file(dir / "case" / "origin.txt");
    // After the loop this is the offset of the first inclusion's line.
    std::size_t line = 0;
    // Steps over three lines: the count, the wall and the bore. In "3\n10 10 8\n10 10 6\n10 10
    // 2\n" the offset goes 2, 10, 18.
    for (int k = 0; k < 3; ++k) line = list.find('\n', line) + 1;
    std::size_t used = 0;
    // `used` is the length of the x value as written, so the replace changes that number and
    // leaves y and the radius alone.
    const double x = std::stod(list.substr(line), &used);
    list.replace(line, used, std::to_string(x + 1));
    test_support::write_file(dir / "result.txt", list);
    // Renamed to m.txt, so that no name of the case's own files remains to lead the judge to
    // metadata.
    std::filesystem::copy_file(dir / "case" / "proj.txt", dir / "noisy" / "m.txt");
    std::filesystem::copy_file(dir / "case" / "proj_noisefree.txt", dir / "clean" / "m.txt");
    // The truth and the result are the same in all the calls; only the measured file and its
    // settings vary.
    const auto judge = [&](const std::string& measured, const std::string& init) {
      return test_support::run(kTruthscore, {"2d", "case/origin.txt", "result.txt", init, measured},
                               dir.path());
    };
    const test_support::RunResult both = judge("case/proj.txt", "case/init.t");
    const test_support::RunResult noisy = judge("noisy/m.txt", "noisy/init.t");
    const test_support::RunResult clean = judge("clean/m.txt", "clean/init.t");
    // Goes over addresses, so the results are not copied. It is fatal because the values are
    // parsed below.
    for (const test_support::RunResult* r : {&both, &noisy, &clean})
      ASSERT_EQ(r->status, 0) << r->err;
    // The folder is called noisy too, so this also requires that the path of the measured file is
    // not printed.
    EXPECT_EQ(noisy.out.find("noisy"), std::string::npos) << noisy.out;
    for (const char* key :
         {"fitness_truth", "fitness_truth_exact", "fitness_result", "fitness_result_exact"}) {
      // Compared as text, so the values have to agree in all the digits printed.
      EXPECT_EQ(valueOf(both.out, key), valueOf(clean.out, key)) << key << "\n" << both.out;
      // The scores with "_noisy" in the combined line are the plain scores of the run that saw the
      // noisy file alone.
      EXPECT_EQ(valueOf(both.out, std::string(key) + "_noisy"), valueOf(noisy.out, key))
          << key << "\n"
          << both.out;
    }
    // The noise costs the truth: above its noise-free score (the penalty
    // alone with the exact projector).
    EXPECT_GT(std::stod(valueOf(both.out, "fitness_truth_exact_noisy")),
              std::stod(valueOf(both.out, "fitness_truth_exact")) + 0.01)
        << both.out;
    // The noisy scores come directly after the last plain one.
    EXPECT_NE(both.out.find(" fitness_result_exact=" + valueOf(both.out, "fitness_result_exact") +
                            " fitness_truth_noisy="),
              std::string::npos)
        << both.out;
    // They also end directly before pixels_truth, so the line gains the four keys in one block.
    EXPECT_NE(both.out.find(" fitness_result_exact_noisy=" +
                            valueOf(both.out, "fitness_result_exact_noisy") + " pixels_truth="),
              std::string::npos)
        << both.out;

    std::string meta = read_file(dir / "case" / "proj_noise.txt");
    // 16 is the length of "noisy = proj.txt". replace changes `meta` itself, which the step that
    // restores the name further down depends on.
    test_support::write_file(dir / "case" / "proj_noise.txt",
                             meta.replace(meta.find("noisy = proj.txt"), 16, "noisy = other.txt"));
    const test_support::RunResult foreign = judge("case/proj.txt", "case/init.t");
    EXPECT_EQ(foreign.status, 1);
    EXPECT_EQ(foreign.out, "");
    // The metadata file is reported with its path, while the two measured files appear by bare
    // name, as the metadata stores them.
    EXPECT_EQ(foreign.err,
              "truthscore: 'case/proj_noise.txt': noise metadata of another file: it describes "
              "'other.txt', not 'proj.txt'\n");
    // m.txt is a copy of this same file. The overwrite option is needed because copy_file fails on
    // an existing target.
    std::filesystem::copy_file(dir / "noisy" / "m.txt", dir / "case" / "proj.txt",
                               std::filesystem::copy_options::overwrite_existing);
    // 17 is the length of "noisy = other.txt". The metadata is valid again, so the next refusal
    // can only come from the removed file.
    test_support::write_file(dir / "case" / "proj_noise.txt",
                             meta.replace(meta.find("noisy = other.txt"), 17, "noisy = proj.txt"));
    std::filesystem::remove(dir / "case" / "proj_noisefree.txt");
    const test_support::RunResult gone = judge("case/proj.txt", "case/init.t");
    // The judge must not fall back on the noisy values when the noise-free file is gone.
    EXPECT_EQ(gone.status, 1);
    EXPECT_EQ(gone.err,
              "truthscore: cannot read 'case/proj_noisefree.txt': No such file or directory\n");
  }
}

// truthscore's projections of the truth are the case's own, in every
// format: 3d the projections file spherecast wrote (text, .npy and TIFF
// byte for byte), 2d the generator's proj.txt of the same circle list; an
// array written by the judge is read back by the judge as the case. The
// volumes and pictures come in the formats asked for, the TIFF page the
// .npy picture at 255.
TEST(JudgeArrays, ProjectionsOfTheTruthAreTheCasesOwnInEveryFormat) {
  // Tries --tiff on a single sphere in a folder of its own; status 0 means the programs can write
  // TIFF. The folder goes when the lambda returns.
  const bool tiff = [] {
    test_support::TempFolder probe;
    test_support::write_file(probe / "c.txt", "1\n5 5 5 3\n");
    return test_support::run(kSpherecast,
                             {"--spheres", "c.txt", "-p", "12", "--tiff", "-c", "d.txt"},
                             probe.path())
               .status == 0;
  }();
  for (const char* axes : {"1", "3"}) {
    SCOPED_TRACE(std::string("-a ") + axes);
    test_support::TempFolder dir;
    // The base command; repeating it with a format option gives the same case as an array.
    const std::vector<std::string> make = {"-s", "6", "-p", "21", "-a", axes};
    expectRan(test_support::run(kSpherecast, make, dir.path()), "case");
    // Each format has its own run here, while the judge below gets both options in one call.
    std::vector<std::string> formats = {"--npy"};
    if (tiff) formats.push_back("--tiff");
    for (const std::string& f : formats) {
      std::vector<std::string> args = make;
      // The -o and -c names keep the text case in place: the arrays become a.npy and a.tif, and
      // Rudavi_conf.txt is not written again.
      args.insert(args.end(), {f, "-o", "a.txt", "-c", "a_conf.txt"});
      expectRan(test_support::run(kSpherecast, args, dir.path()), f);
    }
    const std::vector<std::string> judge = {"3d", "Rudavi_conf.txt", "Rudavi_conf.txt",
                                            "projections.txt"};
    // The judge without any output option; its line is what the later calls have to print as well.
    const test_support::RunResult plain = test_support::run(kTruthscore, judge, dir.path());
    std::vector<std::string> text = judge, arrays = judge;
    // No format option: the projections come as text, t_truth_proj.txt and t_result_proj.txt.
    text.insert(text.end(), {"--projections", "t"});
    // The same prefix t does not clash with the text files, because the endings differ.
    arrays.insert(arrays.end(), {"--projections", "t", "--volumes", "v", "--npy"});
    if (tiff) arrays.push_back("--tiff");
    expectRan(test_support::run(kTruthscore, text, dir.path()), "text");
    EXPECT_EQ(read_file(dir / "t_truth_proj.txt"), read_file(dir / "projections.txt"));
    const test_support::RunResult withArrays = test_support::run(kTruthscore, arrays, dir.path());
    expectRan(withArrays, "arrays");
    // Asking for files must not change the scores or add to the output.
    EXPECT_EQ(withArrays.out, plain.out);
    EXPECT_EQ(read_file(dir / "t_truth_proj.npy"), read_file(dir / "a.npy"));
    // Checks both directions: with --tiff the volume has to be there, without it no .tif may
    // appear.
    EXPECT_EQ(std::filesystem::exists(dir / "v_truth.tif"), tiff);
    if (tiff) {
      EXPECT_EQ(read_file(dir / "t_truth_proj.tif"), read_file(dir / "a.tif"));
    }
    // The truth is also the result, so its projections are the case's own, and each of these files
    // can take the place of the measured one.
    for (const char* name : {"t_truth_proj.npy", "t_result_proj.npy", "t_result_proj.txt"}) {
      std::vector<std::string> back = judge;
      // The measured file is the last argument of the judge's command, so back() swaps just that.
      back.back() = name;
      const test_support::RunResult r = test_support::run(kTruthscore, back, dir.path());
      // Equal output means equal scores, and also that the name of the measured file is not part
      // of the line.
      EXPECT_EQ(r.out, plain.out) << name << r.err;
    }
  }

  const std::string sinoforge = SINOFORGE_EXE;
  // The 2D half has its own folder and does not depend on the files above.
  test_support::TempFolder dir;
  for (const char* d : {"case", "own"}) {
    std::filesystem::create_directory(dir / d);
    test_support::write_file(dir / d / "init.t", kInit2d);
  }
  expectRan(test_support::run(sinoforge, {"-r", "-c", "5", "-s", "4", "-w", "case"}, dir.path()),
            "2d case");
  std::filesystem::copy_file(dir / "case" / "origin.txt", dir / "own" / "list.t");
  // Projects the list again as written. The judge reads those rounded circles, so the projections
  // in case/, made from the circles before rounding, need not match to the last digit.
  expectRan(test_support::run(sinoforge, {"-w", "own", "--circles", "list.t"}, dir.path()),
            "own list");
  const std::vector<std::string> judge = {"2d", "own/list.t", "own/list.t", "own/init.t",
                                          "own/proj.txt"};
  const test_support::RunResult plain = test_support::run(kTruthscore, judge, dir.path());
  expectRan(plain, "2d judge");
  std::vector<std::string> text = judge, arrays = judge;
  text.insert(text.end(), {"--projections", "p"});
  // The prefixes p, q and v keep the text, the arrays and the pictures apart. --tiff is accepted
  // here, where there are pictures it can apply to.
  arrays.insert(arrays.end(), {"--projections", "q", "--volumes", "v", "--npy"});
  if (tiff) arrays.push_back("--tiff");
  expectRan(test_support::run(kTruthscore, text, dir.path()), "2d text");
  // The judge and the generator have to agree in the projection and in the way the numbers are
  // written.
  EXPECT_EQ(read_file(dir / "p_truth_proj.txt"), read_file(dir / "own" / "proj.txt"));
  expectRan(test_support::run(kTruthscore, arrays, dir.path()), "2d arrays");
  std::vector<std::string> back = judge;
  // Feeds the judge's own array back as the measured file; the scores have to print the same as
  // from the text.
  back.back() = "q_truth_proj.npy";
  const test_support::RunResult fromArray = test_support::run(kTruthscore, back, dir.path());
  EXPECT_EQ(fromArray.out, plain.out) << fromArray.err;

  npy::Array picture;
  // An empty string means the file was read; otherwise the string is the reason, and the assertion
  // prints it.
  ASSERT_EQ(readArrayFile((dir / "v_truth.npy").string(), picture), "");
  ASSERT_EQ(picture.shape, (std::vector<std::size_t>{64, 64}));
  long set = 0;
  // The picture holds 0 or 1 for each pixel, so the sum of the bytes is the number of set pixels.
  for (const unsigned char b : picture.bytes) set += b;
  // Ties the drawing to the count the judge printed for the same truth.
  EXPECT_EQ(std::to_string(set), valueOf(plain.out, "pixels_truth"));
  if (tiff) {
    npy::Array page;
    ASSERT_EQ(readArrayFile((dir / "v_truth.tif").string(), page), "");
    // The TIFF comes back as a stack, so a single picture has a leading dimension of 1.
    ASSERT_EQ(page.shape, (std::vector<std::size_t>{1, 64, 64}));
    // 0 stays 0 and 1 becomes 255. The index can be shared because the leading dimension of 1 does
    // not shift the pixels.
    for (std::size_t i = 0; i < page.bytes.size(); ++i)
      ASSERT_EQ(page.bytes[i], picture.bytes[i] * 255) << "pixel " << i;
  }
  // Here --tiff stands with --projections alone, so no picture is left for it to apply to, and the
  // call is refused.
  if (tiff) {
    const test_support::RunResult refused = test_support::run(
        kTruthscore,
        {"2d", "own/list.t", "own/list.t", "own/init.t", "--projections", "x", "--tiff"},
        dir.path());
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("truthscore: option --tiff: the 2d projections are real numbers"),
              std::string::npos)
        << refused.err;
  }
}

// sinoforge --tiff draws the result as out/result.tif, the pixels of
// out/result.pgm; a picture that cannot be written is named, status 255.
TEST(SinoforgeTiff, ResultTifHoldsThePixelsOfResultPgm) {
  // Skips where the build has no TIFF support, with the reason shown in the test report.
  if (!tiff_stack::supported()) GTEST_SKIP() << tiff_stack::kNoTiffSupport;
  const std::string sinoforge = SINOFORGE_EXE;
  test_support::TempFolder dir;
  // case/ is where the generator makes the data, run/ is where the reconstruction works.
  std::filesystem::create_directories(dir / "case");
  // Makes out/ in advance, the folder in which the pictures are looked for below.
  std::filesystem::create_directories(dir / "run" / "out");
  test_support::write_file(dir / "case" / "init.t", kInit2d);
  test_support::write_file(dir / "run" / "init.t", kInit2d);
  expectRan(test_support::run(sinoforge, {"-r", "-c", "5", "-s", "3", "-w", "case"}, dir.path()),
            "case");
  // The reconstruction gets no file name on its command line; it finds the measured data under
  // this fixed name in its working folder.
  std::filesystem::copy_file(dir / "case" / "proj.txt", dir / "run" / "toReconstruct_filter_o.t");
  test_support::write_file(dir / "run" / "parameters.t", "30 0 0.25 0.05 0.05 0.05 0.0025 0.2 7\n");
  test_support::write_file(dir / "run" / "conf.txt", "1 5 20\n");
  // Started inside run/, without -w, -r or --circles, so the call reconstructs and does not
  // generate a case.
  expectRan(test_support::run(sinoforge, {"--tiff"}, dir / "run"), "run");
  const std::string pgm = read_file(dir / "run" / "out" / "result.pgm");
  const std::string header = "P5 64 64 255\n";
  // Checked first, because the pixel comparison below cuts the PGM at exactly this length of 13
  // bytes.
  ASSERT_EQ(pgm.substr(0, header.size()), header);
  npy::Array page;
  ASSERT_EQ(readArrayFile((dir / "run" / "out" / "result.tif").string(), page), "");
  ASSERT_EQ(page.shape, (std::vector<std::size_t>{1, 64, 64}));
  // Comparing whole strings also checks the length: the 64 * 64 = 4096 pixel bytes and nothing
  // after them.
  EXPECT_EQ(std::string(page.bytes.begin(), page.bytes.end()), pgm.substr(header.size()));

  std::filesystem::remove(dir / "run" / "out" / "result.tif");
  // A folder with the name of the picture makes the write fail for root as well, which permission
  // bits would not do.
  std::filesystem::create_directory(dir / "run" / "out" / "result.tif");
  const test_support::RunResult refused = test_support::run(sinoforge, {"--tiff"}, dir / "run");
  EXPECT_EQ(refused.status, 255);
  // The search ends at the colon; the reason given by the system after it is left open.
  EXPECT_NE(refused.err.find("sinoforge: cannot write 'out/result.tif': "), std::string::npos)
      << refused.err;
}

}  // namespace
