// truthscore's array files: which files, and the 3D ones written (the 2D
// writers are in array_outputs_2d.cpp: the 2D and the 3D process-wide names
// stay in files of their own).

#include "judge/array_outputs.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "arrays/tiff_file.h"
#include "judge/voxel_volume.h"
#include "sphere3d/projection_arrays.h"
#include "support/same_file.h"
#include "support/whole_file.h"

namespace {

const char* extensionOf(OutputFormat f) {
  return f == OutputFormat::kText ? ".txt" : f == OutputFormat::kNpy ? ".npy" : ".tif";
}

std::string cannotWrite(const std::string& path, const std::string& reason) {
  return "truthscore: cannot write '" + path + "': " + reason;
}

// The formats of one kind of output: those asked for, else the defaults.
std::vector<OutputFormat> formatsOf(const ArrayRequest& r, bool projections, bool twoD) {
  // Explicit requests win over the defaults, with NPY ahead of TIFF. TIFF is dropped for 2D
  // projections, so asking for TIFF alone there leaves the list empty and falls through to the
  // text default below.
  std::vector<OutputFormat> formats;
  if (r.npy) formats.push_back(OutputFormat::kNpy);
  if (r.tiff && !(projections && twoD)) formats.push_back(OutputFormat::kTiff);
  if (!formats.empty()) return formats;
  if (projections) return {OutputFormat::kText};
  formats.push_back(OutputFormat::kNpy);
  // By default TIFF joins NPY only where it is supported; an explicit TIFF request above is kept
  // without this test.
  if (tiff_stack::supported()) formats.push_back(OutputFormat::kTiff);
  return formats;
}

// Text or an array file of 3 n^2 projections, whole, printing nothing.
std::string writeProjections3d(const PlannedArray& f, const std::vector<Proj>& p, int n,
                               ProjectionMode mode) {
  if (f.format != OutputFormat::kText) {
    return writeProjectionArray(
        f.path, p.data(), n, mode,
        f.format == OutputFormat::kNpy ? ArrayOutput::kNpy : ArrayOutput::kTiff);
  }
  whole_file::Output out;
  if (!out.open(f.path)) return std::strerror(errno);
  // printProjs takes no size argument, so the process-wide picSize is set to n around the call. It
  // is restored before the commit, so a failed commit also leaves the caller's value in place.
  const int saved = picSize;
  picSize = n;
  printProjs(out.file(), p.data(), mode);
  picSize = saved;
  return out.commit() ? "" : std::strerror(errno);
}

}  // namespace

// The order is volumes before projections, truth before result, then the formats. With both
// prefixes "out" and only NPY requested, the paths are out_truth.npy, out_result.npy,
// out_truth_proj.npy and out_result_proj.npy. An empty prefix leaves that kind out.
std::vector<PlannedArray> plannedArrays(const ArrayRequest& request, bool twoD) {
  std::vector<PlannedArray> planned;
  for (const bool projections : {false, true}) {
    const std::string& prefix = projections ? request.projectionsPrefix : request.volumesPrefix;
    if (prefix.empty()) continue;
    for (const bool result : {false, true}) {
      for (const OutputFormat format : formatsOf(request, projections, twoD)) {
        PlannedArray f;
        f.result = result;
        f.projections = projections;
        f.format = format;
        f.path = prefix + (result ? "_result" : "_truth") + (projections ? "_proj" : "") +
                 extensionOf(format);
        f.option = projections ? "--projections" : "--volumes";
        planned.push_back(std::move(f));
      }
    }
  }
  return planned;
}

// Returns the message for the first clash, or an empty string when there is none. It writes
// nothing itself, so it is of use only before the writers run.
std::string arrayOverInput(const std::vector<PlannedArray>& planned,
                           const std::vector<std::string>& inputs) {
  for (std::size_t k = 0; k < planned.size(); ++k) {
    const PlannedArray& f = planned[k];
    for (const std::string& input : inputs)
      if (same_file::same(f.path, input))
        return std::string("truthscore: ") + f.option + " would write '" + f.path +
               "' over the input '" + input + "'; choose another prefix";
    // Looking only at earlier entries compares each pair once and names the earlier option first.
    for (std::size_t j = 0; j < k; ++j)
      if (same_file::same(f.path, planned[j].path))
        return std::string("truthscore: ") + planned[j].option + " and " + f.option +
               " would both write '" + f.path + "'; choose other prefixes";
  }
  return "";
}

// Stops at the first failure and returns its message; files written before it stay. Each planned
// file draws its volume afresh from the truth or the result.
std::string writeArrays3d(const std::vector<PlannedArray>& planned, const Case3d& c) {
  for (const PlannedArray& f : planned) {
    const Conf& conf = f.result ? c.result : c.truth;
    const VoxelVolume drawn = drawVolume(conf, c.n);
    std::string e;
    if (f.projections) {
      e = writeProjections3d(f, volumeProjections(drawn, c.mode), c.n, c.mode);
    } else {
      VoxelArray v;
      v.n = c.n;
      // The cast comes first so the product is computed in size_t: n = 1300 gives 2197000000
      // voxels, beyond a 32-bit int.
      v.voxels.resize(static_cast<std::size_t>(c.n) * c.n * c.n);
      for (int x = 0; x < c.n; ++x)
        for (int y = 0; y < c.n; ++y)
          for (int z = 0; z < c.n; ++z) v.voxels[drawn.index(x, y, z)] = drawn.at(x, y, z);
      e = writeVolumeFile(f.path, v,
                          f.format == OutputFormat::kNpy ? ArrayOutput::kNpy : ArrayOutput::kTiff);
    }
    if (!e.empty()) return cannotWrite(f.path, e);
  }
  return "";
}
