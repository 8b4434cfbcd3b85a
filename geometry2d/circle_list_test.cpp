/*
 * Tests the circle-list writer and readers by sending configurations through real files and
 * comparing what comes back. The fixture gives paths and file text, conf_of builds a configuration
 * from its entries, and expect_same compares two of them exactly. The cases go from exact output
 * text and rounding, through several configurations in one file, to refused input, where sentinel
 * values put in the outputs beforehand must survive. The last test feeds generated text to both
 * readers and holds their answers against each other.
 */
#include "geometry2d/circle_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "test_support/files.h"
#include "test_support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Each test works in a fresh directory of its own.
class CircleList : public ::testing::Test {
 protected:
  std::string path(const char* name) const { return (dir_ / name).string(); }

  std::string write(const char* name, const std::string& text) const {
    return test_support::write_file(dir_ / name, text);
  }

  static std::string slurp(const std::string& file) { return test_support::read_file(file); }

  // Must stay declared before dir_: members are initialised in declaration order, and dir_ takes
  // its value from folder_.
  test_support::TempFolder folder_{"geometry2d_circle_list"};
  fs::path dir_ = folder_.path();
};

// The count is set to the number of entries and the coefficients keep their default 0. Tests that
// need a count at odds with the data overwrite nr_objects afterwards.
CircConf conf_of(std::initializer_list<Circle> entries) {
  CircConf c;
  c.data.assign(entries);
  c.nr_objects = static_cast<int>(c.data.size());
  return c;
}

// What a value becomes after "%g" and a single-precision read.
double through_file(double v) {
  char text[64];
  // For example 50.1234567 becomes the text 50.1235, and strtof then gives the float nearest to
  // that, not the double 50.1235.
  std::snprintf(text, sizeof text, "%g", v);
  return static_cast<double>(std::strtof(text, nullptr));
}

// Compares with exact equality, without a tolerance, and leaves the coefficients out. The size
// checks are fatal so that the loop can't index past either array, but they end only this helper;
// the calling test goes on.
void expect_same(const CircConf& a, const CircConf& b) {
  ASSERT_EQ(a.nr_objects, b.nr_objects);
  ASSERT_EQ(a.data.size(), static_cast<std::size_t>(a.nr_objects));
  ASSERT_EQ(b.data.size(), static_cast<std::size_t>(b.nr_objects));
  for (int k = 0; k < a.nr_objects; ++k) {
    EXPECT_EQ(a.data[k].x, b.data[k].x) << "entry " << k;
    EXPECT_EQ(a.data[k].y, b.data[k].y) << "entry " << k;
    EXPECT_EQ(a.data[k].r, b.data[k].r) << "entry " << k;
  }
}

TEST_F(CircleList, WritesTheCountAndOneLinePerEntry) {
  std::string file = path("circles.t");
  ASSERT_EQ(save_params(file, conf_of({{50, 50, 45}, {50, 49, 38}, {45, 52, 6}})), 1);
  EXPECT_EQ(slurp(file), "3\n50 50 45\n50 49 38\n45 52 6\n");
  // Appends; only nr_objects entries are written, spare room is not.
  CircConf two = conf_of({{49.5, 50.25, 40.125}, {1e-7, 123456789, 0.1}, {7, 7, 7}});
  // The third entry is now spare room: the data holds three, and the writer loops up to
  // nr_objects.
  two.nr_objects = 2;
  ASSERT_EQ(save_params(file, two), 1);
  EXPECT_EQ(slurp(file),
            "3\n50 50 45\n50 49 38\n45 52 6\n"
            "2\n49.5 50.25 40.125\n1e-07 1.23457e+08 0.1\n");
}

TEST_F(CircleList, RoundTripKeepsSixDigitsInSinglePrecision) {
  std::string file = path("circles.t");
  // Chosen around the six-digit limit: 44.987654321 is written as 44.9877 and 50.000004 as 50,
  // while 49.5 and 38.5 pass unchanged.
  CircConf c = conf_of({{50.1234567, 49.5, 44.987654321}, {50.000004, 49.9999, 38.5}});
  c.lac_cyl = 0.25;
  c.lac_circ = 2.5;
  ASSERT_EQ(save_params(file, c), 1);

  CircConf back;
  // 7 and 8 differ both from the saved 0.25 and 2.5 and from the default 0, so a reader that
  // stored or reset the coefficients would be noticed.
  back.lac_cyl = 7;
  back.lac_circ = 8;
  back.data.resize(10);  // old room is replaced by exactly nr_objects entries
  ASSERT_EQ(read_params(file, back), 1);
  ASSERT_EQ(back.nr_objects, 2);
  ASSERT_EQ(back.data.size(), 2u);
  EXPECT_EQ(back.lac_cyl, 7);  // the coefficients are never in the file
  EXPECT_EQ(back.lac_circ, 8);
  EXPECT_EQ(back.data[0].x, through_file(50.1234567));
  EXPECT_EQ(back.data[0].x, static_cast<double>(50.1235f));
  EXPECT_NE(back.data[0].x, 50.1235);  // single precision, not double
  EXPECT_EQ(back.data[0].y, 49.5);     // exact in every step
  EXPECT_EQ(back.data[0].r, through_file(44.987654321));
  EXPECT_EQ(back.data[1].x, 50.0);  // 50.000004 has seven significant digits
  EXPECT_EQ(back.data[1].y, static_cast<double>(49.9999f));
  EXPECT_EQ(back.data[1].r, 38.5);
}

TEST_F(CircleList, TwoConfigurationsAppended) {
  std::string file = path("circles_g.t");
  // Every value here has few digits and is an exact binary fraction, such as 37.25, so the exact
  // comparison below holds without through_file.
  CircConf first = conf_of({{50, 50, 45}, {50, 50, 38}, {40, 50, 5}});
  CircConf second = conf_of({{50, 50, 44.5}, {50.5, 50, 37.25}});
  ASSERT_EQ(save_params(file, first), 1);
  ASSERT_EQ(save_params(file, second), 1);

  std::vector<CircConf> confs(5);  // previous contents are replaced
  int count = -7;
  ASSERT_EQ(read_more_params(file, confs, count), 1);
  EXPECT_EQ(count, 2);
  ASSERT_EQ(confs.size(), 2u);
  expect_same(confs[0], first);
  expect_same(confs[1], second);
  EXPECT_EQ(confs[0].lac_cyl, 0);  // left for the caller

  CircConf one;
  ASSERT_EQ(read_params(file, one), 1);
  expect_same(one, first);
}

TEST_F(CircleList, AnyWhiteSpaceSeparates) {
  // Read as count 2 with six numbers, then count 3 with nine. Line ends carry no meaning, so an
  // entry may span lines and a carriage return is skipped like a blank.
  std::string file = write("circles.t", "  2 50 50 45\t50 50\n\n38   3\r\n1 2 3 4 5 6 7 8 9\n\n");
  std::vector<CircConf> confs;
  int count = 0;
  ASSERT_EQ(read_more_params(file, confs, count), 1);
  ASSERT_EQ(count, 2);
  expect_same(confs[0], conf_of({{50, 50, 45}, {50, 50, 38}}));
  expect_same(confs[1], conf_of({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}));
}

// Both readers meet the end of input where a count should stand. read_more_params takes that as
// the normal end of its loop, whereas read_params needs one whole configuration and fails.
TEST_F(CircleList, EmptyFile) {
  std::string file = write("empty.t", "");
  std::string blank = write("blank.t", " \n\n\t\n");
  for (const std::string& f : {file, blank}) {
    std::vector<CircConf> confs(3);
    int count = 5;
    EXPECT_EQ(read_more_params(f, confs, count), 1) << f;
    EXPECT_EQ(count, 0) << f;
    EXPECT_TRUE(confs.empty()) << f;
    // There is no first configuration to read.
    CircConf c = conf_of({{1, 2, 3}, {4, 5, 6}});
    EXPECT_EQ(read_params(f, c), -2) << f;
    EXPECT_EQ(c.nr_objects, 2) << f;
  }
}

TEST_F(CircleList, MissingFileOrDirectory) {
  std::vector<CircConf> confs(1);
  int count = 9;
  EXPECT_EQ(read_more_params(path("missing.t"), confs, count), -1);
  EXPECT_EQ(count, 9);
  EXPECT_EQ(confs.size(), 1u);
  CircConf c;
  EXPECT_EQ(read_params(path("missing.t"), c), -1);
  EXPECT_EQ(c.nr_objects, 0);
  // Append mode creates a missing file but not a missing directory, so the open itself fails.
  EXPECT_EQ(save_params(path("no_dir/circles.t"), conf_of({{1, 2, 3}, {4, 5, 6}})), -1);
  EXPECT_FALSE(fs::exists(path("no_dir")));
}

TEST_F(CircleList, SaveRefusesACountBeyondItsEntries) {
  CircConf c = conf_of({{50, 50, 45}, {50, 50, 38}});
  c.nr_objects = 3;
  // Three entries claimed, two held. The check comes before the file is opened, which is why no
  // file exists at the end of the test.
  EXPECT_EQ(save_params(path("circles.t"), c), -2);
  c.nr_objects = -1;
  EXPECT_EQ(save_params(path("circles.t"), c), -2);
  EXPECT_FALSE(fs::exists(path("circles.t")));
}

TEST_F(CircleList, WriteFailureIsReported) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // The device opens normally and refuses the data. So short a text can sit in the stream's buffer
  // until fclose, so this also covers the check of the close result.
  EXPECT_EQ(save_params("/dev/full", conf_of({{50, 50, 45}, {50, 50, 38}})), -2);
}

TEST_F(CircleList, MalformedFilesFail) {
  const std::string good = "2\n50 50 45\n50 50 38\n";
  struct Case {
    const char* name;
    std::string text;
    int more;   // result of read_more_params
    int first;  // result of read_params
  };
  // The two results differ where a good configuration comes first: read_params stops after it,
  // while read_more_params goes on and rejects the whole file. 99999999999 is clamped and then
  // fails the entry limit; 1e39 overflows a float to infinity and fails the finiteness check.
  const Case cases[] = {
      {"not a number", "abc\n", -2, -2},
      {"sign alone", "-\n", -2, -2},
      {"negative count", "-3\n1 2 3\n", -2, -2},
      {"count zero", "0\n", -2, -2},
      {"count one", "1\n50 50 45\n", -2, -2},
      {"count beyond the int range", "99999999999\n1 2 3\n", -2, -2},
      {"count beyond the entry limit", std::to_string(kMaxCircleEntries + 1) + "\n1 2 3\n", -2, -2},
      {"large count, truncated", std::to_string(kMaxCircleEntries) + "\n1 2 3\n", -2, -2},
      {"entry cut short", "2\n50 50 45\n50 50\n", -2, -2},
      {"entry missing", "3\n50 50 45\n50 50 38\n", -2, -2},
      {"letter in an entry", "2\n50 50 45\n50 x 38\n", -2, -2},
      {"NaN entry", "2\nnan 50 45\n50 50 38\n", -2, -2},
      {"infinite entry", "2\n50 inf 45\n50 50 38\n", -2, -2},
      {"entry beyond single precision", "2\n50 50 1e39\n50 50 38\n", -2, -2},
      {"garbage after a configuration", good + "xyz\n", -2, 1},
      {"second configuration truncated", good + "2\n50 50 45\n", -2, 1},
      {"second count negative", good + "-2\n", -2, 1},
      {"count glued to a letter", "2x\n50 50 45\n50 50 38\n", -2, -2},
  };
  for (const Case& c : cases) {
    std::string file = write("bad.t", c.text);
    std::vector<CircConf> confs(1);
    int count = 42;
    EXPECT_EQ(read_more_params(file, confs, count), c.more) << c.name;
    if (c.more != 1) {
      EXPECT_EQ(count, 42) << c.name;
      EXPECT_EQ(confs.size(), 1u) << c.name;
    }
    // Three entries, unlike the two in the good text, so a failed read that changed the record
    // can't pass for an untouched one.
    CircConf one = conf_of({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    EXPECT_EQ(read_params(file, one), c.first) << c.name;
    if (c.first == 1) {
      expect_same(one, conf_of({{50, 50, 45}, {50, 50, 38}}));
    } else {
      expect_same(one, conf_of({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}));
    }
  }
}

// Random bytes, and random sequences of tokens that look like a circle list.
// Whatever the readers accept must be whole configurations, agree between the
// two readers and survive a second trip through the file unchanged.
TEST_F(CircleList, RandomInput) {
  // Plausible counts are repeated to be drawn more often: 2 fills three of the 21 places and 3
  // fills two.
  const char* const tokens[] = {"2",  "2",    "2",    "3",   "3",   "0",    "1",
                                "-2", "12.5", "49.5", "-3",  "1e3", ".5",   "7",
                                "+4", "1e",   "nan",  "inf", "x",   "0x10", "5."};
  const char* const spaces[] = {" ", " ", "\n", "\t", "\r\n"};
  // The fixed seed makes a failing case number reproducible.
  std::mt19937 rng(4);
  int accepted = 0, with_confs = 0;
  for (int i = 0; i < 4000; ++i) {
    std::string text;
    if (i % 3 == 0) {
      int len = static_cast<int>(rng() % 120);
      for (int k = 0; k < len; ++k) text += static_cast<char>(rng() % 256);
    } else {
      // A few well-formed configurations, each token then kept, dropped,
      // replaced by an odd one or followed by an extra one.
      int confs = static_cast<int>(rng() % 4);
      for (int c = 0; c < confs; ++c) {
        int n = 2 + static_cast<int>(rng() % 3);
        std::vector<std::string> words{std::to_string(n)};
        // Gives 0.0 to 99.9 in steps of 0.1; a draw of 437 becomes 43.700000.
        for (int k = 0; k < 3 * n; ++k) words.push_back(std::to_string(rng() % 1000 / 10.0));
        for (const std::string& w : words) {
          // Three of the 64 values damage the text, so a two-entry configuration of seven words
          // stays whole about 71 times in 100.
          unsigned pick = rng() % 64;
          if (pick == 0) continue;
          text += pick == 1 ? tokens[rng() % std::size(tokens)] : w;
          text += spaces[rng() % std::size(spaces)];
          if (pick == 2) text += tokens[rng() % std::size(tokens)] + std::string(" ");
        }
      }
    }
    std::string file = write("fuzz.t", text);

    std::vector<CircConf> confs;
    int count = -1;
    int more = read_more_params(file, confs, count);
    ASSERT_TRUE(more == 1 || more == -2) << "case " << i;
    CircConf first;
    int one = read_params(file, first);
    ASSERT_TRUE(one == 1 || one == -2) << "case " << i;
    // After a refusal nothing is asked of read_params, since the first configuration may still
    // have been sound.
    if (more != 1) {
      EXPECT_EQ(count, -1) << "case " << i;
      continue;
    }
    ++accepted;
    ASSERT_EQ(count, static_cast<int>(confs.size())) << "case " << i;
    EXPECT_EQ(one, count > 0 ? 1 : -2) << "case " << i;
    if (count == 0) continue;
    ++with_confs;
    expect_same(first, confs[0]);

    std::string again = path("again.t");
    // save_params appends, so configurations left by an earlier round would be counted again.
    fs::remove(again);
    for (const CircConf& c : confs) {
      ASSERT_GE(c.nr_objects, 2) << "case " << i;
      for (const Circle& e : c.data) {
        ASSERT_TRUE(std::isfinite(e.x) && std::isfinite(e.y) && std::isfinite(e.r)) << i;
      }
      ASSERT_EQ(save_params(again, c), 1);
    }
    std::vector<CircConf> back;
    int back_count = 0;
    ASSERT_EQ(read_more_params(again, back, back_count), 1) << "case " << i;
    ASSERT_EQ(back_count, count) << "case " << i;
    // Exact equality relies on short numbers: 43.7 prints as 43.7 again, but a float read from
    // more than six digits could change on the second trip.
    for (int k = 0; k < count; ++k) expect_same(back[k], confs[k]);
  }
  // The loop must reach the accepting paths as well as the failures.
  EXPECT_GT(accepted, 100);
  // Counted apart from accepted, because text without any configuration is accepted too and would
  // skip the round trip.
  EXPECT_GT(with_confs, 50);
}

}  // namespace
