// sinoforge stopped by a real signal in the middle of its evolutionary loop:
// the first SIGINT or SIGTERM ends the loop after the generation in
// progress, and the run then reports, draws "out/result.pgm" and prints the
// best configuration exactly as a complete run does, with status 130 or 143.
// A second signal ends it at once and leaves the old files alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "acquisition2d/image_output.h"
#include "geometry2d/circ_conf.h"
#include "geometry2d/circle_list.h"
#include "test_support/program_runner.h"
#include "tests/pipe_validity.h"
#include "test_support/spawned_program.h"

namespace fs = std::filesystem;

namespace {

using test_support::lines_of;
using test_support::names_in;

const std::string kExe = SINOFORGE_EXE;

// Generous bounds for a loaded machine; none of them is a measurement.
constexpr int kStartTimeoutMs = 120000;
constexpr int kEndTimeoutMs = 120000;
// Far more generations than any test waits for.
constexpr int kEndless = 2000000000;

// A reconstruction directory: twelve configurations of three inclusions
// against zero projections (nothing matches them, so only the generation
// limit or a signal ends the loop).
void prepare(const test_support::TempFolder& dir) {
  fs::create_directory(dir / "out");
  test_support::write_file(dir / "conf.txt", "1 5 12");
  char params[200];
  std::snprintf(params, sizeof params, "%d 0 0.25 0.1 0.1 0.1 0.0025 0.2 77\n", kEndless);
  test_support::write_file(dir / "parameters.t", params);
  std::string zeros;
  for (int k = 0; k < 4 * 100; ++k) zeros += "0\n";
  test_support::write_file(dir / "toReconstruct_filter_o.t", zeros);
}

// What a complete run prints after its loop: nine timing lines, the best
// value and the generation count, the best configuration.
struct Ending {
  std::vector<double> best_lines;  // "best_value: %lf\tindex: %d" lines of the loop
  std::vector<int> progress;       // "iter: %d" lines of the loop
  int report_lines = 0;
  double best_value = -1;
  int iter = -1;
  std::string best_text;
  CircConf best;
  bool parsed = false;
};

Ending parse(const std::string& out) {
  Ending e;
  const std::vector<std::string> lines = lines_of(out);
  std::size_t i = 0;
  for (; i < lines.size() && lines[i].find(" time: ") == std::string::npos; ++i) {
    double v;
    int n;
    if (std::sscanf(lines[i].c_str(), "best_value: %lf\tindex: %d", &v, &n) == 2) {
      e.best_lines.push_back(v);
    } else if (std::sscanf(lines[i].c_str(), "iter: %d", &n) == 1) {
      e.progress.push_back(n);
    } else {
      ADD_FAILURE() << "unexpected line in the loop: " << lines[i];
    }
  }
  for (; i < lines.size() && lines[i].find(" time: ") != std::string::npos; ++i) ++e.report_lines;
  if (i + 2 >= lines.size()) return e;
  if (std::sscanf(lines[i].c_str(), "best value: %lf", &e.best_value) != 1) return e;
  if (std::sscanf(lines[i + 1].c_str(), "iter: %d", &e.iter) != 1) return e;
  for (std::size_t k = i + 2; k < lines.size(); ++k) e.best_text += lines[k] + "\n";
  test_support::TempFolder scratch;
  test_support::write_file(scratch / "best.t", e.best_text);
  e.parsed = read_params((scratch / "best.t").string(), e.best) == 1;
  return e;
}

// The log holds whole rows only: the header, then generations 1, 2, ... of
// seven fields each, every line ended. Returns the last row's generation (0
// for the header alone), -1 when the log is not of that form.
int last_logged_generation(const std::string& log) {
  const std::vector<std::vector<std::string>> rows = test_support::csv_rows(log);
  if (log.empty() || log.back() != '\n' || rows.empty() || rows[0].size() != 7) return -1;
  for (std::size_t k = 1; k < rows.size(); ++k) {
    if (rows[k].size() != 7 || rows[k][0] != std::to_string(k)) return -1;
  }
  return static_cast<int>(rows.size()) - 1;
}

std::string picture_of(const CircConf& conf) {
  test_support::TempFolder scratch;
  const std::string name = (scratch / "oracle.pgm").string();
  EXPECT_EQ(write_PGM(conf, 100, 100, 255, name.c_str()), 1);
  return test_support::read_file(name);
}

// Starts a run and waits until its loop is under way: the handlers are
// installed right before the loop, then a few generations go by.
void start_loop(spawned::Program& p) {
  ASSERT_TRUE(p.started());
  ASSERT_TRUE(p.wait_until_catching({SIGINT, SIGTERM}, kStartTimeoutMs))
      << "the loop did not start; status " << p.exit_status() << "\n"
      << p.out;
  p.pump(300);
  ASSERT_TRUE(p.running()) << p.out;
}

TEST(SinoforgeInterrupt, FirstSignalFinishesTheRunAsACompleteOneWould) {
  for (const int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig == SIGINT ? "SIGINT" : "SIGTERM");
    test_support::TempFolder dir;
    prepare(dir);
    // An image of an earlier run: replaced whole.
    test_support::write_file(dir / "out" / "result.pgm", "P5 1 1 255\n\x01");
    spawned::Program p(kExe, {}, dir.path());
    start_loop(p);
    ASSERT_EQ(kill(p.pid(), sig), 0);
    ASSERT_TRUE(p.wait(kEndTimeoutMs)) << "no end after the signal";
    EXPECT_EQ(p.exit_status(), sig == SIGINT ? 130 : 143) << "killed by " << p.killed_by();
    const Ending e = parse(p.out);
    ASSERT_TRUE(e.parsed) << p.out;
    EXPECT_EQ(test_support::summary_of(p.err).steps, e.iter) << p.err;
    // Standard error says after which generation the run stopped, and where
    // the result is.
    EXPECT_EQ(test_support::without_summary(p.err),
              "sinoforge: interrupted after generation " + std::to_string(e.iter) +
                  "; the best configuration is printed above and drawn in "
                  "out/result.pgm\n");
    // The log holds a whole row for every generation run, and the listed
    // result is the printed one.
    EXPECT_EQ(last_logged_generation(test_support::read_file(dir / "out" / "log.csv")), e.iter);
    EXPECT_EQ(test_support::read_file(dir / "out" / "result.txt"), e.best_text);
    EXPECT_EQ(e.report_lines, 9);
    EXPECT_GE(e.iter, 1);
    EXPECT_LT(e.iter, kEndless);
    for (int n : e.progress) {
      EXPECT_EQ(n % 1000, 0) << n;
      EXPECT_LE(n, e.iter);
    }
    EXPECT_EQ(static_cast<int>(e.progress.size()), e.iter / 1000);
    // The first selection scores everyone, so there is at least one line.
    ASSERT_FALSE(e.best_lines.empty());
    EXPECT_NEAR(e.best_value, e.best_lines.back(), 1e-6);
    EXPECT_LT(e.best_value, 1e7);
    EXPECT_EQ(pipe_check::broken_rule(e.best, 100, 5.0), "") << e.best_text;

    // The image is the printed configuration, up to the six digits the
    // listing keeps.
    const std::string drawn = test_support::read_file(dir / "out" / "result.pgm");
    const std::string oracle = picture_of(e.best);
    ASSERT_EQ(drawn.size(), 15u + 100u * 100u);
    ASSERT_EQ(drawn.substr(0, 15), "P5 100 100 255\n");
    ASSERT_EQ(drawn.size(), oracle.size());
    int differing = 0;
    for (std::size_t k = 0; k < drawn.size(); ++k) differing += drawn[k] != oracle[k];
    EXPECT_LE(differing, 10);

    // Nothing but the run's own files (its generator calls write no case
    // files); no temporary is left.
    EXPECT_EQ(names_in(dir / "out"),
              (std::vector<std::string>{"circles_g.t", "log.csv", "result.pgm", "result.txt"}));
    int count = 0;
    std::vector<CircConf> confs;
    EXPECT_EQ(read_more_params((dir / "out" / "circles_g.t").string(), confs, count), 1);
    EXPECT_EQ(count, 12);
  }
}

// Two signals at once (the program is held while both are sent, so they
// arrive together): the first is handled, the second ends the process
// before anything is written. The earlier image stays as it was.
TEST(SinoforgeInterrupt, SecondSignalEndsTheRunAtOnce) {
  test_support::TempFolder dir;
  prepare(dir);
  const std::string earlier = "P5 1 1 255\n\x01";
  test_support::write_file(dir / "out" / "result.pgm", earlier);
  spawned::Program p(kExe, {}, dir.path());
  start_loop(p);
  ASSERT_EQ(kill(p.pid(), SIGSTOP), 0);
  ASSERT_EQ(kill(p.pid(), SIGINT), 0);
  ASSERT_EQ(kill(p.pid(), SIGTERM), 0);
  ASSERT_EQ(kill(p.pid(), SIGCONT), 0);
  ASSERT_TRUE(p.wait(kEndTimeoutMs)) << "no end after two signals";
  // Killed by the second of the two; the kernel hands over the lower-numbered first.
  EXPECT_TRUE(p.killed_by() == SIGTERM || p.killed_by() == SIGINT)
      << "status " << p.exit_status() << " signal " << p.killed_by();
  EXPECT_EQ(p.out.find("best value:"), std::string::npos);
  EXPECT_EQ(test_support::read_file(dir / "out" / "result.pgm"), earlier);
  // The log holds whole rows up to where the run was; no result list yet.
  EXPECT_GE(last_logged_generation(test_support::read_file(dir / "out" / "log.csv")), 0);
  EXPECT_EQ(names_in(dir / "out"),
            (std::vector<std::string>{"circles_g.t", "log.csv", "result.pgm"}));
  EXPECT_EQ(p.err, "");
}

}  // namespace
