/*
 * Exercises TIFF stacks from the signature check to a full write and read, plus the output naming
 * and format sniffing used for array files. The stack tests work in a fixture's temporary folder
 * and read back through the general readArrayFile, so detection by content is covered along with
 * decoding. They skip in a build without libtiff, while the signature, naming and pipe tests run
 * regardless.
 */
#include "arrays/tiff_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "arrays/array_files.h"
#include "test_support/temp_folder.h"

namespace {

class TiffFile : public ::testing::Test {
 protected:
  std::string path(const char* name) const { return (dir_ / name).string(); }
  test_support::TempFolder folder_{"tiff"};
  // Built from folder_, so it must stay declared after it: members are initialised in declaration
  // order.
  std::filesystem::path dir_ = folder_.path();
};

TEST(TiffMagic, TellsTiffFromOtherFiles) {
  struct Case {
    std::string bytes;
    bool tiff;
  };
  // Lengths are explicit because a string built from the bare literal would stop at its first NUL.
  const Case cases[] = {
      {std::string("II*\0", 4), true}, {std::string("MM\0*", 4), true},
      {std::string("II+\0", 4), true}, {std::string("MM\0+", 4), true},
      {std::string("II*", 3), false},  {std::string("MI*\0", 4), false},
      {"50\n1 2 3 ", false},           {std::string("\x93NUMPY\x01\x00", 8), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tiff_stack::hasMagic(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                   c.bytes.size()),
              c.tiff)
        << c.bytes;
}

// Pages of 8 and 16 bits, odd and even sides, written and read back: the
// same array; the file is found by its content whatever its name.
TEST_F(TiffFile, StacksRoundTrip) {
  if (!tiff_stack::supported()) GTEST_SKIP() << tiff_stack::kNoTiffSupport;
  for (const int bytes : {1, 2}) {
    for (const std::size_t side : {7u, 8u}) {
      // Rows and columns differ (7 x 8, then 8 x 9), so swapping them would show.
      npy::Array a = npy::zeros('u', bytes, {3, side, side + 1});
      // 37 shares no factor with 256, so 8-bit values repeat only after 256 samples; 16-bit ones
      // exceed one byte from i = 7 (259), which exposes swapped bytes.
      for (std::size_t i = 0; i < a.count(); ++i)
        npy::setWhole(a, i, static_cast<std::int64_t>(i * 37 % (bytes == 1 ? 256 : 65536)));
      const std::string file = path("stack.dat");
      ASSERT_EQ(tiff_stack::write(file, a, {"z", "y", "x"}), "");
      EXPECT_EQ(sniffArrayFormat(file), ArrayFormat::kTiff);
      npy::Array back;
      ASSERT_EQ(readArrayFile(file, back), "") << bytes << " " << side;
      EXPECT_EQ(back.shape, a.shape);
      EXPECT_EQ(back.itemSize, bytes);
      EXPECT_EQ(back.bytes, a.bytes) << bytes << " " << side;
    }
  }
}

TEST_F(TiffFile, RefusesWhatItCannotTakeAndWritesNothingOnFailure) {
  if (!tiff_stack::supported()) GTEST_SKIP() << tiff_stack::kNoTiffSupport;
  // The header puts the first directory at offset 8, but the file ends one byte into that
  // directory's two-byte entry count.
  std::ofstream(path("cut.tif"), std::ios::binary) << std::string("II*\0\x08\0\0\0\x05", 9);
  npy::Array a;
  EXPECT_NE(tiff_stack::read(path("cut.tif"), a), "");
  EXPECT_NE(tiff_stack::read(path("missing.tif"), a), "");
  // A target that cannot be written: nothing appears.
  const npy::Array one = npy::zeros('u', 1, {1, 2, 2});
  EXPECT_NE(tiff_stack::write(path("no/such/dir.tif"), one, {}), "");
  EXPECT_FALSE(std::filesystem::exists(path("no")));
}

TEST(BesideName, PutsTheSuffixBeforeTheExtension) {
  struct Case {
    const char* path;
    const char* want;
  };
  const Case cases[] = {
      {"proj.txt", "proj_noise.txt"},
      {"case/proj.npy", "case/proj_noise.npy"},
      {"proj", "proj_noise"},
      {"a.b/proj", "a.b/proj_noise"},
      {".hidden", ".hidden_noise"},
      {"dir/.hidden", "dir/.hidden_noise"},
      {"two.dots.tif", "two.dots_noise.tif"},
  };
  for (const Case& c : cases) EXPECT_EQ(besideName(c.path, "_noise"), c.want) << c.path;
  EXPECT_EQ(besideName("case/proj.npy", "_noise", ".txt"), "case/proj_noise.txt");
}

}  // namespace

namespace {

// A pipe is never looked at: the text reader gets every byte of it.
TEST(ArrayFormat, PipesAreText) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // These bytes open like an npy file, so kText below shows that content was not consulted.
  ASSERT_EQ(write(fds[1], "\x93NUMPY", 6), 6);
  // Opening this path reaches the same pipe, so bytes read through it would be missing from
  // fds[0].
  EXPECT_EQ(sniffArrayFormat("/proc/self/fd/" + std::to_string(fds[0])), ArrayFormat::kText);
  char back[6];
  EXPECT_EQ(read(fds[0], back, 6), 6) << "the sniff consumed the pipe's bytes";
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
