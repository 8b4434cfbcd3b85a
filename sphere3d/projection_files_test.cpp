/*
 * Checks projections files and Conf files by their exact bytes, the text printed to stdout and the
 * returned arrays. Input is written into a temporary folder and read by readInput, which sets the
 * global picSize, and in several tests also by readProjectionFile, which returns size, mode and
 * status in a struct. The writing tests go the other way: writeProjs takes its picture size from
 * picSize, so a test sets that first and then compares the file's text. Because picSize is shared
 * by all tests, none of them relies on a value left by another.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sphere3d/voxelbreed.h"
#include "test_support/files.h"
#include "test_support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// A fresh directory per test, removed afterwards.
class ProjectionFiles : public testing::Test {
 protected:
  // Returns a temporary string. Calling c_str() on it inside a call's argument list is fine, as it
  // lives until that full expression ends, but the pointer must not be kept longer.
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // The loops below reuse the name p.txt for each case, so a call has to replace the whole
  // previous content.
  void write(const std::string& name, const std::string& text) const {
    test_support::write_file(dir_ / name, text);
  }
  std::string read(const std::string& name) const { return test_support::read_file(dir_ / name); }

  // readInput on `name`; returns what it printed.
  std::string readCapture(const std::string& name, std::unique_ptr<Proj[]>* result) const {
    // The capture has to start before readInput runs and be closed by GetCapturedStdout, since
    // googletest allows only one stdout capture at a time. The array goes out through `result`
    // because the return value is the printed text.
    testing::internal::CaptureStdout();
    *result = readInput(path(name).c_str());
    return testing::internal::GetCapturedStdout();
  }

  // Must stay above dir_: members are initialized in declaration order, and dir_ takes its path
  // from folder_.
  test_support::TempFolder folder_{"sphere3d-files"};
  fs::path dir_ = folder_.path();
};

// Makes `count` numbers cycling through first ... first + 4, each followed by a space: values(7)
// is "0 1 2 3 4 0 1 ". The space at the end lets a test append a tail without it running into the
// last number.
std::string values(int count, int first = 0) {
  std::string s;
  for (int i = 0; i < count; ++i) s += std::to_string(first + i % 5) + " ";
  return s;
}

TEST_F(ProjectionFiles, BadFilesGetTheirOwnMessage) {
  struct Case {
    const char* what;
    std::string text;
    // Points into the strings declared below, which therefore have to outlive the table.
    const char* message;
    int picSizeAfter;  // picSize after the failed read; -1: not checked
  };
  const std::string open = "Can't open file.\n";
  const std::string size = "Can't read picture size.\n";
  const std::string wrong = "Wrong picture size.\n";
  const std::string alloc = "Can't allocate memory for projection data.\n";
  const std::string data = "Can't read projection data.\n";
  // The cases follow the order of the reader's steps: parse the size, refuse one below 1, allocate
  // 3 N^2 values, read them. Size 2 needs 12 values, so 11 are too few; size 50 needs 7500 and
  // gets 7499. Size 100000 would need 3 * 10^10 values, and a size too large for int is expected
  // to come out as INT_MAX.
  const Case cases[] = {
      {"empty", "", size.c_str(), -1},
      {"only white space", " \n\t \n", size.c_str(), -1},
      {"non-numeric size", "abc\n1 2 3\n", size.c_str(), -1},
      {"sign without digits", "- 5\n", size.c_str(), -1},
      {"size 0", "0\n", wrong.c_str(), 0},
      {"size -3", "-3\n1 2 3\n", wrong.c_str(), -3},
      {"huge size 2000000000", "2000000000\n1 2 3 ", alloc.c_str(), 2000000000},
      {"huge size 100000", "100000\n1 2 3 ", alloc.c_str(), 100000},
      {"size beyond int", "99999999999999\n", alloc.c_str(), INT_MAX},
      {"no data", "2\n", data.c_str(), 2},
      {"short data", "2\n" + values(11), data.c_str(), 2},
      {"short by one at 50", "50\n" + values(3 * 2500 - 1), data.c_str(), 50},
      {"non-numeric value", "2\n1 2 3 4 5 x 7 8 9 10 11 12 ", data.c_str(), 2},
      {"lone minus in data", "2\n1 2 3 4 5 - 7 8 9 10 11 12 ", data.c_str(), 2},
      {"decimal point", "2\n1 2 3 4 5 6.5 7 8 9 10 11 12 ", data.c_str(), 2},
  };
  for (const Case& c : cases) {
    write("p.txt", c.text);
    // No case expects 777, so a picSize that readInput failed to set shows up in the check below.
    picSize = 777;
    std::unique_ptr<Proj[]> got;
    EXPECT_EQ(readCapture("p.txt", &got), c.message) << c.what;
    EXPECT_EQ(got, nullptr) << c.what;
    if (c.picSizeAfter != -1) {
      EXPECT_EQ(picSize, c.picSizeAfter) << c.what;
    }
    // The reader that knows the trailer fails at the same step, with the
    // size it read, and leaves picSize alone.
    picSize = 777;
    const ProjectionFile file = readProjectionFile(path("p.txt").c_str());
    // With std::string on one side the texts are compared; two plain char pointers would be
    // compared by address.
    EXPECT_EQ(projectionReadMessage(file.status), std::string(c.message)) << c.what;
    EXPECT_EQ(file.values, nullptr) << c.what;
    EXPECT_EQ(file.problem, "") << c.what;
    // The -1 cases are those whose size could not be parsed, so the same marker tells whether
    // sizeRead must be false.
    EXPECT_EQ(file.sizeRead, c.picSizeAfter != -1) << c.what;
    if (c.picSizeAfter != -1) {
      EXPECT_EQ(file.size, c.picSizeAfter) << c.what;
    }
    EXPECT_EQ(picSize, 777) << c.what;
  }
  // Nothing in this test creates missing.txt, so both readers must fail at opening.
  EXPECT_EQ(readProjectionFile(path("missing.txt").c_str()).status,
            ProjectionReadStatus::kCannotOpen);
  std::unique_ptr<Proj[]> got;
  EXPECT_EQ(readCapture("missing.txt", &got), open);
  EXPECT_EQ(got, nullptr);
  // A directory cannot be read as a file either way; it must not crash.
  fs::create_directory(dir_ / "sub");
  testing::internal::CaptureStdout();
  EXPECT_EQ(readInput(path("sub").c_str()), nullptr);
  const std::string out = testing::internal::GetCapturedStdout();
  // Whether a directory can be opened for reading depends on the platform. If it cannot, the open
  // message comes; if it can, there is no size to read.
  EXPECT_TRUE(out == open || out == size) << out;
}

TEST_F(ProjectionFiles, AcceptsAnyWhiteSpaceAndIgnoresWhatFollows) {
  // The 3 * 2^2 = 12 values of a size 2 picture. The last is negative, so the texts below also end
  // on a signed number.
  const std::vector<Proj> want = {1, 0, 2, 1, 1, 0, 2, 1, 1, 0, 2, -1};
  // The third text has its size and first values on one line: line breaks count as any other white
  // space. In "-1trailing" the twelfth number ends at the first letter, and what stands after it
  // is not examined.
  const char* texts[] = {
      "2\n1 0 2 1 1 0 2 1 1 0 2 -1 ",         "2\n1 0 2 1 1 0 2 1 1 0 2 -1",
      "  2 1\t0\n2\n1\n\n1 0 2 1 1 0 2 -1\n", "+2\n1 0 2 1 1 0 2 1 1 0 2 -1 99 100 junk",
      "2\n1 0 2 1 1 0 2 1 1 0 2 -1trailing",  "2\r\n1 0 2 1 1 0 2 1 1 0 2 -1\r\n",
  };
  for (const char* text : texts) {
    write("p.txt", text);
    std::unique_ptr<Proj[]> got;
    EXPECT_EQ(readCapture("p.txt", &got), "") << text;
    // Stops the test here on a null result, before the loop would index it.
    ASSERT_NE(got, nullptr) << text;
    EXPECT_EQ(picSize, 2);
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << text << " " << i;
  }
}

TEST_F(ProjectionFiles, FullSize50IsAccepted) {
  // The accepted counterpart of the 7499-value case above: exactly 7500 values, then text that
  // must be ignored.
  write("p.txt", "50\n" + values(3 * 2500) + "\n17 extra");
  std::unique_ptr<Proj[]> got;
  EXPECT_EQ(readCapture("p.txt", &got), "");
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(picSize, 50);
  // ASSERT rather than EXPECT, so a wrong array ends the test at its first difference instead of
  // printing up to 7500 failures.
  for (int i = 0; i < 3 * 2500; ++i) ASSERT_EQ(got[i], i % 5);
}

TEST_F(ProjectionFiles, WriteProjsFormatAndRoundTrip) {
  // writeProjs has no size parameter: picSize = 2 makes it write 12 values from p.
  picSize = 2;
  const Proj p[12] = {1, 0, 2, 1, 1, 0, 2, 1, 1, 0, 2, 1};
  ASSERT_EQ(writeProjs(path("p.txt").c_str(), p), 1);
  // The size stands on its own line, and a space follows every value, the last included, with no
  // line end after it.
  EXPECT_EQ(read("p.txt"), "2\n1 0 2 1 1 0 2 1 1 0 2 1 ");

  // A larger array with negative values and large ones survives the trip.
  picSize = 7;
  std::vector<Proj> big(3 * 49);
  // Gives values from -300 to 699, for example 7919 % 1000 - 300 = 619 at i = 1. The cast comes
  // before the subtraction because i is unsigned and would wrap below zero.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<Proj>(i * 7919 % 1000) - 300;
  big[5] = INT_MAX;
  big[6] = INT_MIN;
  ASSERT_EQ(writeProjs(path("big.txt").c_str(), big.data()), 1);
  // Cleared so that the 7 expected below can only come from the file.
  picSize = 0;
  std::unique_ptr<Proj[]> got;
  EXPECT_EQ(readCapture("big.txt", &got), "");
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(picSize, 7);
  for (std::size_t i = 0; i < big.size(); ++i) EXPECT_EQ(got[i], big[i]) << i;
  const std::string text = read("big.txt");
  EXPECT_EQ(text.back(), ' ');
  // The one line end is that after the size; all 147 values share the second line.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
}

// A three-axis file: the values, then the trailer line. readProjectionFile
// finds the mode; readInput, and a plain reading by the file's rules (the
// size, then 3 N^2 integers, the rest ignored), get the same first 3 N^2
// values from it, and nothing else.
TEST_F(ProjectionFiles, ThreeAxisFileCarriesItsTrailerAndReadsAnywhere) {
  picSize = 2;
  // The three blocks of four differ, so a block read from the wrong place would show.
  const Proj p[12] = {1, 0, 2, 1, 3, 0, 2, 1, 1, 4, 2, 5};
  ASSERT_EQ(writeProjs(path("p.txt").c_str(), p, ProjectionMode::kThreeAxis), 1);
  EXPECT_EQ(read("p.txt"), "2\n1 0 2 1 3 0 2 1 1 4 2 5 \naxes zyx 1\n");
  // Equal blocks are not demanded for kZOnly: the same array is written as it is, just without the
  // trailer.
  ASSERT_EQ(writeProjs(path("z.txt").c_str(), p, ProjectionMode::kZOnly), 1);
  EXPECT_EQ(read("z.txt"), "2\n1 0 2 1 3 0 2 1 1 4 2 5 ");

  const ProjectionFile three = readProjectionFile(path("p.txt").c_str());
  ASSERT_EQ(three.status, ProjectionReadStatus::kRead);
  EXPECT_EQ(three.mode, ProjectionMode::kThreeAxis);
  EXPECT_EQ(three.size, 2);
  EXPECT_EQ(three.problem, "");
  const ProjectionFile zOnly = readProjectionFile(path("z.txt").c_str());
  ASSERT_EQ(zOnly.status, ProjectionReadStatus::kRead);
  EXPECT_EQ(zOnly.mode, ProjectionMode::kZOnly);

  picSize = 0;
  std::unique_ptr<Proj[]> got;
  EXPECT_EQ(readCapture("p.txt", &got), "");
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(picSize, 2);

  std::istringstream plain(read("p.txt"));
  int n = 0;
  ASSERT_TRUE(plain >> n);
  ASSERT_EQ(n, 2);
  for (int i = 0; i < 3 * n * n; ++i) {
    int v = 0;
    ASSERT_TRUE(plain >> v) << i;
    EXPECT_EQ(v, p[i]) << i;
    EXPECT_EQ(got[i], p[i]) << i;
    EXPECT_EQ(three.values[i], p[i]) << i;
    EXPECT_EQ(zOnly.values[i], p[i]) << i;
  }
}

// What may follow the 3 N^2 values: nothing or any text that does not begin
// with the word "axes" (z only, ignored), a whole trailer (three-axis), or a
// bad one, refused with its reason. readInput reads every one of these
// files, since the values are all there.
TEST_F(ProjectionFiles, TrailerAfterTheValues) {
  struct Case {
    const char* what;
    // Appended directly to the space that ends the values, so a tail without a leading line end
    // continues their line.
    std::string tail;
    ProjectionReadStatus status;
    ProjectionMode mode;
    const char* problem;  // a part of the reason; "" when there is none
  };
  using S = ProjectionReadStatus;
  const ProjectionMode z = ProjectionMode::kZOnly, three = ProjectionMode::kThreeAxis;
  const char* truncated = "the three-axis trailer is truncated";
  const char* version = "unknown three-axis trailer version";
  const char* notThree = "not the three axes zyx";
  // The line end belongs to the trailer: "axes zyx 1" without it counts as truncated, while text
  // on later lines is ignored. The marker has to be the whole word, so "axesx" is plain text, and
  // it has to come first, so "junk axes" is too.
  const Case cases[] = {
      {"nothing", "", S::kRead, z, ""},
      {"more values and words", "\n17 extra", S::kRead, z, ""},
      {"another word first", "junk axes zyx 1\n", S::kRead, z, ""},
      {"a longer word", "\naxesx zyx 1\n", S::kRead, z, ""},
      {"the trailer", "\naxes zyx 1\n", S::kRead, three, ""},
      {"the trailer on the values' line", "axes zyx 1\n", S::kRead, three, ""},
      {"other white space", "\n\n  axes\tzyx   1 \r\n", S::kRead, three, ""},
      {"text after the trailer's line", "\naxes zyx 1\n18 19 more", S::kRead, three, ""},
      {"the marker alone, at the end", "\naxes", S::kBadTrailer, z, truncated},
      {"the marker and a space", "\naxes ", S::kBadTrailer, z, truncated},
      {"no version", "\naxes zyx", S::kBadTrailer, z, truncated},
      {"no version, line ended", "\naxes zyx\n", S::kBadTrailer, z, truncated},
      {"no line end", "\naxes zyx 1", S::kBadTrailer, z, truncated},
      {"version 2", "\naxes zyx 2\n", S::kBadTrailer, z, version},
      {"version 0", "\naxes zyx 0\n", S::kBadTrailer, z, version},
      {"version v1", "\naxes zyx v1\n", S::kBadTrailer, z, version},
      {"axes z z z", "\naxes zzz 1\n", S::kBadTrailer, z, notThree},
      {"axes in another order", "\naxes xyz 1\n", S::kBadTrailer, z, notThree},
      {"one axis", "\naxes z 1\n", S::kBadTrailer, z, notThree},
      {"more after the version", "\naxes zyx 1 2\n", S::kBadTrailer, z, "more after its version"},
      {"an endless line", "\naxes " + std::string(300, 'x') + "\n", S::kBadTrailer, z,
       "longer than any"},
  };
  const std::string body = "2\n" + values(12);
  for (const Case& c : cases) {
    write("p.txt", body + c.tail);
    const ProjectionFile file = readProjectionFile(path("p.txt").c_str());
    EXPECT_EQ(file.status, c.status) << c.what;
    EXPECT_EQ(file.mode, c.mode) << c.what;
    // A bad trailer costs the caller the array although all 12 values were readable; the size is
    // still reported.
    EXPECT_EQ(file.values != nullptr, c.status == S::kRead) << c.what;
    EXPECT_EQ(file.size, 2) << c.what;
    // An empty reason needs its own exact check, because find("") succeeds in any string.
    if (*c.problem == '\0') {
      EXPECT_EQ(file.problem, "") << c.what;
    } else {
      EXPECT_NE(file.problem.find(c.problem), std::string::npos) << c.what << ": " << file.problem;
      EXPECT_EQ(file.problem.find('\n'), std::string::npos) << c.what;
    }
    std::unique_ptr<Proj[]> got;
    EXPECT_EQ(readCapture("p.txt", &got), "") << c.what;
    EXPECT_NE(got, nullptr) << c.what;
  }
  // A bad trailer prints the same message as missing values; only `problem` tells the two apart.
  EXPECT_EQ(projectionReadMessage(S::kBadTrailer), std::string("Can't read projection data.\n"));
  EXPECT_EQ(projectionReadMessage(S::kRead), std::string(""));
}

// A trailer where values should stand: the values are short, which is the
// read failure it always was, and the reason says where the trailer came.
TEST_F(ProjectionFiles, TrailerAmongTheValues) {
  write("p.txt", "2\n" + values(8) + "\naxes zyx 1\n");
  const ProjectionFile file = readProjectionFile(path("p.txt").c_str());
  // Running out of values takes precedence over the trailer: the status is kNoData, not
  // kBadTrailer.
  EXPECT_EQ(file.status, ProjectionReadStatus::kNoData);
  EXPECT_EQ(file.values, nullptr);
  EXPECT_EQ(file.problem, "the three-axis trailer follows only 8 of the 12 values");
  std::unique_ptr<Proj[]> got;
  EXPECT_EQ(readCapture("p.txt", &got), "Can't read projection data.\n");
  // Another word there is no trailer: the failure has no reason.
  write("p.txt", "2\n" + values(8) + "\naxis zyx 1\n");
  EXPECT_EQ(readProjectionFile(path("p.txt").c_str()).problem, "");
}

TEST_F(ProjectionFiles, WriteTruncatesAnExistingFile) {
  // Much longer than the 8 characters written next, so any old content left behind would show in
  // the comparison.
  write("p.txt", std::string(5000, 'x'));
  picSize = 1;
  const Proj p[3] = {4, 5, 6};
  ASSERT_EQ(writeProjs(path("p.txt").c_str(), p), 1);
  EXPECT_EQ(read("p.txt"), "1\n4 5 6 ");
  write("c.txt", std::string(5000, 'x'));
  Conf c;
  ASSERT_EQ(writeConf(path("c.txt").c_str(), &c), 1);
  // A default Conf has no objects, so its file is just the count line.
  EXPECT_EQ(read("c.txt"), "0\n");
}

TEST_F(ProjectionFiles, WriteConfFormat) {
  Conf c;
  // The count is set apart from `data`, so it has to match the three entries below.
  c.nrObjects = 3;
  c.data = {{1, 2, 3, 5}, {49, 0, 17, 25}, {-4, 60, 0, 7}};
  ASSERT_EQ(writeConf(path("c.txt").c_str(), &c), 1);
  // The count line, then one line per object with its four numbers in order; negative ones are
  // written unchanged.
  EXPECT_EQ(read("c.txt"), "3\n1 2 3 5\n49 0 17 25\n-4 60 0 7\n");
}

TEST_F(ProjectionFiles, UnwritableFilesGiveTheOpenMessage) {
  picSize = 1;
  const Proj p[3] = {0, 0, 0};
  Conf c;
  // The parent directories do not exist, so opening for output fails. Both writers must then
  // return 0, where success is 1, and create nothing.
  const std::string nowhere = path("no/such/dir/file.txt");
  testing::internal::CaptureStdout();
  EXPECT_EQ(writeProjs(nowhere.c_str(), p), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Can't open output file.\n");
  // A second capture, so that each writer's message is checked by itself.
  testing::internal::CaptureStdout();
  EXPECT_EQ(writeConf(nowhere.c_str(), &c), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Can't open output file.\n");
  EXPECT_FALSE(fs::exists(nowhere));
}

}  // namespace
