// The pictures: their pixels on small fixtures, and the files read back by a
// real reader (netpbm's pngtopnm for PNG).

#include "judge/pictures.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#ifndef PNGTOPNM_EXE
#error "the build gives the path of pngtopnm (empty when it is missing)"
#endif

namespace {

namespace fs = std::filesystem;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Parses a raw PGM / PPM ("P5" / "P6", width, height, 255, pixels).
Image parseNetpbm(const std::string& bytes) {
  std::istringstream in(bytes);
  std::string magic;
  int w = 0, h = 0, top = 0;
  in >> magic >> w >> h >> top;
  in.get();  // the single white space before the pixels
  EXPECT_TRUE(magic == "P5" || magic == "P6") << magic;
  EXPECT_EQ(top, 255);
  Image image(w, h, magic == "P6" ? 3 : 1);
  in.read(reinterpret_cast<char*>(image.pixels.data()),
          static_cast<std::streamsize>(image.pixels.size()));
  EXPECT_EQ(in.gcount(), static_cast<std::streamsize>(image.pixels.size()));
  return image;
}

// The picture in `path` as a reader outside this project sees it.
Image readBack(const std::string& path) {
  if (!pngSupported()) return parseNetpbm(slurp(path));
  const std::string reader = PNGTOPNM_EXE;
  if (reader.empty()) {
    ADD_FAILURE() << "pngtopnm not found at configure time: install netpbm";
    return Image();
  }
  std::FILE* pipe = ::popen((reader + " '" + path + "' 2>/dev/null").c_str(), "r");
  if (!pipe) {
    ADD_FAILURE() << "cannot start " << reader;
    return Image();
  }
  std::string bytes;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    bytes.append(buffer, got);
  EXPECT_EQ(::pclose(pipe), 0) << reader << " refused " << path;
  return parseNetpbm(bytes);
}

class Pictures : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("judge_pictures_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  fs::path dir;
};

void expectColour(const Image& image, int x, int y, Rgb c) {
  const std::uint8_t* p = image.at(x, y);
  EXPECT_EQ(int(p[0]), c.r) << "at " << x << "," << y;
  EXPECT_EQ(int(p[1]), c.g) << "at " << x << "," << y;
  EXPECT_EQ(int(p[2]), c.b) << "at " << x << "," << y;
}

TEST_F(Pictures, NetpbmBytes) {
  Image grey(2, 1, 1);
  grey.pixels = {0, 200};
  ASSERT_EQ(writeNetpbm(path("g.pgm"), grey), "");
  EXPECT_EQ(slurp(path("g.pgm")), std::string("P5\n2 1\n255\n\x00\xc8", 13));
  Image colour(1, 1, 3);
  colour.pixels = {1, 2, 3};
  ASSERT_EQ(writeNetpbm(path("c.ppm"), colour), "");
  EXPECT_EQ(slurp(path("c.ppm")), "P6\n1 1\n255\n\x01\x02\x03");
}

// Odd and even sizes, grey and colour, random pixels: what the reader sees
// is what was written.
TEST_F(Pictures, FilesReadBackPixelForPixel) {
  std::mt19937 rng(5);
  for (const auto& [w, h, channels] : {std::tuple{7, 5, 1}, {8, 3, 3}, {1, 1, 1}, {33, 20, 3}}) {
    Image image(w, h, channels);
    for (std::uint8_t& p : image.pixels) p = static_cast<std::uint8_t>(rng());
    std::string written;
    ASSERT_EQ(writeImage(path("pic"), image, written), "");
    EXPECT_EQ(written, path("pic") + imageExtension(image));
    const Image back = readBack(written);
    EXPECT_EQ(back.width, w);
    EXPECT_EQ(back.height, h);
    EXPECT_EQ(back.channels, channels);
    EXPECT_EQ(back.pixels, image.pixels) << w << " x " << h;
  }
}

// One sphere of radius 2 at (4, 4, 4) in a cube of 10, none in the result.
// Its column (4, 4) counts 4 voxels (z = 2 ... 5), the largest count; column
// (2, 4) counts 1. Panels are 10 cells of 20 pixels, 2 gap pixels apart.
TEST_F(Pictures, ProjectionPanels) {
  const VoxelVolume truth = drawVolume(confOf({{4, 4, 4, 2}}), 10), result(10);
  const Image image = projectionPanels(truth, result, Axis::z);
  ASSERT_EQ(magnification(10), 20);
  ASSERT_EQ(image.width, 3 * 200 + 4);
  ASSERT_EQ(image.height, 200);
  // Cell (u, w) of a panel starting at x0: pixels x0 + 20 u ..., rows
  // 20 (9 - w) ... (w grows upward).
  auto cell = [&](int panel, int u, int w) {
    return std::pair{panel * 202 + u * 20 + 10, (9 - w) * 20 + 10};
  };
  auto [x, y] = cell(0, 4, 4);
  expectColour(image, x, y, {255, 255, 255});
  std::tie(x, y) = cell(0, 2, 4);
  expectColour(image, x, y, {63, 63, 63});
  std::tie(x, y) = cell(1, 4, 4);
  expectColour(image, x, y, {0, 0, 0});
  std::tie(x, y) = cell(2, 4, 4);
  expectColour(image, x, y, kOnlyTruthColour);
  std::tie(x, y) = cell(2, 2, 4);
  expectColour(image, x, y, {230 / 4, 159 / 4, 0});
  std::tie(x, y) = cell(2, 9, 9);
  expectColour(image, x, y, {0, 0, 0});
  expectColour(image, 200, 0, kGapColour);
  expectColour(image, 201, 199, kGapColour);

  // The result larger than the truth shows in the result's colour.
  const Image flipped = projectionPanels(result, truth, Axis::z);
  std::tie(x, y) = cell(2, 4, 4);
  expectColour(flipped, x, y, kOnlyResultColour);
}

TEST_F(Pictures, OverlayAndSliceSheetColours) {
  // Rasters are stored top row first: the first two bytes are the top row.
  const std::vector<unsigned char> truth = {1, 1, 0, 0}, result = {1, 0, 1, 0};
  const Image overlay = overlayPicture(truth, result, 2);
  ASSERT_EQ(overlay.width, 200);
  expectColour(overlay, 0, 0, kBothColour);
  expectColour(overlay, 150, 0, kOnlyTruthColour);
  expectColour(overlay, 0, 150, kOnlyResultColour);
  expectColour(overlay, 199, 199, {0, 0, 0});
  const Image grey = rasterPicture(result, 2);
  EXPECT_EQ(int(*grey.at(0, 0)), 255);
  EXPECT_EQ(int(*grey.at(150, 0)), 0);

  // Ten slices: four tiles a row, three rows; tiles of 10 cells of 6 pixels
  // and one gap pixel. Voxel (4, 4, 4) is only in the truth, (4, 4, 0) in
  // both (the result's sphere of radius 1 at (4, 4, 1) reaches z = 0).
  const VoxelVolume t = drawVolume(confOf({{4, 4, 4, 2}, {4, 4, 1, 1}}), 10);
  const VoxelVolume r = drawVolume(confOf({{4, 4, 1, 1}}), 10);
  const Image sheet = sliceSheet(t, r);
  ASSERT_EQ(sheet.width, 4 * 61 - 1);
  ASSERT_EQ(sheet.height, 3 * 61 - 1);
  auto voxel = [](int x, int y, int z) {
    return std::pair{(z % 4) * 61 + x * 6 + 3, (z / 4) * 61 + (9 - y) * 6 + 3};
  };
  auto [x, y] = voxel(4, 4, 4);
  expectColour(sheet, x, y, kOnlyTruthColour);
  std::tie(x, y) = voxel(4, 4, 0);
  expectColour(sheet, x, y, kBothColour);
  std::tie(x, y) = voxel(0, 0, 9);
  expectColour(sheet, x, y, {0, 0, 0});
  expectColour(sheet, 3 * 61 + 5, 2 * 61 + 5, kGapColour);  // the unused twelfth tile
}

TEST_F(Pictures, WritesEveryPictureOfACase) {
  const VoxelVolume t = drawVolume(confOf({{6, 6, 6, 4}}), 13);
  const VoxelVolume r = drawVolume(confOf({{7, 6, 5, 4}}), 13);
  ASSERT_EQ(writePictures3d(path("c3"), t, r), "");
  const std::vector<unsigned char> a(30 * 30, 1), b(30 * 30, 0);
  ASSERT_EQ(writePictures2d(path("c2"), a, b, 30), "");
  const std::string ext1 = imageExtension(Image(1, 1, 1)), ext3 = imageExtension(Image(1, 1, 3));
  struct Expected {
    std::string name;
    int width, height, channels;
  };
  const Expected expected[] = {
      {"c3_proj_z" + ext3, 3 * 13 * 15 + 4, 13 * 15, 3},
      {"c3_proj_y" + ext3, 3 * 13 * 15 + 4, 13 * 15, 3},
      {"c3_proj_x" + ext3, 3 * 13 * 15 + 4, 13 * 15, 3},
      {"c3_slices" + ext3, 4 * (13 * 4 + 1) - 1, 4 * (13 * 4 + 1) - 1, 3},
      {"c2_truth" + ext1, 180, 180, 1},
      {"c2_result" + ext1, 180, 180, 1},
      {"c2_overlay" + ext3, 180, 180, 3},
  };
  for (const Expected& e : expected) {
    const Image back = readBack(path(e.name));
    EXPECT_EQ(back.width, e.width) << e.name;
    EXPECT_EQ(back.height, e.height) << e.name;
    EXPECT_EQ(back.channels, e.channels) << e.name;
  }
  EXPECT_EQ(*readBack(path("c2_truth" + ext1)).at(0, 0), 255);
  EXPECT_EQ(*readBack(path("c2_result" + ext1)).at(0, 0), 0);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 7)
      << "the seven pictures and nothing else";

  EXPECT_EQ(writePictures3d(path("nowhere/c"), t, r), "truthscore: cannot write '" +
                                                          path("nowhere/c_proj_z") + ext3 +
                                                          "': No such file or directory");
}

}  // namespace
