// voxelbreed stopped by a real signal in the middle of its iterations: the
// first SIGINT or SIGTERM lets the generation in progress finish, then the
// run simplifies and writes "result_conf.txt" exactly as a normal end does,
// with status 130 or 143. A second signal ends it at once and leaves the old
// result alone. The log (-l) holds a whole row for every iteration run, in
// both cases.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "test_support/program_runner.h"
#include "tests/spawned_program.h"
#include "tests/sphere_files.h"

namespace fs = std::filesystem;

namespace {

using test_support::lines_of;
using test_support::names_in;

const std::string kExe = VOXELBREED_EXE;
const std::string kSpherecast = SPHERECAST_EXE;

// Generous bounds for a loaded machine; none of them is a measurement.
constexpr int kStartTimeoutMs = 120000;
constexpr int kEndTimeoutMs = 120000;
const std::string kEndless = "2000000000";

using sphere_files::numbers;
using sphere_files::Sphere;

// The configuration file format, checked exactly: a count line, then one
// "x y z r" line per sphere, every line ended.
bool parse_conf(const std::string& text, std::vector<Sphere>& spheres) {
  const std::vector<std::string> lines = lines_of(text);
  if (lines.empty() || text.back() != '\n') return false;
  const int count = std::atoi(lines[0].c_str());
  if (std::to_string(count) != lines[0] || count < 1) return false;
  if (lines.size() != static_cast<std::size_t>(count) + 1) return false;
  for (std::size_t k = 1; k < lines.size(); ++k) {
    const std::vector<long long> v = numbers(lines[k]);
    char text_line[200];
    if (v.size() != 4) return false;
    std::snprintf(text_line, sizeof text_line, "%lld %lld %lld %lld", v[0], v[1], v[2], v[3]);
    if (lines[k] != text_line) return false;
    spheres.push_back({v[0], v[1], v[2], v[3]});
  }
  return true;
}

struct Progress {
  int initial_best = -1;
  int iterations = 0;  // lines, checked to count 1, 2, ...
  int last_best = -1;
  bool well_formed = true;
};

Progress parse_progress(const std::string& out) {
  Progress p;
  const std::vector<std::string> lines = lines_of(out);
  if (lines.empty() || std::sscanf(lines[0].c_str(), "best fitness: %d", &p.initial_best) != 1) {
    p.well_formed = false;
    return p;
  }
  p.last_best = p.initial_best;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    int iteration, best, item;
    char tail;
    if (std::sscanf(lines[i].c_str(), "iteration: %d - best fitness: %d (%d)%c", &iteration, &best,
                    &item, &tail) != 3 ||
        iteration != static_cast<int>(i)) {
      p.well_formed = false;
      return p;
    }
    p.iterations = iteration;
    p.last_best = best;
  }
  return p;
}

// The log holds whole rows only: the header, then rows 0, 1, ... of nine
// fields each, every line ended. Returns the last row's iteration, -1 when
// the log is not of that form.
int last_logged_iteration(const std::string& log) {
  const std::vector<std::vector<std::string>> rows = test_support::csv_rows(log);
  if (log.empty() || log.back() != '\n' || rows.size() < 2 || rows[0].size() != 9) return -1;
  for (std::size_t k = 1; k < rows.size(); ++k) {
    if (rows[k].size() != 9 || rows[k][0] != std::to_string(k - 1)) return -1;
  }
  return static_cast<int>(rows.size()) - 2;
}

// Projections that no sphere set matches: spherecast's, with one value of
// the first block raised by one (every configuration has three equal
// blocks), so the run never stops on a perfect fit.
class VoxelbreedInterrupt : public ::testing::Test {
 protected:
  void SetUp() override {
    const test_support::RunResult r =
        test_support::run(kSpherecast, {"-s", "17", "-p", "20"}, dir_.path());
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<long long> v = numbers(test_support::read_file(dir_ / "projections.txt"));
    ASSERT_EQ(v.size(), 1u + 3 * 20 * 20);
    v[1] += 1;
    projections_ = std::to_string(v[0]) + "\n";
    for (std::size_t k = 1; k < v.size(); ++k) projections_ += std::to_string(v[k]) + " ";
    test_support::write_file(dir_ / "projections.txt", projections_);
    fs::remove(dir_ / "Rudavi_conf.txt");
  }

  // A run with every operator on and far more iterations than any test
  // waits for, started and waited for until its loop is under way: the
  // handlers are installed right before the loop, then a few generations go
  // by.
  void start(spawned::Program& p) {
    ASSERT_TRUE(p.started());
    ASSERT_TRUE(p.wait_until_catching({SIGINT, SIGTERM}, kStartTimeoutMs))
        << "the loop did not start; status " << p.exit_status() << "\n"
        << p.out.substr(0, 2000);
    p.pump(300);
    ASSERT_TRUE(p.running()) << p.out.substr(0, 2000);
  }

  const std::vector<std::string> args_ = {"-s", "5",   "-p", "30",     "-m", kEndless,
                                          "-1", "0.5", "-2", "0.3",    "-3", "0.4",
                                          "-4", "0.4", "-l", "log.csv"};
  test_support::TempFolder dir_;
  std::string projections_;
};

TEST_F(VoxelbreedInterrupt, FirstSignalFinishesTheRunAsANormalEndWould) {
  for (const int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig == SIGINT ? "SIGINT" : "SIGTERM");
    // A result of an earlier run: replaced whole.
    test_support::write_file(dir_ / "result_conf.txt", "1\n1 1 1 1\n");
    spawned::Program p(kExe, args_, dir_.path());
    start(p);
    ASSERT_EQ(kill(p.pid(), sig), 0);
    ASSERT_TRUE(p.wait(kEndTimeoutMs)) << "no end after the signal";
    EXPECT_EQ(p.exit_status(), sig == SIGINT ? 130 : 143) << "killed by " << p.killed_by();
    const Progress progress = parse_progress(p.out);
    ASSERT_TRUE(progress.well_formed) << p.out.substr(0, 2000);
    EXPECT_EQ(test_support::summary_of(p.err).steps, progress.iterations) << p.err;
    EXPECT_GE(progress.iterations, 1);
    // Standard error says after which iteration the run stopped, and where
    // the result is.
    EXPECT_EQ(test_support::without_summary(p.err),
              "voxelbreed: interrupted after iteration " + std::to_string(progress.iterations) +
                  "; result_conf.txt holds the best member\n");
    EXPECT_GT(progress.last_best, 0);
    EXPECT_LE(progress.last_best, progress.initial_best);
    ASSERT_FALSE(p.out.empty());
    EXPECT_EQ(p.out.back(), '\n');

    // The written member is the last printed best: simplification removes
    // only spheres that draw nothing of their own.
    std::vector<Sphere> spheres;
    const std::string result = test_support::read_file(dir_ / "result_conf.txt");
    ASSERT_TRUE(parse_conf(result, spheres)) << result;
    EXPECT_EQ(sphere_files::fitness(projections_, spheres), progress.last_best);
    // The log is complete: a row for every iteration printed.
    EXPECT_EQ(last_logged_iteration(test_support::read_file(dir_ / "log.csv")),
              progress.iterations);
    EXPECT_EQ(names_in(dir_.path()),
              (std::vector<std::string>{"log.csv", "projections.txt", "result_conf.txt"}));
  }
}

// Two signals at once (the program is held while both are sent, so they
// arrive together): the first is handled, the second ends the process
// before anything is written. The earlier result stays as it was.
TEST_F(VoxelbreedInterrupt, SecondSignalEndsTheRunAtOnce) {
  const std::string earlier = "1\n1 1 1 1\n";
  test_support::write_file(dir_ / "result_conf.txt", earlier);
  spawned::Program p(kExe, args_, dir_.path());
  start(p);
  ASSERT_EQ(kill(p.pid(), SIGSTOP), 0);
  ASSERT_EQ(kill(p.pid(), SIGINT), 0);
  ASSERT_EQ(kill(p.pid(), SIGTERM), 0);
  ASSERT_EQ(kill(p.pid(), SIGCONT), 0);
  ASSERT_TRUE(p.wait(kEndTimeoutMs)) << "no end after two signals";
  // Killed by the second of the two; the kernel hands over the lower-numbered first.
  EXPECT_TRUE(p.killed_by() == SIGTERM || p.killed_by() == SIGINT)
      << "status " << p.exit_status() << " signal " << p.killed_by();
  EXPECT_EQ(test_support::read_file(dir_ / "result_conf.txt"), earlier);
  // Even then the log holds whole rows up to where the run was.
  EXPECT_GE(last_logged_iteration(test_support::read_file(dir_ / "log.csv")), 0);
  EXPECT_EQ(names_in(dir_.path()),
            (std::vector<std::string>{"log.csv", "projections.txt", "result_conf.txt"}));
}

}  // namespace
