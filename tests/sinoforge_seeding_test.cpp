// How the 2D programs seed: a reconstruction started in the same second as
// the generator command that made its case (clock-seeded both) must not
// generate that very case as its first configuration.

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support/program_runner.h"

namespace fs = std::filesystem;

namespace {

const std::string kExe = SINOFORGE_EXE;

const char* const kFourViews =
    "PROJ_NUM = 4\nPROJ_ANGLE = 0\nPROJ_ANGLE = 45\nPROJ_ANGLE = 90\nPROJ_ANGLE = 135\n";

// The first configuration of a circle list: its count line and entries.
std::string first_configuration(const std::string& list) {
  const std::vector<std::string> lines = test_support::lines_of(list);
  if (lines.empty()) return "";
  std::string conf;
  const std::size_t n = static_cast<std::size_t>(std::stoi(lines[0]));
  for (std::size_t k = 0; k <= n && k < lines.size(); ++k) conf += lines[k] + "\n";
  return conf;
}

// "sinoforge -r -c K -w case" and then the driver on case/proj.txt with a
// plan that begins with K circles, both reading the clock in one second.
// Scored exactly on noise-free views, the leaked truth would score 0 in the
// first generation; the plain clock in both makes the driver's first
// configuration the case itself.
TEST(SinoforgeSeeding, DriverDoesNotStartFromTheGeneratorsCase) {
  for (const int circles : {4, 6}) {
    SCOPED_TRACE(std::to_string(circles) + " circles");
    bool same_second = false;
    for (int attempt = 0; attempt < 20 && !same_second; ++attempt) {
      test_support::TempFolder dir;
      fs::create_directories(dir / "case");
      fs::create_directories(dir / "run" / "out");
      test_support::write_file(dir / "case" / "init.t", kFourViews);
      test_support::write_file(dir / "run" / "init.t",
                               std::string(kFourViews) + "PROJECTOR = EXACT\n");
      test_support::write_file(dir / "run" / "out" / "init.t", kFourViews);
      test_support::write_file(dir / "run" / "conf.txt", "1 " + std::to_string(circles) + " 4");
      test_support::write_file(dir / "run" / "parameters.t", "1 0 0 0 0 0 0.0025 0\n");
      const std::time_t before = std::time(nullptr);
      const test_support::RunResult made =
          test_support::run(kExe, {"-r", "-c", std::to_string(circles), "-w", "case"}, dir.path());
      if (made.status != 0) continue;  // no room for the inclusions: draw again
      fs::copy_file(dir / "case" / "proj.txt", dir / "run" / "toReconstruct_filter_o.t");
      const test_support::RunResult run = test_support::run(kExe, {}, dir / "run");
      same_second = std::time(nullptr) == before;
      ASSERT_EQ(run.status, 0) << run.out << run.err;
      if (!same_second) continue;
      EXPECT_NE(first_configuration(test_support::read_file(dir / "run" / "out" / "circles_g.t")),
                test_support::read_file(dir / "case" / "circles_g.t"));
      double best = -1;
      int index = -1;
      ASSERT_EQ(std::sscanf(run.out.c_str(), "best_value: %lf\tindex: %d", &best, &index), 2)
          << run.out;
      EXPECT_GT(best, 0) << "the driver started from the case it reconstructs";
    }
    EXPECT_TRUE(same_second) << "no pair of runs fell into one second";
  }
}

}  // namespace
