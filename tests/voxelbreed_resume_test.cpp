// voxelbreed stopped at random moments and resumed from its last checkpoint
// (--checkpoint, --resume): killed outright (SIGKILL), stopped (SIGTERM) or
// asked for a checkpoint (SIGUSR1, then killed), again and again, until one
// run finishes. That run must give, byte for byte, the standard output, the
// result, the log and the final checkpoint of the run never stopped (the
// seconds aside), for both searches, both kinds of data and one or several
// scoring threads, whichever threads each run of the chain has. And
// checkpoints that do not belong to the run, or are damaged, are refused
// with the reason before anything is written.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/checkpoint_file.h"
#include "test_support/program_runner.h"
#include "test_support/resume_chain.h"
#include "test_support/spawned_program.h"

namespace fs = std::filesystem;

namespace {

const std::string kExe = VOXELBREED_EXE;
const std::string kSpherecast = SPHERECAST_EXE;
constexpr int kTimeoutMs = 300000;

// The checkpoint without its frame, its seconds and the log's length (which
// counts the digits of the log's seconds): what two runs of the same state
// must share.
std::string checkpointState(const std::string& text) {
  std::string kept;
  int line = 0;
  for (const std::string& l : test_support::lines_of(text)) {
    if (++line <= 2 || l.rfind("seconds ", 0) == 0 || l.rfind("log ", 0) == 0) continue;
    kept += l + "\n";
  }
  return kept;
}

struct Case {
  bool tuned;
  bool threeAxis;
  int threads;
  int seed;
};

std::string caseName(const Case& c) {
  return std::string(c.tuned ? "tuned" : "genetic") + (c.threeAxis ? ", three-axis" : ", z only") +
         ", -j " + std::to_string(c.threads) + ", -s " + std::to_string(c.seed);
}

class VoxelbreedResume : public ::testing::Test {
 protected:
  // Small data of both kinds, made once.
  void SetUp() override {
    for (const char* axes : {"1", "3"}) {
      const test_support::RunResult r = test_support::run(
          kSpherecast, {"-s", "29", "-p", "40", "-a", axes, "-o", std::string("p") + axes + ".txt"},
          dir_.path());
      ASSERT_EQ(r.status, 0) << r.err;
    }
  }

  std::vector<std::string> args(const Case& c, const std::string& name) const {
    std::vector<std::string> a = {"-i",           c.threeAxis ? "p3.txt" : "p1.txt",
                                  "-p",           "40",
                                  "-m",           "120",
                                  "-s",           std::to_string(c.seed),
                                  "-j",           std::to_string(c.threads),
                                  "-o",           name + ".txt",
                                  "-l",           name + ".csv",
                                  "--checkpoint", name + ".ckpt"};
    if (c.tuned) {
      a.insert(a.end(), {"-t", "-k", "3"});
    } else {
      a.insert(a.end(), {"-1", "0.5", "-2", "0.2", "-3", "0.3", "-4", "0.3"});
    }
    return a;
  }

  test_support::TempFolder dir_;
};

// Each case: the run never stopped, then a chain of runs each stopped at a
// random moment by a random signal and resumed, until one finishes.
TEST_F(VoxelbreedResume, RunsStoppedAtRandomMomentsFinishAsTheRunNeverStopped) {
  std::mt19937 random(2901);
  int interruptions = 0, resumed = 0, cases = 0;
  for (const bool tuned : {false, true})
    for (const bool threeAxis : {false, true})
      for (const int threads : {1, 4})
        for (const int seed : {3, 11, 29, 41}) {
          const Case c{tuned, threeAxis, threads, seed};
          SCOPED_TRACE(caseName(c));
          const test_support::RunResult whole =
              test_support::run(kExe, args(c, "whole"), dir_.path());
          ASSERT_EQ(whole.status, 0) << whole.err;
          // What the run says of its result after the thread note (the
          // tuned search's end notes); a resumed run says the same.
          const std::string wholeErr = test_support::without_summary(whole.err);
          const std::string note = test_support::thread_cap_note(threads);
          ASSERT_EQ(wholeErr.rfind(note, 0), 0u) << wholeErr;
          const std::string endNotes = wholeErr.substr(note.size());

          fs::remove(dir_ / "part.ckpt");
          std::string out;
          for (int attempt = 0;; ++attempt) {
            // Each run of the chain takes its own thread count: a checkpoint
            // made with one goes on with any other.
            const int chainThreads = attempt == 0 ? threads : (random() % 2 == 0 ? 1 : 4);
            std::vector<std::string> a = args(c, "part");
            a.insert(a.end(), {"-j", std::to_string(chainThreads)});
            a.insert(a.end(), {"--checkpoint-iterations",
                               std::to_string(std::uniform_int_distribution<>(1, 9)(random))});
            const bool resuming = fs::exists(dir_ / "part.ckpt");
            if (resuming) {
              a.insert(a.end(), {"--resume", "part.ckpt"});
              ++resumed;
            }
            const test_support::ChainRun run = test_support::run_chain_link(
                kExe, a, dir_.path(), attempt, random, {5, 250}, interruptions, kTimeoutMs);
            ASSERT_EQ(run.problem, "") << "attempt " << attempt;
            if (run.exit_status == 0) {
              out = run.out;
              EXPECT_EQ(test_support::without_summary(run.err),
                        test_support::thread_cap_note(chainThreads) + endNotes)
                  << "attempt " << attempt;
              break;
            }
            // SIGTERM before the iterations ends the run at once.
            ASSERT_TRUE(run.stopped())
                << "status " << run.exit_status << ", signal " << run.killed_by << "\n"
                << run.err;
          }
          ++cases;
          EXPECT_EQ(out, whole.out);
          EXPECT_EQ(test_support::read_file(dir_ / "part.txt"),
                    test_support::read_file(dir_ / "whole.txt"));
          EXPECT_EQ(test_support::without_seconds(test_support::read_file(dir_ / "part.csv")),
                    test_support::without_seconds(test_support::read_file(dir_ / "whole.csv")));
          EXPECT_EQ(checkpointState(test_support::read_file(dir_ / "part.ckpt")),
                    checkpointState(test_support::read_file(dir_ / "whole.ckpt")));
        }
  std::printf(
      "%d runs finished after %d interruptions and %d resumptions, each as the run never "
      "stopped\n",
      cases, interruptions, resumed);
}

// A checkpoint that is not this run's, or not whole, is refused with its
// reason on standard error (status 1) before anything is printed, drawn or
// written: the result and the log stay as they were.
TEST_F(VoxelbreedResume, CheckpointsNotOfThisRunOrDamagedAreRefusedWithTheReason) {
  const Case c{false, false, 1, 5};
  const test_support::RunResult made = test_support::run(kExe, args(c, "good"), dir_.path());
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string good = test_support::read_file(dir_ / "good.ckpt");
  const std::size_t bodyAt = good.find('\n', good.find('\n') + 1) + 1;
  const std::string body = good.substr(bodyAt);
  const auto reframed = [](const std::string& b) {
    return checkpoint_file::frame("voxelbreed-checkpoint", 1, b);
  };
  const auto replaced = [&body](const std::string& from, const std::string& to) {
    std::string b = body;
    const std::size_t at = b.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? b : b.replace(at, from.size(), to);
  };
  // The first member's sphere count made negative, and the best member's
  // index moved out of the population.
  std::string negativeCount = body;
  {
    const std::size_t line = negativeCount.find('\n', negativeCount.find("members 40")) + 1;
    const std::size_t s1 = negativeCount.find(' ', line), s2 = negativeCount.find(' ', s1 + 1);
    const std::size_t s3 = negativeCount.find(' ', s2 + 1);
    negativeCount.replace(s2 + 1, s3 - s2 - 1, "-3");
  }
  int bestFitness = 0, bestItem = 0;
  ASSERT_EQ(
      std::sscanf(body.c_str() + body.find("\nbest ") + 1, "best %d %d", &bestFitness, &bestItem),
      2);
  const std::string bestLine =
      "best " + std::to_string(bestFitness) + " " + std::to_string(bestItem) + " ";
  std::string edited = good;
  edited[bodyAt + body.size() / 2] ^= 1;

  struct Bad {
    const char* what;
    std::string file;                // the checkpoint; empty: none at all
    std::vector<std::string> extra;  // arguments after the run's own
    std::string reason;              // on standard error, after the file's name
  };
  const std::vector<Bad> table = {
      {"missing", "", {}, "No such file or directory"},
      {"not a checkpoint", "best fitness: 12\n", {}, "not a voxelbreed-checkpoint file"},
      {"truncated", good.substr(0, good.size() - 40), {}, "(truncated or grown)"},
      {"grown", good + "0\n", {}, "(truncated or grown)"},
      {"edited", edited, {}, "checksum does not match"},
      {"another version",
       "voxelbreed-checkpoint 2" + good.substr(good.find('\n')),
       {},
       "format version 2, this build reads version 1"},
      {"other settings", good, {"-p", "30"}, "it was made with -p 40, this run has -p 30"},
      {"other search", good, {"-t"}, "it was made with -t no, this run has -t yes"},
      {"other input", good, {"-i", "p3.txt"}, "it was made for other projections than 'p3.txt'"},
      {"absurd member count",
       reframed(replaced("members 40", "members 4000000000")),
       {},
       "the member count 4000000000 is more than the file holds"},
      {"best member outside",
       reframed(replaced(bestLine, "best " + std::to_string(bestFitness) + " 99999 ")),
       {},
       "the last progress line is not the best member"},
      {"negative sphere count",
       reframed(negativeCount),
       {},
       "a member's sphere count -3 lies outside 0 ..."},
  };
  for (const Bad& bad : table) {
    SCOPED_TRACE(bad.what);
    fs::remove(dir_ / "bad.ckpt");
    if (!bad.file.empty()) test_support::write_file(dir_ / "bad.ckpt", bad.file);
    test_support::write_file(dir_ / "part.txt", "old result\n");
    test_support::write_file(dir_ / "part.csv", "old log\n");
    std::vector<std::string> a = args(c, "part");
    a.insert(a.end(), bad.extra.begin(), bad.extra.end());
    a.insert(a.end(), {"--resume", "bad.ckpt"});
    const test_support::RunResult r = test_support::run(kExe, a, dir_.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    const std::string head = "voxelbreed: cannot resume from 'bad.ckpt': ";
    EXPECT_EQ(r.err.rfind(head, 0), 0u) << r.err;
    EXPECT_NE(r.err.find(bad.reason), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(test_support::read_file(dir_ / "part.txt"), "old result\n");
    EXPECT_EQ(test_support::read_file(dir_ / "part.csv"), "old log\n");
  }
}

// A checkpoint named like the input, the result or the log would replace
// it: refused before the run starts, the file left as it was.
TEST_F(VoxelbreedResume, ACheckpointOverTheInputResultOrLogIsRefused) {
  const Case c{false, false, 1, 5};
  const struct {
    const char* file;
    const char* what;
  } table[] = {{"p1.txt", "the input"}, {"part.txt", "the result file"}, {"part.csv", "the log"}};
  for (const auto& row : table) {
    SCOPED_TRACE(row.file);
    if (!fs::exists(dir_ / row.file)) test_support::write_file(dir_ / row.file, "kept\n");
    const std::string before = test_support::read_file(dir_ / row.file);
    std::vector<std::string> a = args(c, "part");
    a.insert(a.end(), {"--checkpoint", row.file});
    const test_support::RunResult r = test_support::run(kExe, a, dir_.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "voxelbreed: the checkpoint '" + std::string(row.file) + "' is " + row.what +
                         "; --checkpoint needs a file of its own\n");
    EXPECT_EQ(test_support::read_file(dir_ / row.file), before);
  }
}

}  // namespace
