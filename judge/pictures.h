#pragma once
// The pictures of a judged case, as PNG files beside each other:
//   2D: PREFIX_truth.png, PREFIX_result.png, PREFIX_overlay.png
//   3D: PREFIX_proj_z.png, PREFIX_proj_y.png, PREFIX_proj_x.png,
//       PREFIX_slices.png, PREFIX_view.png
// (picture_figures.h says what each shows). They are drawn with Cairo; a
// build without it draws none and says so.

#include <string>
#include <vector>

#include "judge/voxel_volume.h"

// Whether this build draws pictures (it found Cairo).
bool picturesSupported();

// The files the titles name: the case's truth and the result judged.
struct PictureCase {
  std::string truthFile, resultFile;
};

// What came of writing the pictures: nothing to say, a note (no pictures in
// this build: the scores stand), or a failure (a file could not be written).
// `message` is a whole diagnostic line without its line end.
struct PictureOutcome {
  std::string message;
  bool failed = false;
};

// truth and result: rasters as render_conf stores them (size x size).
PictureOutcome writePictures2d(const std::string& prefix, const PictureCase& names,
                               const std::vector<unsigned char>& truth,
                               const std::vector<unsigned char>& result, int size);
PictureOutcome writePictures3d(const std::string& prefix, const PictureCase& names,
                               const VoxelVolume& truth, const VoxelVolume& result);
