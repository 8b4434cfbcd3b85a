#pragma once
// The arrays truthscore writes beside its scores, so that a user compares
// truth and result in numpy, ImageJ / Fiji or napari:
//
//   --volumes PREFIX      truth and result drawn: 3d the voxel cubes
//                         (N x N x N, [x][y][z]), 2d the pictures (the
//                         pixels of result.pgm, row 0 the top);
//                         PREFIX_truth.EXT, PREFIX_result.EXT
//   --projections PREFIX  truth's and result's projections: 3d the 3 N^2
//                         counts in the case's mode, 2d the bins of every
//                         view (exact projector, angle order);
//                         PREFIX_truth_proj.EXT, PREFIX_result_proj.EXT
//   --npy, --tiff         the formats: .npy, TIFF (.tif). Without either,
//                         volumes are written in both (TIFF where the build
//                         has libtiff) and projections as text (3d: the
//                         projections file; 2d: proj.txt's dump, one value a
//                         line). 2d projections are reals: no TIFF.
//
// The files and the readers that take them back are described in
// docs/formats.md; sphere3d/projection_arrays.h and arrays/array_files.h
// write them.

#include <string>
#include <vector>

#include "judge/scores2d.h"
#include "judge/scores3d.h"

struct ArrayRequest {
  std::string volumesPrefix;      // empty: no volumes
  std::string projectionsPrefix;  // empty: no projections
  bool npy = false, tiff = false;
};

enum class OutputFormat { kText, kNpy, kTiff };

// One file to write: which drawing or projections, in which format, under
// which name, asked for by which option.
struct PlannedArray {
  bool result = false;       // the result's, else the truth's
  bool projections = false;  // projections, else the volume (picture)
  OutputFormat format = OutputFormat::kNpy;
  std::string path;
  const char* option = "";  // "--volumes" or "--projections"
};

// The files a request writes, in the order they are written. `twoD` leaves
// out what 2d cannot have (TIFF projections).
std::vector<PlannedArray> plannedArrays(const ArrayRequest& request, bool twoD);

// The first planned file that would replace one of `inputs` (names compared
// where they lead, support/same_file.h) or another planned file, as the
// diagnostic line without its line end; "" when there is none.
std::string arrayOverInput(const std::vector<PlannedArray>& planned,
                           const std::vector<std::string>& inputs);

// Writes the planned files of a case, each whole. "" or the diagnostic line
// of the first that failed ("truthscore: cannot write '...': reason").
std::string writeArrays3d(const std::vector<PlannedArray>& planned, const Case3d& c);
std::string writeArrays2d(const std::vector<PlannedArray>& planned, const Case2d& c);
