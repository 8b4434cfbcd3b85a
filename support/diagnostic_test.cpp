/*
 * Checks the texts and error codes behind the programs' diagnostics: the wording of a file error,
 * the reason a path cannot be read, and the line written to standard error. The expected reasons
 * are the system's own strerror texts.
 */
#include "support/diagnostic.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "test_support/files.h"
#include "test_support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

TEST(Diagnostic, FileErrorNamesActionPathAndReason) {
  EXPECT_EQ(diagnostic::file_error("read", "x/projections.txt", EISDIR),
            "cannot read 'x/projections.txt': Is a directory");
  EXPECT_EQ(diagnostic::file_error("write", "out/result.pgm", ENOSPC),
            "cannot write 'out/result.pgm': No space left on device");
}

TEST(Diagnostic, ReadErrorTellsSystemReasonsFromContents) {
  const test_support::TempFolder folder("diagnostic");
  const fs::path dir = folder.path();
  fs::create_directories(dir / "sub");
  test_support::write_file(dir / "plain", "text");
  test_support::write_file(dir / "empty", "");
  EXPECT_EQ(diagnostic::read_error((dir / "missing").string()), ENOENT);
  // Opening a directory for reading can succeed; reading its first byte is what gives EISDIR.
  EXPECT_EQ(diagnostic::read_error((dir / "sub").string()), EISDIR);
  EXPECT_EQ(diagnostic::read_error((dir / "plain").string()), 0);
  // End of file is not a stream error, so an empty file counts as readable.
  EXPECT_EQ(diagnostic::read_error((dir / "empty").string()), 0);
  EXPECT_EQ(diagnostic::read_error((dir / "plain" / "below").string()), ENOTDIR);
}

TEST(Diagnostic, LineStartsWithTheProgramsName) {
  // The name is process-wide and stays set after this test.
  diagnostic::set_program("voxelbreed");
  testing::internal::CaptureStderr();
  diagnostic::line("one line");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "voxelbreed: one line\n");
}

}  // namespace
