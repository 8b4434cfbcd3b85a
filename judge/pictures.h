#pragma once
// The pictures of a judged case.
//
// Colours: where truth and result agree on a set pixel or voxel, white;
// only in the truth, orange; only in the result, sky blue; neither, black.
// Difference images use orange where the truth counts more voxels and sky
// blue where the result does, brighter for larger differences (scaled to the
// largest difference of the image). Grey projections run from black (0) to
// white (the largest count of truth and result along that axis).
//
// Orientation: the horizontal axis of a picture is the first of its two
// coordinates, growing to the right; the vertical one the second, growing
// upward (as the 2D renderer draws). Pictures of small grids are magnified
// by a whole factor, every pixel a square block.

#include <string>
#include <vector>

#include "judge/image_file.h"
#include "judge/voxel_volume.h"

struct Rgb {
  std::uint8_t r, g, b;
};
inline constexpr Rgb kBothColour{255, 255, 255};
inline constexpr Rgb kOnlyTruthColour{230, 159, 0};
inline constexpr Rgb kOnlyResultColour{86, 180, 233};
inline constexpr Rgb kGapColour{96, 96, 96};

// Pixels per grid cell of a picture of a size x size grid: the largest whole
// factor that keeps it at most 200 pixels wide, at least 1.
int magnification(int size);

// A 2D raster as render_conf makes it (size x size, top row first, 0 or
// non-zero), grey: set pixels white.
Image rasterPicture(const std::vector<unsigned char>& raster, int size);
// Two such rasters in the colours of agreement.
Image overlayPicture(const std::vector<unsigned char>& truth,
                     const std::vector<unsigned char>& result, int size);

// The counts along `axis` as three panels side by side, two gap pixels
// apart: the truth's, the result's, their difference. Horizontal and
// vertical are (x, y) for the axis z, (x, z) for y, (y, z) for x.
Image projectionPanels(const VoxelVolume& truth, const VoxelVolume& result, Axis axis);

// Every z slice (z = 0 first, left to right, then downward) in the colours
// of agreement, one gap pixel between tiles, ceil(sqrt(n)) tiles a row.
Image sliceSheet(const VoxelVolume& truth, const VoxelVolume& result);

// The names written for PREFIX: PREFIX_truth, PREFIX_result, PREFIX_overlay
// (2D) and PREFIX_proj_z, PREFIX_proj_y, PREFIX_proj_x, PREFIX_slices (3D),
// each with imageExtension. Return "" or a whole diagnostic line.
std::string writePictures2d(const std::string& prefix, const std::vector<unsigned char>& truth,
                            const std::vector<unsigned char>& result, int size);
std::string writePictures3d(const std::string& prefix, const VoxelVolume& truth,
                            const VoxelVolume& result);
