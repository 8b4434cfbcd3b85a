// spherecast's pair of files under fatal signals and on a full disk: the
// configuration and its projections are replaced together or not at all,
// and no temporary is left, whatever moment a signal hits.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/random.h"
#include "test_support/program_runner.h"
#include "tests/bad_input_table.h"
#include "tests/small_file_system.h"
#include "test_support/spawned_program.h"

namespace fs = std::filesystem;

namespace {

const std::string kExe = SPHERECAST_EXE;
constexpr int kTimeoutMs = 300000;  // a bound for a hung run, not a measurement

const std::string kOldConf = "1\n9 9 9 5\n";
const std::string kOldProjs = "10\nearlier";

// A whole projections file of picture size n: the size line and 3 n^2
// values, each followed by a space.
bool whole_projections(const std::string& text, long long n) {
  if (text.rfind(std::to_string(n) + "\n", 0) != 0) return false;
  long long values = 0;
  for (char c : text) values += c == ' ';
  return values == 3 * n * n && text.back() == ' ';
}

bool whole_conf(const std::string& text) {
  const std::vector<std::string> lines = test_support::lines_of(text);
  return !lines.empty() && text.back() == '\n' &&
         lines.size() == static_cast<std::size_t>(std::atoi(lines[0].c_str())) + 1;
}

// SIGINT, SIGTERM, SIGHUP and SIGPIPE at random moments of a run at picture
// size 1000, whose projections file takes 8 MB and a good part of the run
// to write: no temporary is ever left (before, one of up to 10 MB was), and
// each file is the earlier one or a whole new one.
TEST(SpherecastReliability, SignalsDuringTheWriteLeaveNoTemporaries) {
  test_support::TempFolder dir;
  const std::vector<std::string> args = {"-s", "8", "-p", "1000"};
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(test_support::run(kExe, args, dir.path()).status, 0);
  const long span_us = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
  const std::string new_conf = test_support::read_file(dir / "Rudavi_conf.txt");
  const unsigned seed = 1000;
  stdgen::srand(seed);
  const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
  int killed = 0, replaced = 0;
  for (int k = 0; k < 32; ++k) {
    test_support::write_file(dir / "Rudavi_conf.txt", kOldConf);
    test_support::write_file(dir / "projections.txt", kOldProjs);
    spawned::Program p(kExe, args, dir.path());
    ASSERT_TRUE(p.started());
    usleep(
        static_cast<useconds_t>(stdgen::rand() * 32768L % (span_us + 1) + stdgen::rand() % 1000));
    kill(p.pid(), signals[k % 4]);
    ASSERT_TRUE(p.wait(kTimeoutMs));
    killed += p.killed_by() != 0;
    const std::vector<std::string> left = bad_input::temporaries(dir.path());
    EXPECT_EQ(left, std::vector<std::string>{}) << "seed " << seed << " shot " << k;
    for (const std::string& name : left) fs::remove(dir / name);
    const std::string conf = test_support::read_file(dir / "Rudavi_conf.txt");
    const std::string projs = test_support::read_file(dir / "projections.txt");
    EXPECT_TRUE(conf == kOldConf || conf == new_conf) << "seed " << seed << " shot " << k;
    EXPECT_TRUE(projs == kOldProjs || whole_projections(projs, 1000))
        << "seed " << seed << " shot " << k << ": " << projs.substr(0, 40);
    replaced += projs != kOldProjs;
  }
  // Both ends of the run were hit: some shots ended it, some came too late.
  EXPECT_GT(killed, 0);
  EXPECT_GT(replaced, 0);
}

// On a file system that has room for the configuration but not for its
// projections, neither file of an earlier pair is replaced (before, the new
// truth stood beside the old projections). Where no file system can be
// mounted, a file size limit fails the write the same way.
TEST(SpherecastReliability, FullDiskKeepsThePairTogether) {
  small_fs::SmallFileSystem disk(256 * 1024);
  spawned::Options options;
  if (disk.mounted()) {
    test_support::write_file(disk / "Rudavi_conf.txt", kOldConf);
    test_support::write_file(disk / "projections.txt", kOldProjs);
    disk.fill_leaving(8 * 1024);
  } else {
    std::printf("no mount permitted: a file size limit stands in for the full disk\n");
    test_support::write_file(disk / "Rudavi_conf.txt", kOldConf);
    test_support::write_file(disk / "projections.txt", kOldProjs);
    options.file_size_limit = 2000;
  }
  spawned::Program p(kExe, {"-s", "4"}, disk.path(), options);
  ASSERT_TRUE(p.started());
  ASSERT_TRUE(p.wait(kTimeoutMs));
  EXPECT_EQ(p.exit_status(), 255);
  EXPECT_EQ(p.out, "Can't write output file.\nCan't write projections.\n");
  EXPECT_EQ(test_support::read_file(disk / "Rudavi_conf.txt"), kOldConf);
  EXPECT_EQ(test_support::read_file(disk / "projections.txt"), kOldProjs);
  EXPECT_EQ(bad_input::temporaries(disk.path()), std::vector<std::string>{});

  // With room again, the pair is written and belongs together.
  fs::remove(disk / "filler");
  spawned::Program again(kExe, {"-s", "4"}, disk.path());
  ASSERT_TRUE(again.started());
  ASSERT_TRUE(again.wait(kTimeoutMs));
  EXPECT_EQ(again.exit_status(), 0);
  EXPECT_TRUE(whole_conf(test_support::read_file(disk / "Rudavi_conf.txt")));
  EXPECT_TRUE(whole_projections(test_support::read_file(disk / "projections.txt"), 50));
}

}  // namespace
