#include "support/bounded_read.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "test_support/program_runner.h"

namespace fs = std::filesystem;

namespace {

// Everything a stream yields, byte by byte.
std::string drain(std::FILE* f) {
  std::string s;
  for (int c; (c = std::fgetc(f)) != EOF;) s.push_back(static_cast<char>(c));
  return s;
}

// Within the bound, a reader sees exactly what it would read from the file
// itself; beyond it, and from devices that never end, nothing is read and
// the file is refused with EFBIG. What fopen refuses is refused the same.
TEST(BoundedRead, WhatAReaderSees) {
  test_support::TempFolder s;
  constexpr std::size_t kSmall = 1000;
  std::string with_nul = "PIC_SIZE = 64\n";
  with_nul.push_back('\0');
  with_nul += "NOISE_PERC = 3\n";
  struct Row {
    const char* what;
    std::string path;
    std::string content;  // written to `path` first unless it names a device or directory
    std::size_t limit;
    int error;  // 0: read; otherwise what open() sets
  };
  const Row rows[] = {
      {"an empty file", (s / "empty").string(), "", kSmall, 0},
      {"a settings file", (s / "init.t").string(), "PROJ_NUM = 2\nPROJ_ANGLE = 0\nPROJ_ANGLE = 90",
       kSmall, 0},
      {"bytes with a zero among them", (s / "nul").string(), with_nul, kSmall, 0},
      {"exactly the bound", (s / "exact").string(), std::string(kSmall, 'x'), kSmall, 0},
      {"a line as long as the bound", (s / "line").string(), std::string(kSmall - 1, '7') + "\n",
       kSmall, 0},
      {"one byte more than the bound", (s / "over").string(), std::string(kSmall + 1, 'x'), kSmall,
       EFBIG},
      {"far beyond the bound", (s / "large").string(), std::string(100 * kSmall, 'x'), kSmall,
       EFBIG},
      {"a missing file", (s / "missing").string(), "", kSmall, ENOENT},
      {"/dev/zero at the default bound", "/dev/zero", "", bounded_read::kLimit, EFBIG},
      {"/dev/urandom", "/dev/urandom", "", kSmall, EFBIG},
      {"/dev/null", "/dev/null", "", kSmall, 0},
  };
  for (const Row& row : rows) {
    if (row.path.rfind("/dev/", 0) != 0 && row.error != ENOENT) {
      std::ofstream(row.path, std::ios::binary) << row.content;
    }
    errno = 0;
    c_file::File f = bounded_read::open(row.path, row.limit);
    if (row.error != 0) {
      EXPECT_EQ(f, nullptr) << row.what;
      EXPECT_EQ(errno, row.error) << row.what;
      continue;
    }
    ASSERT_NE(f, nullptr) << row.what << ": " << std::strerror(errno);
    EXPECT_EQ(drain(f.get()), row.content) << row.what;
    // The plain reader of the same file sees the same bytes.
    c_file::File plain = c_file::open(row.path.c_str(), "r");
    ASSERT_NE(plain, nullptr) << row.what;
    EXPECT_EQ(drain(plain.get()), row.content) << row.what;
  }
}

// The readers parse with fgets and fscanf; through the copy they take the
// same lines and numbers as from the file.
TEST(BoundedRead, LinesAndNumbersAsFromTheFile) {
  test_support::TempFolder s;
  const fs::path p = s / "parameters.t";
  std::ofstream(p) << "1000 0 0.25 0.01\n0.01 0.01 0.0025 0.2 42 trailing\n";
  c_file::File copy = bounded_read::open(p.string());
  c_file::File plain = c_file::open(p.c_str(), "r");
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(plain, nullptr);
  for (;;) {
    double a = 0, b = 0;
    const int from_copy = std::fscanf(copy.get(), "%lf", &a);
    const int from_plain = std::fscanf(plain.get(), "%lf", &b);
    ASSERT_EQ(from_copy, from_plain);
    if (from_plain != 1) break;
    EXPECT_EQ(a, b);
  }
  char line_copy[256] = {}, line_plain[256] = {};
  EXPECT_EQ(std::fgets(line_copy, sizeof line_copy, copy.get()) != nullptr,
            std::fgets(line_plain, sizeof line_plain, plain.get()) != nullptr);
  EXPECT_STREQ(line_copy, line_plain);
}

// A directory opens as fopen(dir, "r") opens it, and yields nothing.
TEST(BoundedRead, DirectoryYieldsNothingAsFromFopen) {
  test_support::TempFolder s;
  fs::create_directory(s / "init.t");
  c_file::File plain = c_file::open((s / "init.t").c_str(), "r");
  c_file::File copy = bounded_read::open((s / "init.t").string());
  EXPECT_EQ(copy != nullptr, plain != nullptr);
  if (copy != nullptr) {
    EXPECT_EQ(drain(copy.get()), "");
  }
}

TEST(BoundedRead, Reasons) {
  EXPECT_EQ(bounded_read::reason(EFBIG), "larger than 64 MiB");
  EXPECT_EQ(bounded_read::reason(EFBIG, 1000), "larger than 1000 bytes");
  EXPECT_EQ(bounded_read::reason(ENOENT), std::strerror(ENOENT));
}

}  // namespace
