/*
 * Holds the raster, the PGM and task files and the projection dump against contents worked out by
 * hand. The raster tests settle which points are set; the PGM test then takes render_conf itself
 * as the expected body and adds the header and the file size. Task files are compared as whole
 * text while small, by keyword or line number otherwise. The fixture puts pic_size back after a
 * test, because write_TOMOTASK takes the side of its IMAGE block from that global.
 */
#include "acquisition2d/image_output.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "geometry2d/picture_settings.h"
#include "test_support/files.h"
#include "test_support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// render_conf reads the entries by index: 0 is the outer circle of the wall, 1 the bore, and those
// from 2 on are inclusions. The two lac values do not affect the output tested here.
CircConf make_conf(std::vector<Circle> entries) {
  CircConf c;
  c.nr_objects = static_cast<int>(entries.size());
  c.data = std::move(entries);
  c.lac_cyl = 0.7;
  c.lac_circ = 2.0;
  return c;
}

// Pixel (column j, y = i) of a picture of the given width and height.
unsigned char at(const std::vector<unsigned char>& pic, int width, int height, int j, int i) {
  // Undoes the flip of render_conf: in a picture of 21 x 21 the point (10, 18) is at (21 - 1 - 18)
  // * 21 + 10 = 52.
  return pic[static_cast<std::size_t>((height - 1 - i) * width + j)];
}

// Points on the two edges pin the comparisons: at (18, 10) d_0 = 64 - 64 = 0 still counts as wall,
// while at (15, 10) d_1 = 25 - 25 = 0 already counts as bore.
TEST(RenderConf, RingEdgesAndOrientation) {
  // Wall radius 8, bore radius 5, both centred at (10, 10), in 21 x 21.
  const CircConf conf = make_conf({{10, 10, 8}, {10, 10, 5}});
  const std::vector<unsigned char> pic = render_conf(conf, 21, 21, 255);
  ASSERT_EQ(pic.size(), 21u * 21u);
  struct Case {
    int j, i;
    unsigned char want;
    const char* what;
  } cases[] = {
      {18, 10, 255, "on the outer circle"}, {10, 2, 255, "on the outer circle, below"},
      {19, 10, 0, "just outside"},          {15, 10, 0, "on the bore circle"},
      {16, 10, 255, "inside the ring"},     {10, 10, 0, "bore centre"},
      {10, 18, 255, "top of the ring"},     {0, 0, 0, "corner"},
  };
  for (const Case& c : cases) EXPECT_EQ(at(pic, 21, 21, c.j, c.i), c.want) << c.what;
  // y grows upward: y = 18 is stored row 2, the first stored rows are empty.
  EXPECT_EQ(pic[2 * 21 + 10], 255);
  for (int j = 0; j < 21; ++j) EXPECT_EQ(pic[static_cast<std::size_t>(j)], 0) << j;
}

// The wall ring off the picture, one inclusion of radius 2 at (10, 3) in
// 20 x 20: only stored rows 14 to 18 (y = 5 down to 1) are touched, and row
// 18 only in column 10. Its edge belongs to it.
TEST(RenderConf, InclusionRowsAndEdge) {
  // The first two entries must be there, since render_conf takes them as wall and bore whatever
  // they hold; so far outside they set no pixel.
  const CircConf conf = make_conf({{-100, -100, 1}, {-100, -100, 0.5}, {10, 3, 2}});
  const std::vector<unsigned char> pic = render_conf(conf, 20, 20, 1);
  // Rows 14 and 18 are y = 5 and y = 1, both 2 away from the centre, so d = (j - 10)^2 and column
  // 10 alone passes. Rows 15 to 17 are left to the points below.
  for (int row = 0; row < 20; ++row) {
    for (int j = 0; j < 20; ++j) {
      const unsigned char v = pic[static_cast<std::size_t>(row * 20 + j)];
      if (row < 14 || row > 18) {
        EXPECT_EQ(v, 0) << row << " " << j;
      } else if (row == 18 || row == 14) {
        EXPECT_EQ(v, j == 10 ? 1 : 0) << row << " " << j;
      }
    }
  }
  EXPECT_EQ(at(pic, 20, 20, 12, 3), 1);  // on the edge
  EXPECT_EQ(at(pic, 20, 20, 8, 3), 1);
  EXPECT_EQ(at(pic, 20, 20, 11, 4), 1);  // d = 1 + 1 - 4 < 0
  EXPECT_EQ(at(pic, 20, 20, 12, 4), 0);  // d = 4 + 1 - 4 > 0
}

// 511 gives 255 and 300 gives 44. A value such as 256 would become 0, the same as the background,
// and fail the count of set pixels.
TEST(RenderConf, TwoValuesOnlyAndLowEightBits) {
  const CircConf conf = make_conf({{15, 15, 14}, {15, 14, 9}, {12, 12, 3}, {18, 17, 2.5}});
  for (int value : {1, 255, 511, 300}) {
    const std::vector<unsigned char> pic = render_conf(conf, 30, 31, value);
    ASSERT_EQ(pic.size(), 30u * 31u);
    int set = 0;
    for (unsigned char v : pic) {
      ASSERT_TRUE(v == 0 || v == (value & 255)) << value;
      set += v != 0;
    }
    EXPECT_GT(set, 0);
  }
  EXPECT_TRUE(render_conf(conf, 0, 10, 1).empty());
  EXPECT_TRUE(render_conf(conf, 10, -1, 1).empty());
}

class OutputFile : public ::testing::Test {
 protected:
  // pic_size is shared by the whole process; a value left behind by one test could change the
  // IMAGE block of the next.
  void SetUp() override { saved_pic_size_ = pic_size; }
  void TearDown() override { pic_size = saved_pic_size_; }
  std::string path(const char* name) const { return (dir_ / name).string(); }
  static std::string slurp(const std::string& p) { return test_support::read_file(p); }
  test_support::TempFolder folder_{"acq_out"};
  fs::path dir_ = folder_.path();
  int saved_pic_size_ = 0;
};

// The cases share one path, so the later ones replace an existing image. In the second, 600 raster
// bytes follow 10000: a remainder of the first would fail the size check, and its unequal sides
// would show width and height swapped.
TEST_F(OutputFile, PgmHeaderAndRaster) {
  const CircConf conf = make_conf({{50, 50, 45}, {50, 49, 38}, {45, 52, 6}});
  struct Case {
    int width, height, value;
    const char* header;
  } cases[] = {
      {100, 100, 255, "P5 100 100 255\n"},
      {30, 20, 255, "P5 30 20 255\n"},
      {100, 100, 300, "P5 100 100 44\n"},
  };
  for (const Case& c : cases) {
    const std::string p = path("result.pgm");
    ASSERT_EQ(write_PGM(conf, c.width, c.height, c.value, p.c_str()), 1);
    const std::string file = slurp(p);
    const std::string header = c.header;
    ASSERT_EQ(file.size(), header.size() + static_cast<std::size_t>(c.width * c.height))
        << c.header;
    EXPECT_EQ(file.substr(0, header.size()), header);
    const std::vector<unsigned char> pic = render_conf(conf, c.width, c.height, c.value);
    EXPECT_EQ(file.substr(header.size()), std::string(pic.begin(), pic.end())) << c.header;
  }
  EXPECT_EQ(write_PGM(conf, 10, 10, 255, path("missing_dir/result.pgm").c_str()), -1);
  EXPECT_FALSE(fs::exists(path("missing_dir")));
}

// A device that accepts the open but fails every write: a small file fails
// only when its buffer is flushed at the close, a large one already in the
// raster write. Either way the file is incomplete, and that is a failure.
TEST_F(OutputFile, WriteOrCloseFailureIsAFailure) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const CircConf conf = make_conf({{50, 50, 45}, {50, 49, 38}});
  EXPECT_EQ(write_PGM(conf, 10, 10, 255, "/dev/full"), -1);
  EXPECT_EQ(write_PGM(conf, 100, 100, 255, "/dev/full"), -1);
  Projection a;
  a.nr_bins = 2;
  a.bins = {1, 2};
  ProjSet set{1, {&a}};
  pic_size = 100;
  // Flags 0 makes a few short lines, flags 1 adds 1000 pixel lines of 31 bytes. A write that fails
  // long before the close is still noticed, because the stream keeps its error indicator until
  // write_TOMOTASK asks ferror.
  for (std::uint8_t flags : {0, 1}) {
    TaskInfo info{&set, &conf, 2, 0, "", flags, "/dev/full"};
    EXPECT_EQ(write_TOMOTASK(info), -1) << int{flags};
  }
}

Projection with_bins(double angle, std::vector<double> bins) {
  Projection p;
  p.angle = angle;
  p.nr_bins = static_cast<int>(bins.size());
  p.bins = std::move(bins);
  return p;
}

// The line break comes before values 0, 6, 12 and so on: 8 bins make lines of 6 and 2, and a
// projection without bins goes straight from its heading to the empty line.
TEST_F(OutputFile, TaskFileWithoutOptionalBlocks) {
  Projection a = with_bins(45, {1, 2.5, 0, 3, 4, 5, 6, 7});
  Projection b = with_bins(90.5, {});
  ProjSet set{2, {&a, &b}};
  TaskInfo info;
  info.proj_set = &set;
  info.nr_circles = 3;
  info.duration = 99;          // not written without its flag
  info.input_name = "in.txt";  // not written without its flag
  info.file_name = path("task.txt");
  ASSERT_EQ(write_TOMOTASK(info), 1);
  EXPECT_EQ(slurp(info.file_name),
            "DIMENSIONS 2\n\n"
            "NRPROJECTIONS 2\n\n"
            "PROJECTION 8 ANGLE 45\n  1  2.5  0  3  4  5\n  6  7\n\n"
            "PROJECTION 0 ANGLE 90.5\n\n"
            "FILE " +
                info.file_name +
                "\n\n"
                "NRCIRCLES 3\n\n");
}

// With 5 pixels to a row and 10 to a line, the first line of the block holds y = 4 and y = 3, the
// second y = 2 and y = 1, the third y = 0 alone. The bins show %g: six significant digits, so
// 123456789 becomes 1.23457e+08.
TEST_F(OutputFile, TaskFileWithEveryBlock) {
  pic_size = 5;
  // Ring of the points at squared distance 2 or 4 from (2, 2).
  const CircConf conf = make_conf({{2, 2, 2}, {2, 2, 1}});
  Projection a = with_bins(0, {0.125, 1e-7, 123456789});
  ProjSet set{1, {&a}};
  TaskInfo info{
      &set, &conf, 2, 17, "circles_o.t", kTaskImage | kTaskDuration | kTaskInput, path("task.txt")};
  ASSERT_EQ(write_TOMOTASK(info), 1);
  EXPECT_EQ(slurp(info.file_name),
            "DIMENSIONS 2\n\n"
            "IMAGE 5 5"
            "\n  0  0  1  0  0  0  1  0  1  0"
            "\n  1  0  0  0  1  0  1  0  1  0"
            "\n  0  0  1  0  0\n\n"
            "NRPROJECTIONS 1\n\n"
            "PROJECTION 3 ANGLE 0\n  0.125  1e-07  1.23457e+08\n\n"
            "FILE " +
                info.file_name +
                "\n\n"
                "INPUT circles_o.t\n\n"
                "NRSOLUTIONS 1\n\n"
                "NRCIRCLES 2\n\n"
                "DURATION 17\n\n");
}

// Each flag switches exactly its own lines, in the fixed order.
TEST_F(OutputFile, TaskFileFlags) {
  pic_size = 4;
  const CircConf conf = make_conf({{2, 2, 1.5}, {2, 2, 0.5}});
  Projection a = with_bins(10, {1, 2});
  ProjSet set{1, {&a}};
  for (int flags = 0; flags < 8; ++flags) {
    TaskInfo info{&set, &conf, 4, 5, "x.t", static_cast<std::uint8_t>(flags), path("t.txt")};
    ASSERT_EQ(write_TOMOTASK(info), 1);
    const std::string text = slurp(info.file_name);
    std::vector<std::string> keys;
    // Collects the first word of each line that is not a value line; those start with two spaces.
    // The file must end in a line end, as it does after NRCIRCLES or DURATION: with npos, end + 1
    // would wrap to 0 and start over.
    for (std::size_t pos = 0; pos < text.size();) {
      const std::size_t end = text.find('\n', pos);
      const std::string line = text.substr(pos, end - pos);
      if (!line.empty() && line[0] != ' ') keys.push_back(line.substr(0, line.find(' ')));
      pos = end + 1;
    }
    std::vector<std::string> want{"DIMENSIONS"};
    if (flags & 1) want.push_back("IMAGE");
    want.insert(want.end(), {"NRPROJECTIONS", "PROJECTION", "FILE"});
    if (flags & 4) want.push_back("INPUT");
    if (flags & 1) want.push_back("NRSOLUTIONS");
    want.push_back("NRCIRCLES");
    if (flags & 2) want.push_back("DURATION");
    EXPECT_EQ(keys, want) << "flags " << flags;
  }
}

// Line counts of the full-size blocks: 100 bins make 16 lines of six and one
// of four; a 100 x 100 image makes 1000 lines of ten.
TEST_F(OutputFile, TaskFileLineLayoutAtFullSize) {
  pic_size = 100;
  const CircConf conf = make_conf({{50, 50, 45}, {50, 49, 38}, {45, 52, 6}});
  std::vector<double> bins(100);
  for (int j = 0; j < 100; ++j) bins[static_cast<std::size_t>(j)] = j * 0.5;
  Projection a = with_bins(135, bins);
  ProjSet set{1, {&a}};
  TaskInfo info{&set, &conf, 3, 0, "", kTaskImage, path("task.txt")};
  ASSERT_EQ(write_TOMOTASK(info), 1);
  const std::string text = slurp(info.file_name);
  std::vector<std::string> lines;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t end = text.find('\n', pos);
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  // Counts separators, not numbers: a value is written with two spaces in front of it, so the
  // number of pairs is the number of values.
  const auto count_values = [](const std::string& line) {
    int n = 0;
    for (std::size_t p = 0; (p = line.find("  ", p)) != std::string::npos; p += 2) ++n;
    return n;
  };
  ASSERT_GE(lines.size(), 3u + 1000u);
  EXPECT_EQ(lines[2], "IMAGE 100 100");
  int set_pixels = 0;
  for (int k = 0; k < 1000; ++k) {
    const std::string& l = lines[static_cast<std::size_t>(3 + k)];
    ASSERT_EQ(count_values(l), 10) << k;
    for (std::size_t p = 0; p < l.size(); p += 3) {
      ASSERT_EQ(l.substr(p, 2), "  ");
      ASSERT_TRUE(l[p + 2] == '0' || l[p + 2] == '1');
      set_pixels += l[p + 2] == '1';
    }
  }
  EXPECT_GT(set_pixels, 0);
  // The pixel lines are 3 to 1002. After the empty line come NRPROJECTIONS at 1004 and another
  // empty line, so the projection's heading is 1006 and its 17 value lines run from 1007 to 1023.
  EXPECT_EQ(lines[1003], "");
  EXPECT_EQ(lines[1006], "PROJECTION 100 ANGLE 135");
  for (int k = 0; k < 17; ++k) {
    EXPECT_EQ(count_values(lines[static_cast<std::size_t>(1007 + k)]), k < 16 ? 6 : 4) << k;
  }
  EXPECT_EQ(lines[1007], "  0  0.5  1  1.5  2  2.5");
  EXPECT_EQ(lines[1024], "");
}

TEST_F(OutputFile, TaskFileThatCannotBeCreated) {
  ProjSet set;
  TaskInfo info;
  info.proj_set = &set;
  info.file_name = path("missing_dir/task.txt");
  EXPECT_EQ(write_TOMOTASK(info), -1);
  EXPECT_FALSE(fs::exists(path("missing_dir")));
}

// %f keeps six decimals, so -0.0000004 rounds to zero but its sign stays. No bins still give the
// closing empty line.
TEST(DumpProj, OneValuePerLineThenEmptyLine) {
  struct Case {
    std::vector<double> bins;
    const char* want;
  } cases[] = {
      {{1, 2.5, 0}, "1.000000\n2.500000\n0.000000\n\n"},
      {{}, "\n"},
      {{-0.0000004, 1234567.125}, "-0.000000\n1234567.125000\n\n"},
  };
  for (const Case& c : cases) {
    Projection p = with_bins(0, c.bins);
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(dump_proj(p, f), 1);
    // A stream open for both needs a reposition between writing and reading; this one also goes
    // back to the first byte.
    std::rewind(f);
    std::string got;
    char buf[256];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) got.append(buf, n);
    std::fclose(f);
    EXPECT_EQ(got, c.want);
  }
}

}  // namespace
