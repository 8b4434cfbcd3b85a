// sinoforge's reconstruction stopped at random moments and resumed from its
// last checkpoint (--checkpoint, --resume): killed outright (SIGKILL),
// stopped (SIGTERM) or asked for a checkpoint (SIGUSR1, then killed), again
// and again, until one run finishes. That run must give, byte for byte, the
// standard output (the timing report's elapsed seconds aside), the files of
// "out" (result.pgm, result.txt, circles_g.t), the log (its seconds aside)
// and the final checkpoint of the run never stopped, for the plain and the
// tuned search. And checkpoints that do not belong to the run, or are
// damaged, are refused with the reason before anything is written.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/checkpoint_file.h"
#include "test_support/program_runner.h"
#include "test_support/resume_chain.h"
#include "test_support/spawned_program.h"

namespace fs = std::filesystem;

namespace {

const std::string kExe = SINOFORGE_EXE;
constexpr int kTimeoutMs = 300000;

// The pipe the measured projections are made of, and its four views.
const char* const kKnownConf = "5\n50 50 45\n50 50 38\n35 55 8\n62 40 9\n50 68 7\n";
const char* const kFourViews =
    "PROJ_NUM = 4\nPROJ_ANGLE = 0\nPROJ_ANGLE = 45\nPROJ_ANGLE = 90\nPROJ_ANGLE = 135\n";
// Enough generations for "iter: 1000" lines and for a stop at a random
// moment to land anywhere in the run: in the generation phase, in the loop
// or in the tuned polish.
constexpr int kGenerations = 2500;

// Standard output without the timing report, whose whole seconds are
// elapsed time.
std::string without_timing(const std::string& out) {
  std::string kept;
  for (const std::string& line : test_support::lines_of(out))
    if (line.find(" time: ") == std::string::npos) kept += line + "\n";
  return kept;
}

int timing_lines(const std::string& out) {
  int n = 0;
  for (const std::string& line : test_support::lines_of(out))
    n += line.find(" time: ") != std::string::npos;
  return n;
}

// The checkpoint without its frame, its seconds, its timers and the log's
// length (which counts the digits of the log's seconds): what two runs of
// the same state share.
std::string checkpointState(const std::string& text) {
  std::string kept;
  int line = 0;
  for (const std::string& l : test_support::lines_of(text)) {
    if (++line <= 2 || l.rfind("seconds ", 0) == 0 || l.rfind("timers ", 0) == 0 ||
        l.rfind("log ", 0) == 0)
      continue;
    kept += l + "\n";
  }
  return kept;
}

class SinoforgeResume : public ::testing::Test {
 protected:
  // The measured projections, made once by the generator from kKnownConf.
  void SetUp() override {
    fs::create_directory(dir_ / "truth");
    test_support::write_file(dir_ / "truth" / "circles_o.t", kKnownConf);
    test_support::write_file(dir_ / "truth" / "init.t", kFourViews);
    const test_support::RunResult r = test_support::run(kExe, {"-w", "truth"}, dir_.path());
    ASSERT_EQ(r.status, 0) << r.err;
    projections_ = test_support::read_file(dir_ / "truth" / "proj.txt");
  }

  // A reconstruction directory with an empty "out": 24 configurations of
  // four inclusions, kGenerations generations, the seed, and the tuned
  // search when asked for.
  fs::path prepare(const std::string& name, bool tuned, int seed) const {
    const fs::path d = dir_ / name;
    fs::remove_all(d);
    fs::create_directories(d / "out");
    test_support::write_file(d / "init.t", kFourViews);
    test_support::write_file(d / "toReconstruct_filter_o.t", projections_);
    test_support::write_file(d / "conf.txt", "1 6 24\n");
    test_support::write_file(d / "parameters.t", parameters(kGenerations, tuned, seed));
    return d;
  }

  static std::string parameters(int generations, bool tuned, int seed) {
    return std::to_string(generations) + " 0 0.25 0.2 0.2 0.2 0.0025 0.2 " + std::to_string(seed) +
           (tuned ? " 1\n" : "\n");
  }

  test_support::TempFolder dir_;
  std::string projections_;
};

// Each case: the run never stopped, then a chain of runs each stopped at a
// random moment by a random signal and resumed, until one finishes. A run
// stopped before its first checkpoint starts again on an empty "out" (the
// generator's circles_g.t only grows).
TEST_F(SinoforgeResume, RunsStoppedAtRandomMomentsFinishAsTheRunNeverStopped) {
  std::mt19937 random(2902);
  int interruptions = 0, resumed = 0, restarted = 0, cases = 0, identical = 0;
  for (const bool tuned : {false, true})
    for (const int seed : {3, 11, 29, 41, 57, 73, 89, 97, 101, 113}) {
      SCOPED_TRACE(std::string(tuned ? "tuned" : "plain") + ", seed " + std::to_string(seed));
      const fs::path whole = prepare("whole", tuned, seed);
      const test_support::RunResult w =
          test_support::run(kExe, {"--checkpoint", "run.ckpt"}, whole);
      ASSERT_EQ(w.status, 0) << w.err;

      const fs::path part = prepare("part", tuned, seed);
      std::string out, err;
      for (int attempt = 0;; ++attempt) {
        std::vector<std::string> a = {
            "--checkpoint", "run.ckpt", "--checkpoint-iterations",
            std::to_string(std::uniform_int_distribution<>(20, 400)(random))};
        if (fs::exists(part / "run.ckpt")) {
          a.insert(a.end(), {"--resume", "run.ckpt"});
          ++resumed;
        } else if (attempt > 0) {
          fs::remove_all(part / "out");
          fs::create_directory(part / "out");
          ++restarted;
        }
        const test_support::ChainRun run = test_support::run_chain_link(
            kExe, a, part, attempt, random, {0, 350, 30}, interruptions, kTimeoutMs);
        ASSERT_EQ(run.problem, "") << "attempt " << attempt;
        // A run that a SIGTERM stopped in its loop ends as an interrupted
        // one (143); before the loop the signal ends it at once.
        if (run.exit_status == 0) {
          out = run.out;
          err = run.err;
          break;
        }
        ASSERT_TRUE(run.stopped()) << "attempt " << attempt << ": status " << run.exit_status
                                   << ", signal " << run.killed_by << "\n"
                                   << run.err;
      }
      ++cases;
      // Each comparison is an expectation of its own; a run counts as
      // identical when all of them hold.
      bool same = true;
      const auto expectSame = [&same](const std::string& got, const std::string& want,
                                      const char* what) {
        EXPECT_EQ(got, want) << what;
        same = same && got == want;
      };
      expectSame(without_timing(out), without_timing(w.out), "standard output");
      EXPECT_EQ(timing_lines(out), 9);
      expectSame(test_support::without_summary(err), test_support::without_summary(w.err),
                 "standard error");
      for (const char* file : {"result.pgm", "result.txt", "circles_g.t"})
        expectSame(test_support::read_file(part / "out" / file),
                   test_support::read_file(whole / "out" / file), file);
      expectSame(test_support::without_seconds(test_support::read_file(part / "out" / "log.csv")),
                 test_support::without_seconds(test_support::read_file(whole / "out" / "log.csv")),
                 "log.csv");
      expectSame(checkpointState(test_support::read_file(part / "run.ckpt")),
                 checkpointState(test_support::read_file(whole / "run.ckpt")),
                 "the final checkpoint");
      if (same) ++identical;
    }
  std::printf(
      "%d runs finished after %d interruptions, %d resumptions and %d fresh starts; %d of them "
      "identical to the run never stopped\n",
      cases, interruptions, resumed, restarted, identical);
}

// A checkpoint that is not this run's, or not whole, is refused with its
// reason on standard error (status 1) before anything is printed or
// written: the result and the log stay as they were.
TEST_F(SinoforgeResume, CheckpointsNotOfThisRunOrDamagedAreRefusedWithTheReason) {
  const fs::path d = prepare("run", false, 5);
  const test_support::RunResult made = test_support::run(kExe, {"--checkpoint", "good.ckpt"}, d);
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string good = test_support::read_file(d / "good.ckpt");
  const std::size_t bodyAt = good.find('\n', good.find('\n') + 1) + 1;
  const std::string body = good.substr(bodyAt);
  const auto reframed = [](const std::string& b) {
    return checkpoint_file::frame("sinoforge-checkpoint", 1, b);
  };
  // The body with the word after `key` (the first word of the line that
  // begins with it, or of the line after it) replaced by `to`.
  const auto replaced = [&body](const std::string& key, int words, const std::string& to) {
    std::string b = body;
    std::size_t at = b.find("\n" + key);
    EXPECT_NE(at, std::string::npos) << key;
    if (at == std::string::npos) return b;
    at += 1 + key.size();
    for (int k = 0; k < words; ++k) at = b.find_first_of(" \n", at) + 1;
    const std::size_t end = b.find_first_of(" \n", at);
    return b.replace(at, end - at, to);
  };
  std::string edited = good;
  edited[bodyAt + body.size() / 2] ^= 1;
  std::string otherMeasured = projections_;
  otherMeasured.insert(0, "1\n");

  struct Bad {
    const char* what;
    std::string file;                                         // the checkpoint; empty: none
    std::vector<std::pair<std::string, std::string>> inputs;  // files of the run changed
    std::string reason;  // on standard error, after the file's name
  };
  const std::vector<Bad> table = {
      {"missing", "", {}, "No such file or directory"},
      {"not a checkpoint", "best_value: 1\n", {}, "not a sinoforge-checkpoint file"},
      {"a voxelbreed checkpoint",
       checkpoint_file::frame("voxelbreed-checkpoint", 1, body),
       {},
       "not a sinoforge-checkpoint file"},
      {"truncated", good.substr(0, good.size() - 40), {}, "(truncated or grown)"},
      {"grown", good + "0\n", {}, "(truncated or grown)"},
      {"edited", edited, {}, "checksum does not match"},
      {"another version",
       "sinoforge-checkpoint 2" + good.substr(good.find('\n')),
       {},
       "format version 2, this build reads version 1"},
      {"other parameters",
       good,
       {{"parameters.t", parameters(2000, false, 5)}},
       "it was made with max_iter 2500, this run has max_iter 2000"},
      {"other search",
       good,
       {{"parameters.t", parameters(kGenerations, true, 5)}},
       "it was made with tuned no, this run has tuned yes"},
      {"other plan", good, {{"conf.txt", "1 6 20\n"}}, "it was made with conf.txt 6*24"},
      {"other angles",
       good,
       {{"init.t",
         "PROJ_NUM = 4\nPROJ_ANGLE = 0\nPROJ_ANGLE = 30\nPROJ_ANGLE = 90\n"
         "PROJ_ANGLE = 135\n"}},
       "it was made with PROJ_ANGLE 0,45,90,135, this run has PROJ_ANGLE 0,30,90,135"},
      {"other projections",
       good,
       {{"toReconstruct_filter_o.t", otherMeasured}},
       "it was made for other projections than 'toReconstruct_filter_o.t'"},
      {"absurd member count",
       reframed(replaced("members ", 0, "4000000000")),
       {},
       "the member count 4000000000 is more than the file holds"},
      {"best member outside",
       reframed(replaced("best ", 1, "99999")),
       {},
       "the best member lies outside the population"},
      {"negative entry count",
       reframed(replaced("members ", 5, "-3")),
       {},
       "a member's stored entries -3 lies outside 0 ..."},
      {"more entries used than stored",
       reframed(replaced("members ", 2, "99")),
       {},
       "a member uses more entries than it stores"},
      {"a fitness that is no number",
       reframed(replaced("members ", 1, "nan")),
       {},
       "a member's fitness is no finite number"},
      {"generations beyond max_iter",
       reframed(replaced("generation ", 0, "2600")),
       {},
       "its generation count is beyond max_iter"},
      {"a log shorter than the checkpoint's", good, {}, "shorter than the checkpoint's"},
  };
  std::vector<std::pair<std::string, std::string>> originals;
  for (const char* name : {"parameters.t", "conf.txt", "init.t", "toReconstruct_filter_o.t"})
    originals.emplace_back(name, test_support::read_file(d / name));
  for (const Bad& bad : table) {
    SCOPED_TRACE(bad.what);
    fs::remove(d / "bad.ckpt");
    if (!bad.file.empty()) test_support::write_file(d / "bad.ckpt", bad.file);
    for (const auto& [name, text] : originals) test_support::write_file(d / name, text);
    for (const auto& [name, text] : bad.inputs) test_support::write_file(d / name, text);
    test_support::write_file(d / "out" / "result.txt", "old result\n");
    test_support::write_file(d / "out" / "log.csv", "old log\n");
    const std::string population = test_support::read_file(d / "out" / "circles_g.t");
    const test_support::RunResult r = test_support::run(kExe, {"--resume", "bad.ckpt"}, d);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    const std::string head = "sinoforge: cannot resume from 'bad.ckpt': ";
    EXPECT_EQ(r.err.rfind(head, 0), 0u) << r.err;
    EXPECT_NE(r.err.find(bad.reason), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(test_support::read_file(d / "out" / "result.txt"), "old result\n");
    EXPECT_EQ(test_support::read_file(d / "out" / "log.csv"), "old log\n");
    EXPECT_EQ(test_support::read_file(d / "out" / "circles_g.t"), population);
  }
}

// A checkpoint named like one of the run's files would replace it: refused
// before the run starts, the file left as it was.
TEST_F(SinoforgeResume, ACheckpointOverOneOfTheRunsFilesIsRefused) {
  const fs::path d = prepare("run", false, 5);
  test_support::write_file(d / "out" / "log.csv", "kept\n");
  for (const char* file : {"toReconstruct_filter_o.t", "conf.txt", "out/log.csv"}) {
    SCOPED_TRACE(file);
    const std::string before = test_support::read_file(d / file);
    const test_support::RunResult r = test_support::run(kExe, {"--checkpoint", file}, d);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "sinoforge: the checkpoint '" + std::string(file) + "' is the run's " + file +
                         "; --checkpoint needs a file of its own\n");
    EXPECT_EQ(test_support::read_file(d / file), before);
    EXPECT_FALSE(fs::exists(d / "out" / "circles_g.t"));
  }
}

}  // namespace
