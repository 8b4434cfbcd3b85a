// Fatal signals and the whole-file writer's temporaries. Every case runs in
// a child process (a death test or a fork), since signal dispositions and
// the table of open temporaries belong to the whole process.
//
// This executable puts its own openat in front of the C library's, so that
// a test can make a signal arrive at the worst moment: just after the
// temporary has been created, before the writer has recorded its name.

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/interrupt.h"
#include "support/random.h"
#include "support/whole_file.h"
#include "test_support/program_runner.h"

namespace {
// The signal openat raises right after creating a temporary; 0: none.
std::atomic<int> signal_after_creation{0};
}  // namespace

extern "C" int openat(int dir_fd, const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    mode = static_cast<mode_t>(va_arg(ap, int));
    va_end(ap);
  }
  using Openat = int (*)(int, const char*, int, ...);
  static const Openat real = reinterpret_cast<Openat>(dlsym(RTLD_NEXT, "openat"));
  const int fd = real(dir_fd, path, flags, mode);
  const int sig = signal_after_creation.load();
  if (fd >= 0 && sig != 0 && (flags & O_CREAT) && std::strstr(path, ".tmp-") != nullptr) {
    raise(sig);
  }
  return fd;
}

namespace fs = std::filesystem;

namespace {

constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Any of the four signals, arriving while a temporary is open, ends the
// process by that signal and takes the temporary with it; the old target
// stays as it was. No handler of the program's own is needed for that.
TEST(WholeFileSignalDeathTest, FatalSignalRemovesTheOpenTemporary) {
  for (int sig : kFatalSignals) {
    test_support::TempFolder s;
    std::ofstream(s / "result.txt") << "old";
    EXPECT_EXIT(
        {
          whole_file::Output out;
          if (!out.open((s / "result.txt").string())) std::_Exit(1);
          std::fputs("half of the new", out.file());
          std::fflush(out.file());
          raise(sig);
          std::_Exit(0);
        },
        ::testing::KilledBySignal(sig), "")
        << strsignal(sig);
    EXPECT_EQ(test_support::names_in(s.path()), std::vector<std::string>{"result.txt"})
        << strsignal(sig);
    EXPECT_EQ(test_support::read_file(s / "result.txt"), "old") << strsignal(sig);
  }
}

// A signal that arrives between the creation of the temporary and the
// recording of its name waits until the name is recorded, so the handler
// finds and removes the file. Rows: a signal at its default action; SIGINT
// under the interrupt handler, whose first signal only asks the run to stop
// (the write then completes); a signal the process ignores.
TEST(WholeFileSignalDeathTest, SignalDuringCreationIsHandledOnceTheNameIsKnown) {
  for (int sig : kFatalSignals) {
    test_support::TempFolder s;
    EXPECT_EXIT(
        {
          signal_after_creation = sig;
          whole_file::Output out;
          const bool opened = out.open((s / "result.txt").string());
          std::_Exit(opened ? 0 : 1);
        },
        ::testing::KilledBySignal(sig), "")
        << strsignal(sig);
    EXPECT_EQ(test_support::names_in(s.path()), std::vector<std::string>{}) << strsignal(sig);
  }
  {
    test_support::TempFolder s;
    EXPECT_EXIT(
        {
          interrupt::install();
          signal_after_creation = SIGINT;
          whole_file::Output out;
          if (!out.open((s / "result.txt").string())) std::_Exit(1);
          signal_after_creation = 0;
          std::fputs("whole", out.file());
          std::_Exit(out.commit() && interrupt::received() == SIGINT ? 3 : 2);
        },
        ::testing::ExitedWithCode(3), "");
    EXPECT_EQ(test_support::names_in(s.path()), std::vector<std::string>{"result.txt"});
    EXPECT_EQ(test_support::read_file(s / "result.txt"), "whole");
  }
  {
    test_support::TempFolder s;
    EXPECT_EXIT(
        {
          std::signal(SIGHUP, SIG_IGN);
          signal_after_creation = SIGHUP;
          whole_file::Output out;
          if (!out.open((s / "result.txt").string())) std::_Exit(1);
          signal_after_creation = 0;
          std::fputs("whole", out.file());
          std::_Exit(out.commit() ? 3 : 2);
        },
        ::testing::ExitedWithCode(3), "");
    EXPECT_EQ(test_support::read_file(s / "result.txt"), "whole");
  }
}

// A second signal to a run under the interrupt handler ends it at once and
// takes every open temporary, of a pair too.
TEST(WholeFileSignalDeathTest, SecondInterruptRemovesBothTemporariesOfAPair) {
  test_support::TempFolder s;
  std::ofstream(s / "a.txt") << "old a";
  EXPECT_EXIT(
      {
        interrupt::install();
        whole_file::Output a;
        whole_file::Output b;
        const bool opened = a.open((s / "a.txt").string()) && b.open((s / "b.txt").string());
        if (!opened) std::_Exit(1);
        raise(SIGTERM);
        raise(SIGTERM);
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_EQ(test_support::names_in(s.path()), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(test_support::read_file(s / "a.txt"), "old a");
}

// The k-th content the writer below gives a target: long enough that a
// signal often lands in the middle of writing it.
std::string version(int k, char what) { return std::string(20000 + 997 * (k % 7), what) + "\n"; }

// Which version `text` is (k modulo 7), -1 for the old content, -2 for
// anything else: a part of one.
int version_of(const std::string& text, char what, const std::string& old) {
  if (text == old) return -1;
  for (int k = 0; k < 7; ++k) {
    if (text == version(k, what)) return k;
  }
  return -2;
}

// A writer that keeps replacing a pair of files and a single one, killed by
// one of the four signals at a random moment, again and again: whatever
// moment the signal hits (creating, writing, syncing, renaming), no
// temporary is left and every target is whole.
TEST(WholeFileSignal, SignalsAtRandomMomentsLeaveOnlyWholeTargets) {
  const unsigned seed = 20261223;
  stdgen::srand(seed);
  constexpr int kRuns = 120;
  int ended_by_signal = 0;
  for (int run = 0; run < kRuns; ++run) {
    test_support::TempFolder s;
    std::ofstream(s / "truth.txt") << "old truth";
    std::ofstream(s / "projections.txt") << "old projections";
    std::ofstream(s / "result.txt") << "old result";
    const int sig = kFatalSignals[run % 4];
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int k = 0;; ++k) {
        whole_file::Output truth, projections, result;
        if (!truth.open((s / "truth.txt").string()) ||
            !projections.open((s / "projections.txt").string()))
          _exit(1);
        std::fputs(version(k, 't').c_str(), truth.file());
        std::fputs(version(k, 'p').c_str(), projections.file());
        if (whole_file::commit_both(truth, projections) != nullptr) _exit(2);
        if (!result.open((s / "result.txt").string())) _exit(3);
        std::fputs(version(k, 'r').c_str(), result.file());
        if (!result.commit()) _exit(4);
      }
    }
    usleep(static_cast<useconds_t>(stdgen::rand() % 20000));
    kill(pid, sig);
    int ws = 0;
    ASSERT_EQ(waitpid(pid, &ws, 0), pid);
    if (WIFSIGNALED(ws) && WTERMSIG(ws) == sig) ++ended_by_signal;
    EXPECT_TRUE(WIFSIGNALED(ws)) << "seed " << seed << " run " << run << " status " << ws;
    EXPECT_EQ(test_support::names_in(s.path()),
              (std::vector<std::string>{"projections.txt", "result.txt", "truth.txt"}))
        << "seed " << seed << " run " << run << ", " << strsignal(sig);
    // Both of the pair are whole; the truth is the projections' own, or
    // one ahead of them (stopped between the two renames).
    const int t = version_of(test_support::read_file(s / "truth.txt"), 't', "old truth");
    const int p =
        version_of(test_support::read_file(s / "projections.txt"), 'p', "old projections");
    const int r = version_of(test_support::read_file(s / "result.txt"), 'r', "old result");
    EXPECT_TRUE(t >= -1 && p >= -1 && r >= -1) << "seed " << seed << " run " << run;
    EXPECT_TRUE(t == p || t == (p + 1) % 7)
        << "seed " << seed << " run " << run << ": " << t << " " << p;
  }
  EXPECT_EQ(ended_by_signal, kRuns);
}

}  // namespace
