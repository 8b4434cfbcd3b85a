#pragma once
// What the judge's pictures show, as plain rasters of one pixel per grid
// cell (or per view ray), before any magnification, text or axes: the
// colours of agreement, the colour maps of counts and differences, and a
// shaded view of a voxel volume. The drawing (picture_figures.h) places
// these rasters on a page, magnified by a whole factor so that every cell
// keeps its exact colour.
//
// Orientation: a raster's columns are the first of its two coordinates,
// growing to the right; its rows the second, growing upward, so row 0 (the
// first stored) holds the largest value (as the 2D renderer stores its
// pictures).

#include <cstdint>
#include <vector>

#include "judge/voxel_volume.h"

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// An RGB picture of width x height pixels, rows top first.
struct Image {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;

  Image() = default;
  Image(int w, int h, Rgb fill = {})
      : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, fill) {}
  Rgb& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
  const Rgb& at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// The colours of agreement of two sets of pixels or voxels: set in both,
// in the truth only, in the result only, in neither. Orange and sky blue
// stay apart for the common colour vision deficiencies.
inline constexpr Rgb kBothColour{255, 255, 255};
inline constexpr Rgb kOnlyTruthColour{230, 159, 0};
inline constexpr Rgb kOnlyResultColour{86, 180, 233};
inline constexpr Rgb kNeitherColour{0, 0, 0};
Rgb agreementColour(bool truth, bool result);

// Counts from 0 (t = 0, dark violet) to the largest (t = 1, yellow), a
// sequential map of rising lightness (viridis, sampled at nine points and
// interpolated linearly). t is clamped to [0, 1].
Rgb countColour(double t);

// A signed difference from -1 (dark orange: the truth counts more) through
// 0 (kNeutralColour exactly) to +1 (dark blue: the result counts more), a
// diverging map of falling lightness to both sides. t is clamped to [-1, 1].
inline constexpr Rgb kNeutralColour{247, 247, 247};
Rgb differenceColour(double t);

// The largest count of either volume along `axis`, at least 1: the top of
// the count colour map shared by truth and result.
long long countTop(const std::vector<Proj>& truth, const std::vector<Proj>& result);
// The largest |result - truth| of any ray, at least 1: the difference map
// runs from minus this to plus this.
long long differenceTop(const std::vector<Proj>& truth, const std::vector<Proj>& result);

// n x n rasters of counts as axisCounts gives them (cell (u, w) at u * n + w)
// in countColour of count / top, and of result - truth in differenceColour
// of difference / top.
Image countRaster(const std::vector<Proj>& counts, int n, long long top);
Image differenceRaster(const std::vector<Proj>& truth, const std::vector<Proj>& result, int n,
                       long long top);

// Slice z of two volumes, cell (x, y), in the colours of agreement.
Image sliceRaster(const VoxelVolume& truth, const VoxelVolume& result, int z);

// Two 2D rasters as render_conf stores them (size x size, top row first,
// 0 or non-zero): one in white on black, two in the colours of agreement.
Image objectRaster(const std::vector<unsigned char>& raster, int size);
Image agreementRaster(const std::vector<unsigned char>& truth,
                      const std::vector<unsigned char>& result, int size);

// An orthographic camera looking at the cube [0, n]^3 from the side of
// +x, -y and +z (azimuth 35 degrees from -y, elevation 25 degrees), z up on
// the picture, the whole cube inside a square of `pixels` pixels. Voxel
// (x, y, z) fills [x, x + 1) x [y, y + 1) x [z, z + 1).
struct ViewCamera {
  int n = 0, pixels = 0;
  double eye[3] = {}, right[3] = {}, up[3] = {};  // unit vectors
  double scale = 0;                               // pixels per voxel
  // The picture position (column, row from the top, in pixels) of a point.
  void project(double x, double y, double z, double& column, double& row) const;
};
ViewCamera viewCamera(int n, int pixels);

// The far walls of the cube a ray meets where it hits no voxel, and the
// page outside the cube.
inline constexpr Rgb kFloorColour{200, 200, 200};     // z = 0
inline constexpr Rgb kBackWallColour{222, 222, 222};  // x = 0 and y = n
inline constexpr Rgb kPageColour{255, 255, 255};

// The voxels of `shown` as the camera sees them: each ray stops at the first
// set voxel (a voxel walk, so no voxel is skipped), which is lit from the
// upper left by its surface normal, the normalised sum of the offsets to its
// clear neighbours within two voxels (a sphere's surface gets its radial
// direction). Its colour before lighting is the agreement colour of the
// voxel in `shown` and `other`, with `shownIsTruth` saying which is which.
// Brightness runs from 0.45 (facing away from the light) to 1.
Image shadedView(const VoxelVolume& shown, const VoxelVolume& other, bool shownIsTruth,
                 const ViewCamera& camera);
