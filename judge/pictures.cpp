/*
 * Writes a judged case's pictures: each public writer builds a table pairing a file name suffix
 * with a deferred drawing, and writeAll draws, titles and writes the entries in table order. The
 * first file that cannot be written ends the run, so earlier pictures stay on disk and later ones
 * are not drawn.
 */
#include "judge/pictures.h"

#include <functional>

#include "judge/picture_figures.h"

bool picturesSupported() { return true; }

namespace {

// The picture's own name in its title: the prefix's last component and the
// suffix.
std::string fileName(const std::string& path) {
  // "out/c3_view.png" gives "c3_view.png"; a path without a slash is returned whole.
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct Picture {
  const char* suffix;
  // Called once per write, so writeAll holds one page in memory at a time.
  std::function<Figure(const FigureTitle&)> draw;
};

PictureOutcome writeAll(const std::string& prefix, const PictureCase& names,
                        const std::vector<Picture>& pictures) {
  for (const Picture& p : pictures) {
    const std::string path = prefix + p.suffix + ".png";
    const Figure figure = p.draw(FigureTitle{fileName(path), names.truthFile, names.resultFile});
    // An empty reason means the file was written.
    if (std::string reason = writeFigure(figure, path); !reason.empty())
      return PictureOutcome{"truthscore: cannot write '" + path + "': " + reason, true};
  }
  return {};
}

}  // namespace

PictureOutcome writePictures2d(const std::string& prefix, const PictureCase& names,
                               const std::vector<unsigned char>& truth,
                               const std::vector<unsigned char>& result, int size) {
  return writeAll(
      prefix, names,
      {{"_truth", [&](const FigureTitle& t) { return drawObject2d(truth, size, true, t); }},
       {"_result", [&](const FigureTitle& t) { return drawObject2d(result, size, false, t); }},
       {"_overlay", [&](const FigureTitle& t) { return drawOverlay2d(truth, result, size, t); }}});
}

PictureOutcome writePictures3d(const std::string& prefix, const PictureCase& names,
                               const VoxelVolume& truth, const VoxelVolume& result) {
  auto projections = [&](Axis axis) {
    // `axis` is copied because it is the outer lambda's parameter, gone before writeAll calls
    // this; the volumes outlive that call, so references suffice.
    return [&, axis](const FigureTitle& t) { return drawProjections(truth, result, axis, t); };
  };
  return writeAll(
      prefix, names,
      {{"_proj_z", projections(Axis::z)},
       {"_proj_y", projections(Axis::y)},
       {"_proj_x", projections(Axis::x)},
       {"_slices", [&](const FigureTitle& t) { return drawSliceSheet(truth, result, t); }},
       {"_view", [&](const FigureTitle& t) { return drawView(truth, result, t); }}});
}
