// truthscore's 2D array files: the pictures and the views of truth and
// result.

#include <cerrno>
#include <cstring>

#include "acquisition2d/detector_geometry.h"
#include "acquisition2d/image_output.h"
#include "acquisition2d/projection.h"
#include "arrays/array_files.h"
#include "geometry2d/picture_settings.h"
#include "judge/array_outputs.h"
#include "support/whole_file.h"

namespace {

// The views of conf at the case's angles, with the projector that makes a
// case (proj), as the generator projects it.
std::vector<Projection> views2d(const CircConf& conf, const Case2d& c) {
  const DetectorGeometry d = DetectorGeometry::ofPicture(pic_size);
  std::vector<Projection> views(static_cast<std::size_t>(c.settings.proj_num));
  for (std::size_t i = 0; i < views.size(); ++i)
    proj(views[i], conf, c.settings.proj_angle[i], d.lo, d.hi, d.cx, d.cy, d.spacing);
  return views;
}

std::string writeProjections2d(const PlannedArray& f, const std::vector<Projection>& views) {
  if (f.format == OutputFormat::kNpy) {
    // (angles, bins) float64, as the generator's --npy writes it.
    const std::size_t bins = views.empty() ? 0 : views[0].bins.size();
    npy::Array a = npy::zeros('f', 8, {views.size(), bins});
    for (std::size_t k = 0; k < views.size(); ++k)
      for (std::size_t b = 0; b < bins; ++b) npy::setReal(a, k * bins + b, views[k].bins[b]);
    return writeNpyFile(f.path, a);
  }
  whole_file::Output out;
  if (!out.open(f.path)) return std::strerror(errno);
  for (const Projection& view : views) dump_proj(view, out.file());
  return out.commit() ? "" : std::strerror(errno);
}

}  // namespace

std::string writeArrays2d(const std::vector<PlannedArray>& planned, const Case2d& c) {
  for (const PlannedArray& f : planned) {
    const CircConf& conf = f.result ? c.result : c.truth;
    std::string e;
    if (f.projections) {
      e = writeProjections2d(f, views2d(conf, c));
    } else {
      const std::vector<unsigned char> pixels = render_conf(conf, pic_size, pic_size, 1);
      e = f.format == OutputFormat::kNpy
              ? writePictureNpy(f.path, pixels.data(), pic_size, pic_size)
              : writePictureTiff(f.path, pixels.data(), pic_size, pic_size,
                                 f.result ? "result" : "truth");
    }
    if (!e.empty()) return "truthscore: cannot write '" + f.path + "': " + e;
  }
  return "";
}
