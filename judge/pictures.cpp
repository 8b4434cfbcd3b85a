/*
 * Builds the pictures of a case in memory and writes them out. Each builder sizes an Image by a
 * whole factor and fills it so that one grid cell becomes a square block; the write functions then
 * pass the images to writeOne one by one. Rasters come top row first and are copied as they lie,
 * while volume coordinates grow upward and are flipped in paintCell. Truth and result must share
 * one side, since the loops take their bounds from a single size or from the truth.
 */
#include "judge/pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Writes three bytes, so the image must have three channels.
void paint(Image& image, int x, int y, Rgb c) {
  std::uint8_t* p = image.at(x, y);
  p[0] = c.r;
  p[1] = c.g;
  p[2] = c.b;
}

// Paints grid cell (u, w) of a size-grid magnified m times, placed with its
// left edge at x0 and its top at y0; w grows upward.
void paintCell(Image& image, int x0, int y0, int size, int m, int u, int w, Rgb c) {
  // Image rows run downward, so the highest w comes first: with size 10 and m 20, w = 9 starts at
  // y0 and w = 0 at y0 + 180.
  const int top = y0 + (size - 1 - w) * m;
  for (int dy = 0; dy < m; ++dy)
    for (int dx = 0; dx < m; ++dx) paint(image, x0 + u * m + dx, top + dy, c);
}

Rgb agreement(bool truth, bool result) {
  if (truth && result) return kBothColour;
  if (truth) return kOnlyTruthColour;
  if (result) return kOnlyResultColour;
  return Rgb{0, 0, 0};
}

// Needs 0 <= v <= top and top > 0 for the result to fit a byte. The product is formed in long long
// and the division rounds down, so 255 * 1 / 4 gives 63.
Rgb scaled(Rgb c, long long v, long long top) {
  auto s = [&](std::uint8_t k) { return static_cast<std::uint8_t>(k * v / top); };
  return Rgb{s(c.r), s(c.g), s(c.b)};
}

}  // namespace

// A side of 30 gives 6 and so a picture 180 wide; above 200 the quotient is 0 and the outer max
// lifts it to 1. The inner max keeps a size of 0 from dividing.
int magnification(int size) { return std::max(1, 200 / std::max(size, 1)); }

Image rasterPicture(const std::vector<unsigned char>& raster, int size) {
  const int m = magnification(size);
  Image image(size * m, size * m, 1);
  for (int row = 0; row < size * m; ++row)
    for (int col = 0; col < size * m; ++col)
      *image.at(col, row) = raster[static_cast<std::size_t>(row / m) * size + col / m] ? 255 : 0;
  return image;
}

Image overlayPicture(const std::vector<unsigned char>& truth,
                     const std::vector<unsigned char>& result, int size) {
  const int m = magnification(size);
  Image image(size * m, size * m, 3);
  for (int row = 0; row < size * m; ++row)
    for (int col = 0; col < size * m; ++col) {
      const std::size_t i = static_cast<std::size_t>(row / m) * size + col / m;
      paint(image, col, row, agreement(truth[i] != 0, result[i] != 0));
    }
  return image;
}

Image projectionPanels(const VoxelVolume& truth, const VoxelVolume& result, Axis axis) {
  const int n = truth.side(), m = magnification(n), gap = 2;
  const std::vector<Proj> t = axisCounts(truth, axis), r = axisCounts(result, axis);
  // Starting at 1 keeps scaled from dividing by zero when both volumes are empty or their counts
  // are equal.
  long long top = 1, topDiff = 1;
  for (std::size_t i = 0; i < t.size(); ++i) {
    top = std::max<long long>({top, t[i], r[i]});
    topDiff = std::max<long long>(topDiff, std::llabs(static_cast<long long>(r[i]) - t[i]));
  }
  Image image(3 * n * m + 2 * gap, n * m, 3);
  for (int x = 0; x < image.width; ++x)
    for (int y = 0; y < image.height; ++y) paint(image, x, y, kGapColour);
  const int left[3] = {0, n * m + gap, 2 * (n * m + gap)};
  for (int u = 0; u < n; ++u)
    for (int w = 0; w < n; ++w) {
      const std::size_t i = static_cast<std::size_t>(u) * n + w;
      paintCell(image, left[0], 0, n, m, u, w, scaled(kBothColour, t[i], top));
      paintCell(image, left[1], 0, n, m, u, w, scaled(kBothColour, r[i], top));
      // An equal count takes the truth's colour here, but scaling by 0 turns it black.
      const long long d = static_cast<long long>(r[i]) - t[i];
      const Rgb c = d > 0 ? kOnlyResultColour : kOnlyTruthColour;
      paintCell(image, left[2], 0, n, m, u, w, scaled(c, std::llabs(d), topDiff));
    }
  return image;
}

Image sliceSheet(const VoxelVolume& truth, const VoxelVolume& result) {
  const int n = truth.side();
  const int m = std::max(1, 64 / std::max(n, 1));
  // For n = 10 this gives 4 columns and 3 rows; the two tiles left over keep the gap colour.
  const int cols = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
  const int rows = (n + cols - 1) / cols;
  const int tile = n * m + 1;  // a tile and the gap after it
  // The last tile of a row or column needs no gap after it, hence the - 1: 4 * 61 - 1 = 243 pixels
  // across for n = 10.
  Image image(cols * tile - 1, rows * tile - 1, 3);
  for (int x = 0; x < image.width; ++x)
    for (int y = 0; y < image.height; ++y) paint(image, x, y, kGapColour);
  for (int z = 0; z < n; ++z) {
    const int x0 = (z % cols) * tile, y0 = (z / cols) * tile;
    for (int x = 0; x < n; ++x)
      for (int y = 0; y < n; ++y)
        paintCell(image, x0, y0, n, m, x, y, agreement(truth.at(x, y, z), result.at(x, y, z)));
  }
  return image;
}

namespace {

std::string writeOne(const std::string& base, const Image& image) {
  std::string written;
  if (std::string reason = writeImage(base, image, written); !reason.empty())
    return "truthscore: cannot write '" + written + "': " + reason;
  return "";
}

}  // namespace

// The first failure ends the sequence; pictures already written stay in place.
std::string writePictures2d(const std::string& prefix, const std::vector<unsigned char>& truth,
                            const std::vector<unsigned char>& result, int size) {
  if (std::string e = writeOne(prefix + "_truth", rasterPicture(truth, size)); !e.empty()) return e;
  if (std::string e = writeOne(prefix + "_result", rasterPicture(result, size)); !e.empty())
    return e;
  return writeOne(prefix + "_overlay", overlayPicture(truth, result, size));
}

std::string writePictures3d(const std::string& prefix, const VoxelVolume& truth,
                            const VoxelVolume& result) {
  const struct {
    Axis axis;
    const char* name;
  } panels[] = {{Axis::z, "_proj_z"}, {Axis::y, "_proj_y"}, {Axis::x, "_proj_x"}};
  for (const auto& p : panels)
    if (std::string e = writeOne(prefix + p.name, projectionPanels(truth, result, p.axis));
        !e.empty())
      return e;
  return writeOne(prefix + "_slices", sliceSheet(truth, result));
}
