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

namespace {

namespace fs = std::filesystem;

// A fresh directory per test, removed afterwards.
class ProjectionFiles : public testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "sphere3d-files-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // readInput on `name`; returns what it printed.
  std::string readCapture(const std::string& name, std::unique_ptr<Proj[]>* result) const {
    testing::internal::CaptureStdout();
    *result = readInput(path(name).c_str());
    return testing::internal::GetCapturedStdout();
  }

  fs::path dir_;
};

std::string values(int count, int first = 0) {
  std::string s;
  for (int i = 0; i < count; ++i) s += std::to_string(first + i % 5) + " ";
  return s;
}

TEST_F(ProjectionFiles, BadFilesGetTheirOwnMessage) {
  struct Case {
    const char* what;
    std::string text;
    const char* message;
    int picSizeAfter;  // picSize after the failed read; -1: not checked
  };
  const std::string open = "Can't open file.\n";
  const std::string size = "Can't read picture size.\n";
  const std::string wrong = "Wrong picture size.\n";
  const std::string alloc = "Can't allocate memory for projection data.\n";
  const std::string data = "Can't read projection data.\n";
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
    picSize = 777;
    std::unique_ptr<Proj[]> got;
    EXPECT_EQ(readCapture("p.txt", &got), c.message) << c.what;
    EXPECT_EQ(got, nullptr) << c.what;
    if (c.picSizeAfter != -1) {
      EXPECT_EQ(picSize, c.picSizeAfter) << c.what;
    }
  }
  std::unique_ptr<Proj[]> got;
  EXPECT_EQ(readCapture("missing.txt", &got), open);
  EXPECT_EQ(got, nullptr);
  // A directory cannot be read as a file either way; it must not crash.
  fs::create_directory(dir_ / "sub");
  testing::internal::CaptureStdout();
  EXPECT_EQ(readInput(path("sub").c_str()), nullptr);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(out == open || out == size) << out;
}

TEST_F(ProjectionFiles, AcceptsAnyWhiteSpaceAndIgnoresWhatFollows) {
  const std::vector<Proj> want = {1, 0, 2, 1, 1, 0, 2, 1, 1, 0, 2, -1};
  const char* texts[] = {
      "2\n1 0 2 1 1 0 2 1 1 0 2 -1 ",         "2\n1 0 2 1 1 0 2 1 1 0 2 -1",
      "  2 1\t0\n2\n1\n\n1 0 2 1 1 0 2 -1\n", "+2\n1 0 2 1 1 0 2 1 1 0 2 -1 99 100 junk",
      "2\n1 0 2 1 1 0 2 1 1 0 2 -1trailing",  "2\r\n1 0 2 1 1 0 2 1 1 0 2 -1\r\n",
  };
  for (const char* text : texts) {
    write("p.txt", text);
    std::unique_ptr<Proj[]> got;
    EXPECT_EQ(readCapture("p.txt", &got), "") << text;
    ASSERT_NE(got, nullptr) << text;
    EXPECT_EQ(picSize, 2);
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << text << " " << i;
  }
}

TEST_F(ProjectionFiles, FullSize50IsAccepted) {
  write("p.txt", "50\n" + values(3 * 2500) + "\n17 extra");
  std::unique_ptr<Proj[]> got;
  EXPECT_EQ(readCapture("p.txt", &got), "");
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(picSize, 50);
  for (int i = 0; i < 3 * 2500; ++i) ASSERT_EQ(got[i], i % 5);
}

TEST_F(ProjectionFiles, WriteProjsFormatAndRoundTrip) {
  picSize = 2;
  const Proj p[12] = {1, 0, 2, 1, 1, 0, 2, 1, 1, 0, 2, 1};
  ASSERT_EQ(writeProjs(path("p.txt").c_str(), p), 1);
  EXPECT_EQ(read("p.txt"), "2\n1 0 2 1 1 0 2 1 1 0 2 1 ");

  // A larger array with negative values and large ones survives the trip.
  picSize = 7;
  std::vector<Proj> big(3 * 49);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<Proj>(i * 7919 % 1000) - 300;
  big[5] = INT_MAX;
  big[6] = INT_MIN;
  ASSERT_EQ(writeProjs(path("big.txt").c_str(), big.data()), 1);
  picSize = 0;
  std::unique_ptr<Proj[]> got;
  EXPECT_EQ(readCapture("big.txt", &got), "");
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(picSize, 7);
  for (std::size_t i = 0; i < big.size(); ++i) EXPECT_EQ(got[i], big[i]) << i;
  const std::string text = read("big.txt");
  EXPECT_EQ(text.back(), ' ');
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
}

TEST_F(ProjectionFiles, WriteTruncatesAnExistingFile) {
  write("p.txt", std::string(5000, 'x'));
  picSize = 1;
  const Proj p[3] = {4, 5, 6};
  ASSERT_EQ(writeProjs(path("p.txt").c_str(), p), 1);
  EXPECT_EQ(read("p.txt"), "1\n4 5 6 ");
  write("c.txt", std::string(5000, 'x'));
  Conf c;
  ASSERT_EQ(writeConf(path("c.txt").c_str(), &c), 1);
  EXPECT_EQ(read("c.txt"), "0\n");
}

TEST_F(ProjectionFiles, WriteConfFormat) {
  Conf c;
  c.nrObjects = 3;
  c.data = {{1, 2, 3, 5}, {49, 0, 17, 25}, {-4, 60, 0, 7}};
  ASSERT_EQ(writeConf(path("c.txt").c_str(), &c), 1);
  EXPECT_EQ(read("c.txt"), "3\n1 2 3 5\n49 0 17 25\n-4 60 0 7\n");
}

TEST_F(ProjectionFiles, UnwritableFilesGiveTheOpenMessage) {
  picSize = 1;
  const Proj p[3] = {0, 0, 0};
  Conf c;
  const std::string nowhere = path("no/such/dir/file.txt");
  testing::internal::CaptureStdout();
  EXPECT_EQ(writeProjs(nowhere.c_str(), p), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Can't open output file.\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(writeConf(nowhere.c_str(), &c), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Can't open output file.\n");
  EXPECT_FALSE(fs::exists(nowhere));
}

}  // namespace
