/*
 * Checks the wording of the diagnostics and the error codes behind them, using real files and
 * directories for the read errors and captured standard error for the printed line.
 */
#include "support/diagnostic.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(Diagnostic, FileErrorNamesActionPathAndReason) {
  EXPECT_EQ(diagnostic::file_error("read", "x/projections.txt", EISDIR),
            "cannot read 'x/projections.txt': Is a directory");
  EXPECT_EQ(diagnostic::file_error("write", "out/result.pgm", ENOSPC),
            "cannot write 'out/result.pgm': No space left on device");
}

TEST(Diagnostic, ReadErrorTellsSystemReasonsFromContents) {
  // The process id keeps test processes running at the same time out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("diagnostic_test_" + std::to_string(getpid()));
  fs::create_directories(dir / "sub");
  std::ofstream(dir / "plain") << "text";
  // The unnamed stream creates the file and closes it at the end of the statement, before anything
  // reads it.
  std::ofstream(dir / "empty");
  EXPECT_EQ(diagnostic::read_error((dir / "missing").string()), ENOENT);
  EXPECT_EQ(diagnostic::read_error((dir / "sub").string()), EISDIR);
  EXPECT_EQ(diagnostic::read_error((dir / "plain").string()), 0);
  // Reading an empty file meets its end without setting the stream's error flag, so it counts as
  // readable.
  EXPECT_EQ(diagnostic::read_error((dir / "empty").string()), 0);
  EXPECT_EQ(diagnostic::read_error((dir / "plain" / "below").string()), ENOTDIR);
  fs::remove_all(dir);
}

TEST(Diagnostic, LineStartsWithTheProgramsName) {
  diagnostic::set_program("voxelbreed");
  testing::internal::CaptureStderr();
  diagnostic::line("one line");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "voxelbreed: one line\n");
}

}  // namespace
