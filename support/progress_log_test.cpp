#include "support/progress_log.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class CsvLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        fs::temp_directory_path() /
        ("progress_log_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "_" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// Each row is in the file as soon as row() returns: the log is read back
// while it is still open. Rows longer than the small buffer come out whole
// too; an existing file is emptied first.
TEST_F(CsvLogTest, RowsReachTheFileAsTheyAreWritten) {
  const fs::path p = dir_ / "log.csv";
  { std::ofstream(p) << "old text that must go\n"; }
  progress_log::CsvLog log;
  ASSERT_TRUE(log.open(p.string(), "a,b"));
  EXPECT_EQ(contents(p), "a,b\n");
  ASSERT_TRUE(log.row("%d,%.3f", 7, 0.5));
  EXPECT_EQ(contents(p), "a,b\n7,0.500\n");
  const std::string wide(2000, 'x');
  ASSERT_TRUE(log.row("%s,%d", wide.c_str(), 1));
  EXPECT_EQ(contents(p), "a,b\n7,0.500\n" + wide + ",1\n");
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
