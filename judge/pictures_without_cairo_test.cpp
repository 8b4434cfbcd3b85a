// A build without Cairo draws no pictures, writes no file and says so in a
// note; it is not a failure.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "judge/pictures.h"
#include "test_support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

TEST(PicturesWithoutCairo, NoteAndNoFiles) {
  EXPECT_FALSE(picturesSupported());
  const test_support::TempFolder folder("judge-nocairo");
  const fs::path dir = folder.path();
  const std::string prefix = (dir / "c").string();
  const VoxelVolume v = drawVolume(confOf({{3, 3, 3, 2}}), 8);
  const std::string note = "truthscore: cannot draw the pictures '" + prefix +
                           "_*.png': this truthscore was built without Cairo (Debian: "
                           "libcairo2-dev)";
  const PictureOutcome three = writePictures3d(prefix, {"t.txt", "r.txt"}, v, v);
  EXPECT_FALSE(three.failed);
  EXPECT_EQ(three.message, note);
  const PictureOutcome two = writePictures2d(prefix, {"t.txt", "r.txt"}, {1}, {0}, 1);
  EXPECT_FALSE(two.failed);
  EXPECT_EQ(two.message, note);
  EXPECT_TRUE(fs::is_empty(dir));
}

}  // namespace
