/*
 * Runs read_init over settings files written on the spot and compares the result, the filled
 * record and the global pic_size with known values. A table covers the syntax of the lines,
 * separate tests a missing file and a directory, and random bytes the rules that hold for whatever
 * is read. Where the record starts out full of garbage, a field that read_init left alone shows
 * up. The fixture restores pic_size, which a settings file can change for the whole process.
 */
#include "acquisition2d/init_settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "geometry2d/picture_settings.h"
#include "test_support/files.h"
#include "test_support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Every test gets its own directory (tests of one binary may run in
// parallel processes) and leaves pic_size as it found it.
class InitFile : public ::testing::Test {
 protected:
  void SetUp() override { saved_pic_size_ = pic_size; }
  void TearDown() override { pic_size = saved_pic_size_; }
  std::string write(const std::string& text, const char* name = "init.t") {
    return test_support::write_file(dir_ / name, text);
  }
  // A record full of values no reader would produce, to show that every
  // field is written.
  static InitParams garbage() {
    InitParams p;
    p.proj_num = 77;
    p.proj_angle = {1, 2, 3};
    p.noise = true;
    p.noise_perc = -5;
    p.lac_cyl = -9;
    p.lac_circ = -9;
    return p;
  }
  test_support::TempFolder folder_{"acq_init"};
  fs::path dir_ = folder_.path();
  int saved_pic_size_ = 0;
};

// The defaults below are those of a file that exists but sets nothing (no noise, both coefficients
// 1), so a case names just what its text changes.
struct Case {
  const char* what;
  std::string text;
  int result;
  int proj_num;
  std::vector<double> angles;  // the angles stored; the array may be longer when result is -1
  bool noise = false;
  double noise_perc = 0;
  double lac_cyl = 1;
  double lac_circ = 1;
};

TEST_F(InitFile, SettingsTable) {
  // fgets takes 255 characters into the 256-byte buffer, here '#' and 254 spaces; the next read
  // starts at LAC_CIRC and applies it, although in the file it stands behind the comment sign.
  std::string long_comment(255, ' ');
  long_comment[0] = '#';
  long_comment += "LAC_CIRC = 3\n";
  // The value's first 245 zeros end the first 255-character piece; the rest
  // ("0000025") starts with a digit, so it is not a key line.
  const std::string long_value = "LAC_CYL = " + std::string(250, '0') + "25\nLAC_CIRC = 2\n";
  // Read as 255, 255 and 90 letters, the last with the value 5: three unknown keys, after which
  // LAC_CYL is applied as usual.
  const std::string long_key = std::string(600, 'K') + " = 5\nLAC_CYL = 4\n";
  // 11 + 244 = 255 characters fill the buffer exactly, so the line end comes alone in the next
  // read and passes as a blank line.
  const std::string exact_255 = "LAC_CYL = 2" + std::string(244, ' ') + "\nLAC_CIRC = 6\n";

  // Without a PROJ_NUM line the result is 1, since no stored angles match the default count 0;
  // with -3 nothing can match. A missing or unreadable value reads as 0, so such a line replaces
  // the default 1 of a coefficient by 0. The NUL case gives its length, 37, because a string made
  // from the bare literal would stop at the NUL.
  const Case cases[] = {
      {"lower case",
       "proj_num = 3\nproj_angle = 0\nproj_angle = 60\nproj_angle = 120\n",
       1,
       3,
       {0, 60, 120}},
      {"too few angles", "proj_num = 3\nproj_angle = 0\nproj_angle = 60\n", -1, 3, {0, 60}},
      {"angle before PROJ_NUM is dropped",
       "PROJ_ANGLE = 10\nPROJ_NUM = 2\nPROJ_ANGLE = 20\nPROJ_ANGLE = 30\n",
       1,
       2,
       {20, 30}},
      {"angle before PROJ_NUM leaves one short",
       "PROJ_ANGLE = 10\nPROJ_NUM = 2\nPROJ_ANGLE = 20\n",
       -1,
       2,
       {20}},
      {"surplus angles ignored",
       "PROJ_NUM = 2\nPROJ_ANGLE = 5\nPROJ_ANGLE = 6\nPROJ_ANGLE = 7\n",
       1,
       2,
       {5, 6}},
      {"PROJ_NUM 0", "PROJ_NUM = 0\n", 1, 0, {}},
      {"no PROJ_NUM at all", "LAC_CYL = 2.5\n", 1, 0, {}, false, 0, 2.5},
      {"empty file", "", 1, 0, {}},
      {"NOISE_PERC 0 turns noise on", "NOISE_PERC = 0\n", 1, 0, {}, true, 0},
      {"exponent, upper-cased", "noise_perc = 1e-3\n", 1, 0, {}, true, 1e-3},
      {"signed exponent", "LAC_CIRC = -2.5E+1\n", 1, 0, {}, false, 0, 1, -25},
      {"PROJ_NUM without '='", "PROJ_NUM 3\nPROJ_ANGLE = 1\n", 1, 0, {}},
      {"'=' without value", "PROJ_NUM =\nLAC_CYL = \n", 1, 0, {}, false, 0, 0},
      {"unreadable value", "LAC_CYL = abc\nLAC_CIRC = +-\n", 1, 0, {}, false, 0, 0, 0},
      {"trailing text after the value",
       "LAC_CYL = 2.5abc\nLAC_CIRC=4 ; four\n",
       1,
       0,
       {},
       false,
       0,
       2.5,
       4},
      {"spacing and tabs", "  \tPROJ_NUM=1\n\t proj_angle\t =\t 45.5\n", 1, 1, {45.5}},
      {"comments, blanks and unknown keys",
       "# PROJ_NUM = 5\n\n   \n; LAC_CYL = 3\nLAC_CIRCLE = 7\nNOISE = 4\n",
       1,
       0,
       {}},
      {"integer keys read like atoi",
       "PROJ_NUM = 2.9\nPROJ_ANGLE = 1\nPROJ_ANGLE = 2\n",
       1,
       2,
       {1, 2}},
      {"last line without line end", "PROJ_NUM = 1\nPROJ_ANGLE = 33", 1, 1, {33}},
      {"CR LF line ends",
       "PROJ_NUM = 1\r\nPROJ_ANGLE = 12\r\nLAC_CYL = 3\r\n",
       1,
       1,
       {12},
       false,
       0,
       3},
      {"second PROJ_NUM restarts the angles",
       "PROJ_NUM = 2\nPROJ_ANGLE = 1\nPROJ_ANGLE = 2\nPROJ_NUM = 3\nPROJ_ANGLE = 10\n"
       "PROJ_ANGLE = 20\nPROJ_ANGLE = 30\n",
       1,
       3,
       {10, 20, 30}},
      {"second PROJ_NUM needs its own angles",
       "PROJ_NUM = 2\nPROJ_ANGLE = 1\nPROJ_ANGLE = 2\nPROJ_NUM = 2\nPROJ_ANGLE = 10\n",
       -1,
       2,
       {10}},
      {"second PROJ_NUM 0 drops the angles",
       "PROJ_NUM = 1\nPROJ_ANGLE = 1\nPROJ_NUM = 0\n",
       1,
       0,
       {}},
      {"negative PROJ_NUM", "PROJ_NUM = -3\nPROJ_ANGLE = 1\n", -1, -3, {}},
      {"absurd PROJ_NUM is clamped and not allocated",
       "PROJ_NUM = 99999999999\nPROJ_ANGLE = 1\n",
       -1,
       2147483647,
       {}},
      {"PROJ_NUM above the allocation bound", "PROJ_NUM = 65537\nPROJ_ANGLE = 1\n", -1, 65537, {}},
      {"PROJ_NUM at the allocation bound", "PROJ_NUM = 65536\nPROJ_ANGLE = 1\n", -1, 65536, {1}},
      {"overlong comment line: its remainder is the next line",
       long_comment,
       1,
       0,
       {},
       false,
       0,
       1,
       3},
      {"overlong value is cut at 255 characters", long_value, 1, 0, {}, false, 0, 0, 2},
      {"overlong key", long_key, 1, 0, {}, false, 0, 4},
      {"line of exactly 255 characters", exact_255, 1, 0, {}, false, 0, 2, 6},
      {"NUL byte ends the parsed part of a line",
       std::string("LAC_CYL = 7\0LAC_CIRC = 8\nLAC_CIRC = 9\n", 37),
       1,
       0,
       {},
       false,
       0,
       7,
       9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = write(c.text);
    InitParams p = garbage();
    EXPECT_EQ(read_init(path.c_str(), p), c.result);
    EXPECT_EQ(p.proj_num, c.proj_num);
    // The array has proj_num entries from 1 to kMaxProjNum and none otherwise, whether or not
    // enough angles followed. With PROJ_NUM = 3 and the angles 0 and 60 it holds {0, 60, 0} and
    // the result is -1, so the loop below compares the listed angles, not the whole array.
    if (p.proj_num > 0 && p.proj_num <= kMaxProjNum) {
      ASSERT_EQ(p.proj_angle.size(), static_cast<std::size_t>(p.proj_num));
    } else {
      EXPECT_TRUE(p.proj_angle.empty());
    }
    ASSERT_GE(p.proj_angle.size(), c.angles.size());
    for (std::size_t i = 0; i < c.angles.size(); ++i) EXPECT_EQ(p.proj_angle[i], c.angles[i]) << i;
    EXPECT_EQ(p.noise, c.noise);
    EXPECT_EQ(p.noise_perc, c.noise_perc);
    EXPECT_EQ(p.lac_cyl, c.lac_cyl);
    EXPECT_EQ(p.lac_circ, c.lac_circ);
  }
}

// These are the other defaults: an existing empty file gives no projections and no noise. pic_size
// is set to 64 to show that this path leaves it alone.
TEST_F(InitFile, MissingFileGivesFourNoisyProjections) {
  pic_size = 64;
  InitParams p = garbage();
  EXPECT_EQ(read_init((dir_ / "no_such_init.t").string().c_str(), p), 1);
  EXPECT_EQ(p.proj_num, 4);
  EXPECT_EQ(p.proj_angle, (std::vector<double>{0, 45, 90, 135}));
  EXPECT_TRUE(p.noise);
  EXPECT_EQ(p.noise_perc, 15);
  EXPECT_EQ(p.lac_cyl, 1);
  EXPECT_EQ(p.lac_circ, 1);
  EXPECT_EQ(pic_size, 64);
}

// pic_size is not part of InitParams: it survives the record p, a file without the key leaves it
// at 256, and of two PIC_SIZE lines the last one counts.
TEST_F(InitFile, PicSizeOutlivesTheRecordAndStaysWithoutTheKey) {
  pic_size = 100;
  {
    InitParams p;
    EXPECT_EQ(read_init(write("pic_size = 256\n").c_str(), p), 1);
  }
  EXPECT_EQ(pic_size, 256);
  InitParams q;
  EXPECT_EQ(read_init(write("PROJ_NUM = 0\n", "other.t").c_str(), q), 1);
  EXPECT_EQ(pic_size, 256);
  EXPECT_EQ(read_init(write("PIC_SIZE = 7\nPIC_SIZE = 31\n").c_str(), q), 1);
  EXPECT_EQ(pic_size, 31);
}

// A directory opens for reading but every read fails without reaching end of
// file; the reader must stop instead of spinning.
TEST_F(InitFile, DirectoryEndsTheReadInsteadOfLooping) {
  InitParams p = garbage();
  EXPECT_EQ(read_init(dir_.string().c_str(), p), 1);
  // 0 and not 4: the directory is treated as a file without lines, not as a missing one.
  EXPECT_EQ(p.proj_num, 0);
  EXPECT_TRUE(p.proj_angle.empty());
  EXPECT_FALSE(p.noise);
}

// Random bytes, biased toward the pieces of real lines so that keys, '='
// and values do occur: the reader must neither crash nor overrun a buffer
// (run under the sanitizer build), and the record must stay consistent.
TEST_F(InitFile, RandomBytesKeepTheRecordConsistent) {
  const char* pieces[] = {"PROJ_NUM", "proj_angle", "NOISE_PERC", "PIC_SIZE", "lac_cyl",
                          "LAC_CIRC", " = ",        "=",          "\n",       "-",
                          "1e5",      "9999999999", "12",         "0.5",      "\t"};
  for (unsigned seed = 1; seed <= 400; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 gen(seed);
    std::string text;
    const int len = static_cast<int>(gen() % 2000);
    // len counts steps, not bytes. About a third of them add a piece of a real line, one in 75 a
    // run of one letter long enough to overrun a 255-character read, the others a single byte of
    // any value, NUL included.
    for (int i = 0; i < len; ++i) {
      if (gen() % 3 == 0) {
        text += pieces[gen() % (sizeof pieces / sizeof pieces[0])];
      } else if (gen() % 50 == 0) {
        text += std::string(200 + gen() % 200, static_cast<char>('A' + gen() % 26));
      } else {
        text += static_cast<char>(gen() % 256);
      }
    }
    const std::string path = write(text);
    InitParams p = garbage();
    const int result = read_init(path.c_str(), p);
    ASSERT_TRUE(result == 1 || result == -1) << "seed " << seed;
    if (p.proj_num > 0 && p.proj_num <= kMaxProjNum) {
      ASSERT_EQ(p.proj_angle.size(), static_cast<std::size_t>(p.proj_num)) << "seed " << seed;
    } else {
      ASSERT_TRUE(p.proj_angle.empty()) << "seed " << seed;
      // Without an array no angle is stored, so the count stays 0 and cannot equal a proj_num
      // other than 0.
      if (p.proj_num != 0) {
        ASSERT_EQ(result, -1) << "seed " << seed;
      }
    }
    // A PIC_SIZE line in the random text would otherwise carry over into the next round.
    pic_size = saved_pic_size_;
  }
}

// strupcase passes each byte to toupper as unsigned char, because toupper is undefined for most
// negative values and a plain char such as 0xe9 can be negative. The text is copied first, since
// the change is made in place.
TEST(Strupcase, ConvertsLettersOnly) {
  struct UpCase {
    std::string in;
    std::string want;
  } cases[] = {
      {"proj_num = 1e-3", "PROJ_NUM = 1E-3"},
      {"0123456789 .,;:#=+-_", "0123456789 .,;:#=+-_"},
      {"", ""},
      {"MiXeD\tcase\n", "MIXED\tCASE\n"},
      {"\xe9\xff", "\xe9\xff"},  // bytes above 127 are left alone in the C locale
  };
  for (const UpCase& c : cases) {
    std::string text = c.in;
    strupcase(text.data());
    EXPECT_EQ(text, c.want);
  }
  strupcase(nullptr);  // must not crash
}

}  // namespace
