// voxelbreed stopped by a real signal in the middle of its iterations: the
// first SIGINT or SIGTERM lets the generation in progress finish, then the
// run simplifies and writes "result_conf.txt" exactly as a normal end does,
// with status 130 or 143. A second signal ends it at once and leaves the old
// result alone. The log (-l) holds a whole row for every iteration run, in
// both cases.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "test_support/program_runner.h"
#include "test_support/spawned_program.h"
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

// A signal is answered within a second in every mode, size, search and
// thread count, in the tuned search's refinement too: the scoring threads
// stop at their next task, the generation in progress is dropped (the
// population stands as before it) and the run finishes as an interrupted
// run does. Each run is signalled once it has been under way for a while;
// its reaction is the time from the signal to the reason line on standard
// error. On a machine so busy that the program did not get the processor,
// the processor time it took after the signal (all threads) stands for
// the reaction instead; both are printed.
TEST_F(VoxelbreedInterrupt, SignalAnsweredWithinASecondInEveryModeSizeAndThreadCount) {
  const int processors = static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
  struct Case {
    int n;
    int axes;
    bool tuned;
    bool refinement;  // tuned, one generation: the signal comes in the refinement
  };
  std::vector<Case> cases;
  for (const int n : {50, 128, 200})
    for (const int axes : {1, 3}) {
      cases.push_back({n, axes, false, false});
      cases.push_back({n, axes, true, false});
      // A refinement from a member of a population of 4 after one
      // generation: many rounds (seconds) at this size.
      if (n == 200) cases.push_back({n, axes, true, true});
    }
  for (const Case& c : cases) {
    for (const int threads : {1, processors}) {
      if (c.refinement && threads != 1) continue;
      const std::string what = "n " + std::to_string(c.n) + ", axes " + std::to_string(c.axes) +
                               (c.tuned ? (c.refinement ? ", tuned, in the refinement" : ", tuned")
                                        : ", genetic algorithm") +
                               ", -j " + std::to_string(threads);
      SCOPED_TRACE(what);
      test_support::TempFolder dir;
      const test_support::RunResult made = test_support::run(
          kSpherecast, {"-s", "23", "-p", std::to_string(c.n), "-a", std::to_string(c.axes)},
          dir.path());
      ASSERT_EQ(made.status, 0) << made.out;
      // One value raised by one, so that no run ends on a perfect fit.
      std::string text = test_support::read_file(dir / "projections.txt");
      const std::size_t first = text.find_first_of("0123456789", text.find('\n'));
      const std::size_t end = text.find_first_not_of("0123456789", first);
      ASSERT_NE(end, std::string::npos);
      text.replace(first, end - first, std::to_string(std::atoi(text.c_str() + first) + 1));
      test_support::write_file(dir / "projections.txt", text);
      std::vector<std::string> args = {
          "-s", "3",  "-p", c.refinement ? "4" : "300",    "-j", std::to_string(threads),
          "-e", "-1", "-m", c.refinement ? "1" : kEndless, "-l", "log.csv"};
      if (c.tuned) {
        args.push_back("-t");
      } else {
        for (const char* a : {"-1", "0.5", "-2", "0.3", "-3", "0.4", "-4", "0.4"})
          args.push_back(a);
      }
      spawned::Program p(kExe, args, dir.path());
      ASSERT_TRUE(p.started());
      ASSERT_TRUE(p.wait_until_catching({SIGINT, SIGTERM}, kStartTimeoutMs)) << p.err;
      // Under way: the log's row of the first generation is written (the
      // refinement follows it; standard output is not flushed per line).
      const auto until =
          std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
      while (p.running() && lines_of(test_support::read_file(dir / "log.csv")).size() < 2 &&
             std::chrono::steady_clock::now() < until)
        p.pump(10);
      p.pump(c.refinement ? 200 : 500);
      ASSERT_TRUE(p.running()) << "ended before the signal: " << p.err;
      const double cpuBefore = p.cpu_seconds_so_far();
      const auto sent = std::chrono::steady_clock::now();
      ASSERT_EQ(kill(p.pid(), SIGTERM), 0);
      // An end seen before a pump lets that pump read what the program
      // wrote last: the reason line may come with the end.
      double answered = -1;
      while (answered < 0 &&
             std::chrono::steady_clock::now() - sent < std::chrono::milliseconds(kEndTimeoutMs)) {
        const bool ended = !p.running();
        p.pump(5);
        if (p.err.find("interrupted after iteration") != std::string::npos)
          answered = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
        else if (ended)
          break;
      }
      ASSERT_TRUE(p.wait(kEndTimeoutMs));
      EXPECT_EQ(p.exit_status(), 143) << p.err;
      ASSERT_GE(answered, 0) << p.err;
      const double cpuAfter = cpuBefore >= 0 ? p.cpu_seconds() - cpuBefore : -1;
      std::printf("[ reaction ] %s: %.3f s after the signal, %.3f processor s\n", what.c_str(),
                  answered, cpuAfter);
      EXPECT_TRUE(answered <= 1.0 || (cpuAfter >= 0 && cpuAfter <= 1.0))
          << "answered " << answered << " s after the signal, " << cpuAfter << " processor s; "
          << p.err;
      if (c.refinement) {
        // The one generation was logged before the signal: it came in the
        // refinement, which counts as iteration 2.
        EXPECT_NE(p.err.find("interrupted after iteration 2;"), std::string::npos) << p.err;
      }
    }
  }
}

}  // namespace
