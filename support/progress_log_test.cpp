#include "support/progress_log.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "test_support/files.h"
#include "test_support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Each test has a folder of its own (mkdtemp): the tests of this fixture
// run at once as separate processes, where a name made from the fixture's
// address could be the same in two of them.
class CsvLogTest : public ::testing::Test {
 protected:
  test_support::TempFolder tmp_;
  const fs::path dir_ = tmp_.path();
};

// Each row is in the file as soon as row() returns: the log is read back
// while it is still open. Rows longer than the small buffer come out whole
// too; an existing file is emptied first.
TEST_F(CsvLogTest, RowsReachTheFileAsTheyAreWritten) {
  const fs::path p = dir_ / "log.csv";
  { std::ofstream(p) << "old text that must go\n"; }
  progress_log::CsvLog log;
  ASSERT_TRUE(log.open(p.string(), "a,b"));
  EXPECT_EQ(test_support::read_file(p), "a,b\n");
  ASSERT_TRUE(log.row("%d,%.3f", 7, 0.5));
  EXPECT_EQ(test_support::read_file(p), "a,b\n7,0.500\n");
  const std::string wide(2000, 'x');
  ASSERT_TRUE(log.row("%s,%d", wide.c_str(), 1));
  EXPECT_EQ(test_support::read_file(p), "a,b\n7,0.500\n" + wide + ",1\n");
}

TEST_F(CsvLogTest, RefusedTargetsSayWhy) {
  progress_log::CsvLog log;
  errno = 0;
  EXPECT_FALSE(log.open(dir_.string(), "a"));
  EXPECT_EQ(errno, EISDIR);
  EXPECT_FALSE(log.is_open());
  EXPECT_FALSE(log.open((dir_ / "missing" / "log.csv").string(), "a"));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(log.row("%d", 1));
}

// A full device: the write fails, says so, and the log closes.
TEST_F(CsvLogTest, AFailedWriteClosesTheLog) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  progress_log::CsvLog log;
  EXPECT_FALSE(log.open("/dev/full", "a"));
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_FALSE(log.is_open());
}

}  // namespace
