// The whole chain with the built programs: make a case, reconstruct it with
// a seed, judge the result with truthscore, and check the scores against a
// plain oracles of test_support.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#include "judge/pictures.h"
#include "test_support/program_runner.h"
#include "test_support/voxel_oracle_2d.h"
#include "test_support/voxel_oracle_3d.h"

namespace {

namespace fs = std::filesystem;

// Splits the line into a map, so the order of the keys is not checked here. Looking up a key that
// was not printed yields an empty string, which then fails its comparison.
std::map<std::string, std::string> parsePairs(const std::string& out) {
  std::map<std::string, std::string> m;
  EXPECT_FALSE(out.empty());
  EXPECT_EQ(out.back(), '\n');
  // The first line end must also be the last character, which rules out a second line.
  EXPECT_EQ(out.find('\n'), out.size() - 1) << "one line";
  std::istringstream in(out);
  for (std::string pair; in >> pair;) {
    const std::size_t eq = pair.find('=');
    EXPECT_NE(eq, std::string::npos) << pair;
    m[pair.substr(0, eq)] = pair.substr(eq + 1);
  }
  return m;
}

// Reads whole numbers across spaces and line ends alike and stops at the first thing that is not
// one.
std::vector<long long> numbers(const std::string& text) {
  std::istringstream in(text);
  std::vector<long long> v;
  for (long long x; in >> x;) v.push_back(x);
  return v;
}

// Six decimals, as the command prints its ratios, so the scores can be compared as text without a
// tolerance.
std::string fixed6(double v) {
  char s[64];
  std::snprintf(s, sizeof s, "%.6f", v);
  return s;
}

// The picture `name` was written and opens in netpbm's reader as colour;
// a build without Cairo writes none.
void expectPicture(const fs::path& dir, const std::string& name) {
  const std::string file = (dir / (name + ".png")).string();
  // A failed ASSERT leaves this helper only; the calling test goes on with the next picture.
  ASSERT_EQ(fs::exists(file), picturesSupported()) << file;
  if (!picturesSupported()) return;
  ASSERT_STRNE(PNGTOPNM_EXE, "") << "pngtopnm not found at configure time: install netpbm";
  const test_support::RunResult read = test_support::run(PNGTOPNM_EXE, {file}, dir);
  EXPECT_EQ(read.status, 0) << file << ": " << read.err;
  // P6 is the mark of a binary colour image in netpbm; a grey picture would come out as P5.
  EXPECT_EQ(read.out.substr(0, 2), "P6") << file;
}

// ---------------------------------------------------------------------------
// 3D: the configurations as written, drawn by the plain voxel oracle.

std::vector<Rudavi> spheresOf(const std::string& text) {
  // The first number is the count, then four follow for each sphere. For "1 10 10 4 3" the loop
  // takes i = 1 and stops at i = 5. An incomplete last group is dropped, and the count check then
  // reports it. An empty text throws at v.at(0).
  const std::vector<long long> v = numbers(text);
  std::vector<Rudavi> s;
  for (std::size_t i = 1; i + 3 < v.size(); i += 4)
    s.push_back({static_cast<std::int32_t>(v[i]), static_cast<std::int32_t>(v[i + 1]),
                 static_cast<std::int32_t>(v[i + 2]), static_cast<std::int32_t>(v[i + 3])});
  EXPECT_EQ(static_cast<long long>(s.size()), v.at(0));
  return s;
}

std::vector<std::uint8_t> draw(const std::vector<Rudavi>& spheres, long long n) {
  return test_support::oracleCube(confOf(spheres), static_cast<int>(n));
}

TEST(TruthscoreEndToEnd, ThreeDScoresOfASeededReconstruction) {
  test_support::TempFolder dir;
  // The programs run in the same folder and hand their files on by name, so the order is fixed:
  // make the case, reconstruct, then judge.
  ASSERT_EQ(test_support::run(SPHERECAST_EXE, {"-s", "11", "-p", "24"}, dir.path()).status, 0);
  const test_support::RunResult breed =
      test_support::run(VOXELBREED_EXE,
                        {"-s", "12", "-p", "40", "-m", "60", "-1", "0.3", "-2", "0.3", "-3", "0.4",
                         "-4", "0.4", "-j", "1"},
                        dir.path());
  ASSERT_EQ(breed.status, 0) << breed.out;
  // The search goes from the end because the program reports repeatedly; the last report holds the
  // final best. Without such a line substr throws and the test fails.
  const std::string lastLine = breed.out.substr(breed.out.rfind("iteration: "));
  int iteration = 0, best = -1, index = 0;
  ASSERT_EQ(std::sscanf(lastLine.c_str(), "iteration: %d - best fitness: %d (%d)", &iteration,
                        &best, &index),
            3);

  const test_support::RunResult r = test_support::run(
      TRUTHSCORE_EXE,
      {"3d", "Rudavi_conf.txt", "result_conf.txt", "projections.txt", "--png", "pic"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.empty(), picturesSupported()) << r.err;  // a note without Cairo
  std::map<std::string, std::string> s = parsePairs(r.out);

  const long long n = 24;
  const std::vector<Rudavi> truth = spheresOf(test_support::read_file(dir / "Rudavi_conf.txt"));
  const std::vector<Rudavi> result = spheresOf(test_support::read_file(dir / "result_conf.txt"));
  std::vector<Rudavi> mirrored = truth;
  // Mirrors in z within the cube: with n = 24, height 4 becomes 19.
  for (Rudavi& m : mirrored) m.z = static_cast<std::int32_t>(n - 1 - m.z);
  const std::vector<std::uint8_t> t = draw(truth, n), res = draw(result, n), mt = draw(mirrored, n);
  // Voxels are 0 or 1, so adding them counts them. The mirrored truth is counted on its own rather
  // than taken to equal the truth's count.
  long long nt = 0, nr = 0, both = 0, mirrorBoth = 0, mirrorCount = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    nt += t[i];
    nr += res[i];
    both += t[i] && res[i];
    mirrorCount += mt[i];
    mirrorBoth += mt[i] && res[i];
  }
  long long ft = 0, fr = 0, fboth = 0, fitness = 0;
  const std::vector<long long> proj = numbers(test_support::read_file(dir / "projections.txt"));
  for (long long x = 0; x < n; ++x)
    for (long long y = 0; y < n; ++y) {
      // Voxels run with z fastest, then y, then x, so this inner loop sums one column along z. A
      // column with at least one voxel belongs to the footprint.
      long long ct = 0, cr = 0;
      for (long long z = 0; z < n; ++z) {
        ct += t[(x * n + y) * n + z];
        cr += res[(x * n + y) * n + z];
      }
      ft += ct > 0;
      fr += cr > 0;
      fboth += ct > 0 && cr > 0;
      // The file holds the side and then three planes of n * n counts, each compared with the same
      // column along z. For b = 1, x = 0, y = 2 the index is 1 + 576 + 2 = 579. The at() throws if
      // the file is too short.
      for (long long b = 0; b < 3; ++b)
        fitness += std::llabs(proj.at(1 + b * n * n + x * n + y) - cr);
    }

  EXPECT_EQ(s["mode"], "z");
  EXPECT_EQ(s["n"], "24");
  EXPECT_EQ(s["fitness_truth"], "0");
  // The fitness is checked twice: against what the reconstruction program reported and against the
  // sum worked out above from the files.
  EXPECT_EQ(s["fitness_result"], std::to_string(best)) << "the best voxelbreed printed last";
  EXPECT_EQ(s["fitness_result"], std::to_string(fitness));
  EXPECT_EQ(s["voxels_truth"], std::to_string(nt));
  EXPECT_EQ(s["voxels_result"], std::to_string(nr));
  // Voxels set in just one of the two: each shared voxel is in both counts, so it is taken off
  // twice.
  EXPECT_EQ(s["misclassified"], std::to_string(nt + nr - 2 * both));
  EXPECT_EQ(s["rnmp"], fixed6(double(nt + nr - 2 * both) / nt));
  EXPECT_EQ(s["dice"], fixed6(2.0 * both / (nt + nr)));
  EXPECT_EQ(s["jaccard"], fixed6(double(both) / (nt + nr - both)));
  EXPECT_EQ(s["dice_mirror"], fixed6(2.0 * mirrorBoth / (mirrorCount + nr)));
  EXPECT_EQ(s["dice_footprint"], fixed6(2.0 * fboth / (ft + fr)));
  EXPECT_EQ(s["count_truth"], std::to_string(truth.size()));
  EXPECT_EQ(s["count_result"], std::to_string(result.size()));
  EXPECT_EQ(s["truth_reproduces"], "1");
  // Also catches a key that is added to the output without being checked here.
  EXPECT_EQ(s.size(), 24u);

  for (const char* name : {"pic_proj_z", "pic_proj_y", "pic_proj_x", "pic_slices", "pic_view"})
    expectPicture(dir.path(), name);
}

// ---------------------------------------------------------------------------
// 2D: a case from a given configuration (noise-free), a seeded
// reconstruction, its printed best configuration as out/result.txt.

std::vector<Circle> circlesOf(const std::string& text) {
  // Reads the count and then that many circles; text after them is ignored. A list that ends early
  // leaves the stream failed, which the check at the end reports.
  std::istringstream in(text);
  int count = 0;
  in >> count;
  std::vector<Circle> c(count);
  // Circle lists are read in single precision, as the programs read them.
  for (Circle& k : c) {
    float x = 0, y = 0, r = 0;
    in >> x >> y >> r;
    k = {x, y, r};
  }
  EXPECT_TRUE(in) << text;
  return c;
}

// The picture of the circles as listed (wall, bore, inclusions).
std::vector<std::uint8_t> render(const std::vector<Circle>& c, int size) {
  CircConf conf;
  // The count is kept beside the list and has to agree with it.
  conf.nr_objects = static_cast<int>(c.size());
  conf.data = c;
  return test_support::oraclePicture(conf, size);
}

TEST(TruthscoreEndToEnd, TwoDScoresOfASeededReconstruction) {
  test_support::TempFolder dir;
  // Two folders keep the sides apart: "case" holds the known truth and its projections, "run" what
  // the reconstruction reads and writes. "run/out" must exist before files are put into it.
  fs::create_directories(dir / "case");
  fs::create_directories(dir / "run/out");
  const std::string init =
      "PROJ_NUM = 4\nPROJ_ANGLE = 0\nPROJ_ANGLE = 45\nPROJ_ANGLE = 90\nPROJ_ANGLE = 135\n"
      "PIC_SIZE = 64\n";
  test_support::write_file(dir / "case/init.t", init);
  test_support::write_file(dir / "run/init.t", init);
  // The starting population is built for the picture of out/init.t.
  test_support::write_file(dir / "run/out/init.t", init);
  // Five entries: the wall, the bore and three inclusions, hence the count_truth of 3 below.
  test_support::write_file(dir / "case/circles_o.t",
                           "5\n32 32 30\n32 32 25\n24 30 5\n40 34 6\n30 42 5\n");
  const test_support::RunResult made = test_support::run(SINOFORGE_EXE, {"-w", "case"}, dir.path());
  ASSERT_EQ(made.status, 0) << made.out;
  // The projections made from the truth become the measured input of the reconstruction. This is
  // the only thing handed from one folder to the other.
  fs::copy_file(dir / "case/proj.txt", dir / "run/toReconstruct_filter_o.t");
  test_support::write_file(dir / "run/conf.txt", "2  4 5  15 15\n");
  test_support::write_file(dir / "run/parameters.t", "150 0 0.25 0.05 0.05 0.05 0.0025 0.2 7\n");
  const test_support::RunResult run = test_support::run(SINOFORGE_EXE, {}, dir / "run");
  ASSERT_EQ(run.status, 0) << run.out;
  // The best configuration follows the last "iter: " line.
  const std::string tail = run.out.substr(run.out.rfind("iter: "));
  // Skips the "iter: " line itself, so the file begins with the count of circles. It runs to the
  // end of the output, which does no harm as circlesOf stops after the counted entries.
  test_support::write_file(dir / "run/out/result.txt", tail.substr(tail.find('\n') + 1));
  double printedBest = 0;
  ASSERT_EQ(std::sscanf(run.out.substr(run.out.rfind("best value: ")).c_str(), "best value: %lf",
                        &printedBest),
            1);

  // No MEASURED file is given, so the command projects the truth itself. The run parameters come
  // from parameters.t beside run/init.t, the same ones the reconstruction used.
  const test_support::RunResult r = test_support::run(
      TRUTHSCORE_EXE, {"2d", "case/origin.txt", "run/out/result.txt", "run/init.t", "--png", "pic"},
      dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.empty(), picturesSupported()) << r.err;  // a note without Cairo
  std::map<std::string, std::string> s = parsePairs(r.out);

  const std::vector<Circle> truth = circlesOf(test_support::read_file(dir / "case/origin.txt"));
  const std::vector<Circle> result = circlesOf(test_support::read_file(dir / "run/out/result.txt"));
  const std::vector<std::uint8_t> t = render(truth, 64), res = render(result, 64);
  // The same counts as in 3D, taken over the pixels of the two pictures.
  long long nt = 0, nr = 0, both = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    nt += t[i];
    nr += res[i];
    both += t[i] && res[i];
  }
  EXPECT_EQ(s["n"], "64");
  // Noise-free projections by the exact projector: the truth's exact score
  // is its penalty alone, 0.2 * 1 for five entries.
  EXPECT_EQ(s["fitness_truth_exact"], "0.200000");
  // The printed configuration keeps six digits of the run's best; its score
  // may differ from the printed best by a few bins' weight.
  EXPECT_NEAR(std::stod(s["fitness_result"]), printedBest, 0.0125) << r.out;
  EXPECT_EQ(s["pixels_truth"], std::to_string(nt));
  EXPECT_EQ(s["pixels_result"], std::to_string(nr));
  EXPECT_EQ(s["misclassified"], std::to_string(nt + nr - 2 * both));
  EXPECT_EQ(s["rnmp"], fixed6(double(nt + nr - 2 * both) / nt));
  EXPECT_EQ(s["dice"], fixed6(2.0 * both / (nt + nr)));
  EXPECT_EQ(s["count_truth"], "3");
  // Wall and bore are the first two entries and do not count as inclusions.
  EXPECT_EQ(s["count_result"], std::to_string(result.size() - 2));
  // Entry 0 is the wall and entry 1 the bore in both lists, so they are compared by position. The
  // tolerance allows for the six printed decimals.
  EXPECT_NEAR(std::stod(s["wall_radius_error"]), std::fabs(result[0].r - truth[0].r), 1e-6);
  EXPECT_NEAR(std::stod(s["bore_centre_error"]),
              std::hypot(result[1].x - truth[1].x, result[1].y - truth[1].y), 1e-6);
  // The same 21 keys as in the CSV header of the 2D command test; a new key must be added in both
  // places.
  EXPECT_EQ(s.size(), 21u);

  for (const char* name : {"pic_truth", "pic_result", "pic_overlay"})
    expectPicture(dir.path(), name);
}

}  // namespace
