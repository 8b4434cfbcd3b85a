// How the 3D programs seed: consecutive explicit seeds give unrelated test
// cases, and spherecast and voxelbreed started in the same second (the
// natural "spherecast && voxelbreed") draw different sequences, so the
// reconstruction does not start from the answer.

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "test_support/program_runner.h"

namespace {

const std::string kSpherecast = SPHERECAST_EXE;
const std::string kVoxelbreed = VOXELBREED_EXE;

// Sphere counts are 1 ... 10, equally likely: two neighbours agree with
// probability 1/10, about 2.3 of 23 pairs. With the plain generator seeds
// 1 ... 24 gave 9 9 8 8 6 7 5 5 3 4 2 2 1 1 9 10 8 8 7 7 5 5 4 4: ten equal
// pairs, counts falling in step with the seed. Seven or more equal pairs
// happen by chance less than once in 150 sweeps, three equal counts in a
// row less than once in 5.
TEST(SpherecastSeeding, ConsecutiveSeedsGiveUnrelatedCases) {
  std::vector<int> counts;
  std::string shown;
  for (int s = 1; s <= 24; ++s) {
    test_support::TempFolder dir;
    const test_support::RunResult r =
        test_support::run(kSpherecast, {"-s", std::to_string(s), "-p", "64"}, dir.path());
    ASSERT_EQ(r.status, 0) << s;
    counts.push_back(std::stoi(test_support::read_file(dir / "Rudavi_conf.txt")));
    shown += std::to_string(counts.back()) + " ";
  }
  int equal_pairs = 0, longest_run = 1, run = 1;
  for (std::size_t k = 1; k < counts.size(); ++k) {
    if (counts[k] == counts[k - 1]) {
      ++equal_pairs;
      longest_run = std::max(longest_run, ++run);
    } else {
      run = 1;
    }
  }
  EXPECT_LE(equal_pairs, 6) << shown;
  EXPECT_LE(longest_run, 2) << shown;
}

// spherecast without -s, then voxelbreed without -s, both reading the clock
// in one second (the clock is read before the first and after the second
// run; equal readings prove it). The plain clock in both would make
// voxelbreed's member 0 spherecast's configuration: best fitness 0 at once.
TEST(SpherecastSeeding, VoxelbreedDoesNotStartFromSpherecastsAnswer) {
  struct Case {
    const char* size;
    const char* population;
  };
  const Case cases[] = {{"50", "1"}, {"40", "20"}, {"64", "5"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("-p ") + c.size + ", population " + c.population);
    bool same_second = false;
    for (int attempt = 0; attempt < 20 && !same_second; ++attempt) {
      test_support::TempFolder dir;
      const std::time_t before = std::time(nullptr);
      const test_support::RunResult made =
          test_support::run(kSpherecast, {"-p", c.size}, dir.path());
      const test_support::RunResult run =
          test_support::run(kVoxelbreed, {"-p", c.population, "-m", "1", "-j", "1"}, dir.path());
      same_second = std::time(nullptr) == before;
      ASSERT_EQ(made.status, 0);
      ASSERT_EQ(run.status, 0) << run.out;
      if (!same_second) continue;
      int best = -1;
      ASSERT_EQ(std::sscanf(run.out.c_str(), "best fitness: %d", &best), 1) << run.out;
      EXPECT_GT(best, 0) << "voxelbreed started from the configuration spherecast drew";
      EXPECT_NE(test_support::read_file(dir / "result_conf.txt"),
                test_support::read_file(dir / "Rudavi_conf.txt"));
    }
    EXPECT_TRUE(same_second) << "no pair of runs fell into one second";
  }
}

}  // namespace
