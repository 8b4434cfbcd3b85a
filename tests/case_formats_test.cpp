// Noisy cases, a user's own phantoms and the array formats, with the built
// programs: spherecast makes the case, truthscore judges it and writes its
// volumes, voxelbreed reads the array files.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/program_runner.h"

namespace {

const std::string kSpherecast = SPHERECAST_EXE;
const std::string kVoxelbreed = VOXELBREED_EXE;
const std::string kTruthscore = TRUTHSCORE_EXE;

using e2e::read_file;

// The values of a projections text file (after its size), as numbers.
std::vector<long> values(const std::string& text, int n) {
  std::vector<long> v;
  std::size_t at = text.find('\n') + 1;
  for (int i = 0; i < 3 * n * n; ++i) {
    std::size_t used = 0;
    v.push_back(std::stol(text.substr(at), &used));
    at += used;
  }
  return v;
}

void expectRan(const e2e::RunResult& r, const std::string& what) {
  EXPECT_EQ(r.status, 0) << what << "\n" << r.out << r.err;
}

// With a seed the noisy case is the same file, byte for byte, on every run;
// the truth and the noise-free projections are those the seed gives without
// noise; --noise-seed with the recorded seed repeats the noise, another one
// changes only the noisy file.
TEST(NoisyCase, SameSeedSameFilesAndTheTruthUnchanged) {
  for (const char* axes : {"1", "3"}) {
    for (const char* model : {"gaussian:1", "gaussian:3", "poisson:1e4", "poisson:100:0.1"}) {
      const std::string what = std::string("-a ") + axes + " --noise " + model;
      e2e::TempDir plain, first, second;
      expectRan(e2e::run(kSpherecast, {"-s", "9", "-p", "20", "-a", axes}, plain.path()), what);
      const std::vector<std::string> args = {"-s", "9", "-p", "20", "-a", axes, "--noise", model};
      expectRan(e2e::run(kSpherecast, args, first.path()), what);
      expectRan(e2e::run(kSpherecast, args, second.path()), what);
      const std::vector<std::string> names = {"Rudavi_conf.txt", "projections.txt",
                                              "projections_noise.txt", "projections_noisefree.txt"};
      ASSERT_EQ(e2e::names_in(first.path()), names) << what;
      for (const std::string& name : names)
        EXPECT_EQ(read_file(first / name), read_file(second / name)) << what << " " << name;
      EXPECT_EQ(read_file(first / "Rudavi_conf.txt"), read_file(plain / "Rudavi_conf.txt")) << what;
      EXPECT_EQ(read_file(first / "projections_noisefree.txt"),
                read_file(plain / "projections.txt"))
          << what;
      const std::string noisy = read_file(first / "projections.txt");
      EXPECT_TRUE(noisy != read_file(plain / "projections.txt")) << what << ": no value changed";
      const std::vector<long> v = values(noisy, 20);
      for (const long x : v) EXPECT_GE(x, 0) << what;
      if (std::string(axes) == "1") {
        for (int i = 0; i < 400; ++i)
          EXPECT_TRUE(v[i] == v[400 + i] && v[i] == v[800 + i]) << what << " column " << i;
      }

      const std::string meta = read_file(first / "projections_noise.txt");
      EXPECT_NE(meta.find(std::string("model = ") +
                          (std::string(model).rfind("gaussian", 0) == 0 ? "gaussian" : "poisson")),
                std::string::npos)
          << meta;
      EXPECT_NE(meta.find("noisy = projections.txt\nnoisefree = projections_noisefree.txt\n"),
                std::string::npos)
          << meta;
      const std::size_t at = meta.find("noise_seed = ");
      ASSERT_NE(at, std::string::npos) << meta;
      const std::string recorded = meta.substr(at + 13, meta.find('\n', at) - at - 13);

      e2e::TempDir again, other;
      std::vector<std::string> repeat = args;
      repeat.insert(repeat.end(), {"--noise-seed", recorded});
      expectRan(e2e::run(kSpherecast, repeat, again.path()), what);
      for (const std::string& name : names)
        EXPECT_EQ(read_file(again / name), read_file(first / name)) << what << " " << name;
      repeat.back() = "12345";
      expectRan(e2e::run(kSpherecast, repeat, other.path()), what);
      EXPECT_TRUE(read_file(other / "projections.txt") != noisy)
          << what << ": the seed changed nothing";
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
  for (const char* axes : {"1", "3"}) {
    for (const char* seed : {"3", "4"}) {
      const std::string what = std::string("-a ") + axes + " -s " + seed;
      e2e::TempDir dir;
      expectRan(e2e::run(kSpherecast, {"-s", seed, "-p", "31", "-a", axes}, dir.path()), what);
      const std::string truth = read_file(dir / "projections.txt");
      expectRan(e2e::run(kSpherecast,
                         {"--spheres", "Rudavi_conf.txt", "-p", "31", "-a", axes, "-o", "s.txt",
                          "-c", "s_conf.txt"},
                         dir.path()),
                what);
      EXPECT_EQ(read_file(dir / "s.txt"), truth) << what;
      EXPECT_EQ(read_file(dir / "s_conf.txt"), read_file(dir / "Rudavi_conf.txt")) << what;

      const e2e::RunResult judged = e2e::run(
          kTruthscore,
          {"3d", "Rudavi_conf.txt", "Rudavi_conf.txt", "projections.txt", "--volumes", "v"},
          dir.path());
      expectRan(judged, what);
      std::vector<std::string> volumes = {"v_truth.npy"};
      if (std::filesystem::exists(dir / "v_truth.tif")) volumes.push_back("v_truth.tif");
      for (const std::string& volume : volumes) {
        const std::string out = "from_" + volume + ".txt";
        expectRan(e2e::run(kSpherecast, {"--volume", volume, "-a", axes, "-o", out}, dir.path()),
                  what + " " + volume);
        EXPECT_EQ(read_file(dir / out), truth) << what << " " << volume;
      }

      // The same case as .npy: voxelbreed reads it by content, so a run on
      // it prints what a run on the text file prints.
      expectRan(
          e2e::run(kSpherecast,
                   {"-s", seed, "-p", "31", "-a", axes, "--npy", "-o", "a.txt", "-c", "a_conf.txt"},
                   dir.path()),
          what);
      ASSERT_TRUE(std::filesystem::exists(dir / "a.npy")) << what;
      std::filesystem::copy_file(dir / "a.npy", dir / "a_named_as_text.txt");
      const std::vector<std::string> run = {"-s", "1",   "-p", "30",  "-m", "3",
                                            "-1", "0.5", "-2", "0.5", "-j", "1"};
      std::vector<std::string> onText = run, onArray = run;
      onText.insert(onText.end(), {"-i", "projections.txt", "-o", "r1.txt"});
      onArray.insert(onArray.end(), {"-i", "a_named_as_text.txt", "-o", "r2.txt"});
      const e2e::RunResult t = e2e::run(kVoxelbreed, onText, dir.path());
      const e2e::RunResult a = e2e::run(kVoxelbreed, onArray, dir.path());
      EXPECT_EQ(t.status, 0) << t.err;
      EXPECT_EQ(a.out, t.out) << what;
      EXPECT_EQ(read_file(dir / "r2.txt"), read_file(dir / "r1.txt")) << what;
    }
  }
}

// Bad input is refused with the file named and the reason; nothing is
// written.
TEST(CaseFormats, BadInputIsRefusedAndNothingIsWritten) {
  // A version 1.0 file of that header and data.
  const auto npy = [](const std::string& dict, const std::string& data) {
    const std::string header = dict + "\n";
    return std::string("\x93NUMPY\x01\x00", 8) + static_cast<char>(header.size()) + '\0' + header +
           data;
  };
  const std::string goodNpyHeader =
      npy("{'descr': '|u1', 'fortran_order': False, 'shape': (2, 2, 2), }", "abcdefgh");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string input;  // written as "in.npy" when not empty
    const char* err;
  };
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
    e2e::TempDir dir;
    if (!c.input.empty()) e2e::write_file(dir / "in.npy", c.input);
    const std::vector<std::string> before = e2e::names_in(dir.path());
    const e2e::RunResult r = e2e::run(kSpherecast, c.args, dir.path());
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_NE(r.err.find(std::string("spherecast: ") + c.err), std::string::npos)
        << c.what << ": " << r.err;
    EXPECT_EQ(e2e::names_in(dir.path()), before) << c.what;
  }
}

// The judge on a noisy case scores against the noise-free projections and
// adds the fitness against the noisy ones; metadata of another file or a
// broken one is refused with its name.
TEST(NoisyCase, JudgeReportsBothFitnessesAndRefusesForeignMetadata) {
  e2e::TempDir dir;
  expectRan(e2e::run(kSpherecast, {"-s", "21", "-p", "20", "-a", "3", "--noise", "gaussian:3"},
                     dir.path()),
            "case");
  const e2e::RunResult r = e2e::run(
      kTruthscore, {"3d", "Rudavi_conf.txt", "Rudavi_conf.txt", "projections.txt"}, dir.path());
  expectRan(r, "judge");
  EXPECT_NE(r.out.find(" fitness_truth=0 fitness_result=0 fitness_truth_noisy="), std::string::npos)
      << r.out;
  const std::size_t at = r.out.find("fitness_truth_noisy=");
  EXPECT_GT(std::stol(r.out.substr(at + 20)), 0) << r.out;
  // The noise-free file given: no metadata beside it, the plain keys.
  const e2e::RunResult clean = e2e::run(
      kTruthscore, {"3d", "Rudavi_conf.txt", "Rudavi_conf.txt", "projections_noisefree.txt"},
      dir.path());
  expectRan(clean, "judge clean");
  EXPECT_EQ(clean.out.find("noisy"), std::string::npos) << clean.out;

  std::string meta = read_file(dir / "projections_noise.txt");
  e2e::write_file(dir / "projections_noise.txt",
                  meta.replace(meta.find("noisy = projections.txt"), 23, "noisy = other.txt"));
  const e2e::RunResult foreign = e2e::run(
      kTruthscore, {"3d", "Rudavi_conf.txt", "Rudavi_conf.txt", "projections.txt"}, dir.path());
  EXPECT_EQ(foreign.status, 1);
  EXPECT_EQ(foreign.out, "");
  EXPECT_NE(foreign.err.find("'projections_noise.txt': noise metadata of another file"),
            std::string::npos)
      << foreign.err;
  e2e::write_file(dir / "projections_noise.txt", "model = gaussian\n");
  const e2e::RunResult broken = e2e::run(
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
  const std::string init =
      "PROJ_NUM = 4\nPROJ_ANGLE = 0\nPROJ_ANGLE = 45\nPROJ_ANGLE = 90\n"
      "PROJ_ANGLE = 135\n";
  e2e::TempDir dir;
  for (const char* d : {"plain", "first", "second", "own", "listed", "array", "bad"}) {
    std::filesystem::create_directory(dir / d);
    e2e::write_file(dir / d / "init.t", init);
  }
  expectRan(e2e::run(sinoforge, {"-r", "-c", "5", "-s", "7", "-w", "plain"}, dir.path()), "plain");
  for (const char* d : {"first", "second"})
    expectRan(e2e::run(sinoforge, {"-r", "-c", "5", "-s", "7", "-w", d, "--noise", "gaussian:0.5"},
                       dir.path()),
              d);
  for (const char* name : {"origin.txt", "proj.txt", "proj_noise.txt", "proj_noisefree.txt"})
    EXPECT_EQ(read_file(dir / "first" / name), read_file(dir / "second" / name)) << name;
  EXPECT_EQ(read_file(dir / "first" / "origin.txt"), read_file(dir / "plain" / "origin.txt"));
  EXPECT_EQ(read_file(dir / "first" / "proj_noisefree.txt"), read_file(dir / "plain" / "proj.txt"));
  EXPECT_TRUE(read_file(dir / "first" / "proj.txt") != read_file(dir / "plain" / "proj.txt"));
  EXPECT_NE(read_file(dir / "first" / "proj_noise.txt")
                .find("model = gaussian\nsigma = 0.5\nnoise_seed = "),
            std::string::npos);

  // The list as written (six digits) is the truth: the same case as the
  // user-configuration mode makes from "circles_o.t".
  std::filesystem::copy_file(dir / "plain" / "origin.txt", dir / "own" / "mine.t");
  std::filesystem::copy_file(dir / "plain" / "origin.txt", dir / "listed" / "circles_o.t");
  expectRan(e2e::run(sinoforge, {"-w", "own", "--circles", "mine.t"}, dir.path()), "own");
  expectRan(e2e::run(sinoforge, {"-w", "listed"}, dir.path()), "listed");
  EXPECT_EQ(read_file(dir / "own" / "proj.txt"), read_file(dir / "listed" / "proj.txt"));
  EXPECT_EQ(read_file(dir / "own" / "origin.txt"), read_file(dir / "plain" / "origin.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir / "own" / "circles_g.t"));

  expectRan(e2e::run(sinoforge, {"-r", "-c", "5", "-s", "7", "-w", "array", "--npy"}, dir.path()),
            "array");
  // out/ holds the copy of init.t a reconstruction in the case folder reads.
  EXPECT_EQ(e2e::names_in(dir / "array"),
            (std::vector<std::string>{"circles_g.t", "init.t", "origin.txt", "out", "proj.npy"}));
  const e2e::RunResult judged = e2e::run(
      kTruthscore, {"2d", "array/origin.txt", "array/origin.txt", "array/init.t", "array/proj.npy"},
      dir.path());
  expectRan(judged, "judge the array");
  const e2e::RunResult onText = e2e::run(
      kTruthscore, {"2d", "plain/origin.txt", "plain/origin.txt", "plain/init.t", "plain/proj.txt"},
      dir.path());
  expectRan(onText, "judge the text");
  // The text keeps six decimals, the array every bit: the truth's fitness
  // against either is the same to well within 0.01.
  const auto fitness = [](const std::string& line) {
    return std::stod(line.substr(line.find("fitness_truth=") + 14));
  };
  EXPECT_NEAR(fitness(judged.out), fitness(onText.out), 0.01) << judged.out << onText.out;
  e2e::write_file(dir / "array" / "init.t",
                  "PROJ_NUM = 3\nPROJ_ANGLE = 0\nPROJ_ANGLE = 45\nPROJ_ANGLE = 90\n");
  const e2e::RunResult shape = e2e::run(
      kTruthscore, {"2d", "array/origin.txt", "array/origin.txt", "array/init.t", "array/proj.npy"},
      dir.path());
  EXPECT_EQ(shape.status, 1);
  EXPECT_NE(shape.err.find("'array/proj.npy': the array holds 400 values in 2 dimensions; the "
                           "settings ask for 300 as (angles, bins)"),
            std::string::npos)
      << shape.err;

  const std::vector<std::string> before = e2e::names_in(dir / "bad");
  const e2e::RunResult refused =
      e2e::run(sinoforge, {"-r", "-c", "5", "-w", "bad", "--noise", "gaussian:-1"}, dir.path());
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("sinoforge: --noise 'gaussian:-1': SIGMA -1 lies outside"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(e2e::names_in(dir / "bad"), before);
}

// voxelbreed --volume writes the result's cube; it is the cube truthscore
// draws for the same result, byte for byte, as .npy and as TIFF.
TEST(ResultVolume, VoxelbreedsVolumeIsTheJudgesDrawingOfItsResult) {
  e2e::TempDir dir;
  expectRan(e2e::run(kSpherecast, {"-s", "8", "-p", "24", "-a", "3"}, dir.path()), "case");
  const bool tiff = [&] {
    const e2e::RunResult r =
        e2e::run(kTruthscore,
                 {"3d", "Rudavi_conf.txt", "Rudavi_conf.txt", "projections.txt", "--volumes", "t"},
                 dir.path());
    return r.status == 0 && std::filesystem::exists(dir / "t_truth.tif");
  }();
  std::vector<std::string> names = {"r.npy"};
  if (tiff) names.push_back("r.tif");
  for (const std::string& name : names) {
    const e2e::RunResult run =
        e2e::run(kVoxelbreed,
                 {"-s", "1", "-t", "-b", "20000", "-j", "1", "-o", "result.txt", "--volume", name},
                 dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
  }
  expectRan(e2e::run(kTruthscore,
                     {"3d", "Rudavi_conf.txt", "result.txt", "projections.txt", "--volumes", "v"},
                     dir.path()),
            "judge");
  EXPECT_EQ(read_file(dir / "r.npy"), read_file(dir / "v_result.npy"));
  if (tiff) {
    EXPECT_EQ(read_file(dir / "r.tif"), read_file(dir / "v_result.tif"));
  }
  const e2e::RunResult refused =
      e2e::run(kVoxelbreed, {"-s", "1", "-m", "1", "-o", "x.txt", "--volume", "no/such/dir/r.npy"},
               dir.path());
  EXPECT_EQ(refused.status, 255);
  EXPECT_NE(
      refused.err.find("voxelbreed: cannot write 'no/such/dir/r.npy': No such file or directory"),
      std::string::npos)
      << refused.err;
}

}  // namespace
