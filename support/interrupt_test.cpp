#include "support/interrupt.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "support/whole_file.h"
#include "test_support/files.h"
#include "test_support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Every case runs in a child process (a death test), since the handlers and
// the recorded signal belong to the whole process.

TEST(Interrupt, StatusOfAStoppedRun) {
  EXPECT_EQ(interrupt::exit_status(SIGINT), 130);
  EXPECT_EQ(interrupt::exit_status(SIGTERM), 143);
}

TEST(InterruptDeathTest, FirstSignalIsOnlyRecorded) {
  for (int sig : {SIGINT, SIGTERM}) {
    EXPECT_EXIT(
        {
          if (!interrupt::install() || interrupt::received() != 0) std::_Exit(1);
          raise(sig);
          std::_Exit(interrupt::received() == sig ? 7 : 2);
        },
        ::testing::ExitedWithCode(7), "")
        << sig;
  }
}

TEST(InterruptDeathTest, SecondSignalEndsTheProcessAtOnce) {
  struct Row {
    int first, second;
  };
  for (const Row r :
       {Row{SIGINT, SIGINT}, Row{SIGTERM, SIGTERM}, Row{SIGINT, SIGTERM}, Row{SIGTERM, SIGINT}}) {
    EXPECT_EXIT(
        {
          interrupt::install();
          raise(r.first);
          raise(r.second);
          std::_Exit(0);
        },
        ::testing::KilledBySignal(r.second), "")
        << r.first << " " << r.second;
  }
}

// The first of two signals stays the one recorded.
TEST(InterruptDeathTest, TheFirstSignalCounts) {
  EXPECT_EXIT(
      {
        interrupt::install();
        raise(SIGTERM);
        interrupt::install();  // installing again forgets nothing
        std::_Exit(interrupt::received() == SIGTERM ? 5 : 1);
      },
      ::testing::ExitedWithCode(5), "");
}

TEST(InterruptDeathTest, IgnoredSignalsStayIgnored) {
  EXPECT_EXIT(
      {
        std::signal(SIGINT, SIG_IGN);
        interrupt::install();
        raise(SIGINT);
        raise(SIGINT);
        const bool int_ignored = interrupt::received() == 0;
        raise(SIGTERM);  // still handled
        std::_Exit(int_ignored && interrupt::received() == SIGTERM ? 4 : 1);
      },
      ::testing::ExitedWithCode(4), "");
}

// A second signal during a whole-file write: the process ends, the old file
// is as it was and no temporary is left.
TEST(InterruptDeathTest, SecondSignalRemovesOpenTemporaries) {
  const test_support::TempFolder dir("interrupt");
  const fs::path target = dir / "result_conf.txt";
  test_support::write_file(target, "1\n5 5 5 5\n");
  EXPECT_EXIT(
      {
        interrupt::install();
        whole_file::Output out;
        if (!out.open(target.string())) std::_Exit(1);
        std::fputs("2\n1 1 1", out.file());
        std::fflush(out.file());
        raise(SIGINT);
        raise(SIGINT);
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGINT), "");
  EXPECT_EQ(test_support::read_file(target), "1\n5 5 5 5\n");
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

}  // namespace
