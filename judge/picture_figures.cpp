/*
 * Lays out the pages that compare a truth with a result: projections, a sheet of z slices, a
 * shaded view and two kinds of 2D picture. Each draw function follows the same path: it picks the
 * size of its panels, derives the page size from that and the title width, then puts titles,
 * panels and axes on a Canvas. The raster functions decide the colours of the cells, and the code
 * here decides where they go. What the canvas returns about positions goes into the Figure as it
 * is drawn, with one label pushed per panel so that both lists share an index. The page's pixels
 * are copied last, since anything drawn later would be absent from them.
 */
#include "judge/picture_figures.h"

#include <algorithm>
#include <cmath>

#include "judge/picture_canvas.h"

namespace {

// U+2212, the minus sign proper. It is a plain char pointer, so one side of each + that joins it
// must already be a std::string.
const char* const kMinus = "\u2212";

std::string caseLine(const FigureTitle& t) {
  return "truth " + t.truthFile + "    result " + t.resultFile;
}

// The shaded view asks for no "neither" entry: it colours only voxels set in the volume shown, so
// that colour can't occur there.
std::vector<std::pair<Rgb, std::string>> agreementLegend(bool withNeither) {
  std::vector<std::pair<Rgb, std::string>> e = {
      {kBothColour, "both"}, {kOnlyTruthColour, "truth only"}, {kOnlyResultColour, "result only"}};
  if (withNeither) e.emplace_back(kNeitherColour, "neither");
  return e;
}

struct AxisNames {
  const char* name;  // of the axis counted along
  const char* horizontal;
  const char* vertical;
};

// The horizontal name belongs to u and the vertical one to w in the rasters' index u * n + w;
// swapping a pair here would mislabel the plot without changing its cells. Axis x is handled after
// the switch so that every path returns.
AxisNames namesOf(Axis axis) {
  switch (axis) {
    case Axis::z:
      return {"z", "x (voxels)", "y (voxels)"};
    case Axis::y:
      return {"y", "x (voxels)", "z (voxels)"};
    case Axis::x:
      break;
  }
  return {"x", "y (voxels)", "z (voxels)"};
}

}  // namespace

Figure drawProjections(const VoxelVolume& truth, const VoxelVolume& result, Axis axis,
                       const FigureTitle& title) {
  // With n = 100 the factor is 3 and a panel is 300 pixels wide; with n = 400 it stays at 1 and
  // the panel grows to 400.
  const int n = truth.side(), m = wholeFactor(n, 300), side = n * m;
  const std::vector<Proj> t = axisCounts(truth, axis), r = axisCounts(result, axis);
  // One top serves both count panels, so a colour means the same count in each and a single bar is
  // enough.
  const long long top = countTop(t, r), diffTop = differenceTop(t, r);
  const AxisNames names = namesOf(axis);

  // Left to right: margin, truth, gap, result, its bar, gap, difference, its
  // bar; the bars' labels and the next panel's ticks fit in the gaps.
  const int left = 80, topEdge = 86, gap = 80, bar = 18, barGap = 16, barRoom = 130;
  // For side = 300 this gives x0 = 80, x1 = 460, b0 = 776, x2 = 924 and b1 = 1240, so the page is
  // at least 1368 wide.
  const int x0 = left, x1 = x0 + side + gap, b0 = x1 + side + barGap;
  const int x2 = b0 + bar + barRoom, b1 = x2 + side + barGap;
  const std::string first = title.file + ": voxel counts along " + names.name;
  const std::string second = caseLine(title) + "    (" + std::to_string(n) + "\u00b3 voxels)";
  Canvas canvas(std::max(b1 + bar + barRoom - 20, titleWidth(first, second)), topEdge + side + 56);
  canvas.title(first, second);
  Figure f;
  const struct {
    int x;
    std::string heading;
    Image image;
  } panels[] = {
      {x0, "truth", countRaster(t, n, top)},
      {x1, "result", countRaster(r, n, top)},
      {x2, std::string("result ") + kMinus + " truth", differenceRaster(t, r, n, diffTop)}};
  for (const auto& p : panels) {
    canvas.text(p.x + side / 2.0, topEdge - 10, p.heading, 14, Align::centre, true);
    f.panels.push_back(canvas.raster(p.image, p.x, topEdge, m));
    canvas.axes(f.panels.back(), names.horizontal, names.vertical);
    f.labels.push_back(-1);
  }
  // The range 0 to top has to match the division by top in countRaster, or the bar would show
  // other values than the cells.
  f.bars.push_back(canvas.colourBar(b0, topEdge, bar, side, 0, top, countColour, false,
                                    std::string("voxels along ") + names.name));
  // The range is symmetric even if the differences all have one sign, which keeps 0 at the middle
  // of the bar and on the neutral colour.
  f.bars.push_back(canvas.colourBar(b1, topEdge, bar, side, -diffTop, diffTop, differenceColour,
                                    true, "result " + std::string(kMinus) + " truth (voxels)"));
  f.page = canvas.pixels();
  return f;
}

Figure drawSliceSheet(const VoxelVolume& truth, const VoxelVolume& result,
                      const FigureTitle& title) {
  const int n = truth.side();
  // Every slice up to 64 of them, else every k-th; tiles of about 120
  // pixels, never less than a pixel a voxel.
  const int every = (n + 63) / 64;
  // The step is n / 64 rounded up, so at most 64 tiles arise: n = 64 gives step 1, n = 65 gives
  // step 2 and 33 slices, n = 200 gives step 4 and 50 slices.
  std::vector<int> zs;
  for (int z = 0; z < n; z += every) zs.push_back(z);
  const int count = static_cast<int>(zs.size());
  const int m = wholeFactor(n, 120), tile = n * m;
  // A nearly square grid: 50 slices make 8 columns and 7 rows, the last row holding 2. There must
  // be at least one slice, since the column count divides below.
  const int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
  const int rows = (count + columns - 1) / columns;
  const int left = 70, topEdge = 104, stepX = tile + 14, stepY = tile + 24;
  std::string what = "z slices";
  if (every > 1) what += " (one in " + std::to_string(every) + ")";
  const std::string first = title.file + ": " + what + ", x to the right, y upward, in voxels";
  const std::string second = caseLine(title) + "    (" + std::to_string(n) + "\u00b3 voxels)";
  Canvas canvas(std::max({left + columns * stepX + 10, 560, titleWidth(first, second)}),
                topEdge + rows * stepY + 40);
  canvas.title(first, second);
  Figure f;
  f.legend = canvas.legend(16, 60, agreementLegend(true));
  for (int i = 0; i < count; ++i) {
    // Tiles fill row by row, so z grows to the right and then down the page. The 24 pixels between
    // rows leave room for each tile's heading.
    const int x = left + (i % columns) * stepX, y = topEdge + (i / columns) * stepY;
    canvas.text(x + tile / 2.0, y - 6, "z = " + std::to_string(zs[i]), 12, Align::centre);
    f.panels.push_back(canvas.raster(sliceRaster(truth, result, zs[i]), x, y, m));
    f.labels.push_back(zs[i]);
  }
  // The axes once, on the first tile of the last row: its ticks fall in the
  // margins.
  canvas.axes(f.panels[static_cast<std::size_t>((rows - 1) * columns)], "x (voxels)", "y (voxels)");
  f.page = canvas.pixels();
  return f;
}

namespace {

// The three cube edges along the axes, from the corners the camera sees on
// the cube's outline, ticked in voxels (boundaries 0 ... n).
void viewAxes(Canvas& canvas, const ViewCamera& cam, int x0, int y0) {
  // The projected centre is relative to the panel; x0 and y0 are added where it is compared with
  // page positions.
  const int n = cam.n;
  double cx = 0, cy = 0;
  cam.project(n / 2.0, n / 2.0, n / 2.0, cx, cy);
  // Ends are given as fractions of the cube's side and scaled by n below. The x and y edges meet
  // at the bottom corner nearest the camera, and the z edge stands at the origin.
  const struct {
    double from[3], to[3];
    const char* label;
  } edges[] = {{{0, 0, 0}, {1, 0, 0}, "x (voxels)"},
               {{1, 0, 0}, {1, 1, 0}, "y (voxels)"},
               {{0, 0, 0}, {0, 0, 1}, "z (voxels)"}};
  // The scale holds for an edge seen square on. These edges are foreshortened, so their ticks land
  // somewhat closer than 40 pixels.
  const long long step = tickStep(n, cam.scale, 40);
  for (const auto& e : edges) {
    // Gives the page position of the point a fraction f along the edge, 0 at its start and 1 at
    // its end.
    auto at = [&](double f, double& px, double& py) {
      double p[3];
      for (int k = 0; k < 3; ++k) p[k] = n * (e.from[k] + (e.to[k] - e.from[k]) * f);
      cam.project(p[0], p[1], p[2], px, py);
      px += x0;
      py += y0;
    };
    double ax = 0, ay = 0, bx = 0, by = 0;
    at(0, ax, ay);
    at(1, bx, by);
    canvas.line(ax, ay, bx, by, 1.5, {30, 30, 30});
    // Ticks and labels point away from the cube's centre, across the edge.
    double nx = -(by - ay), ny = bx - ax;
    const double len = std::hypot(nx, ny);
    nx /= len;
    ny /= len;
    const double mx = (ax + bx) / 2 - (cx + x0), my = (ay + by) / 2 - (cy + y0);
    // The dot product with the vector from the cube's centre to the edge's middle is negative when
    // the normal points inward, and then it is flipped. An edge running level below the centre
    // gets (0, 1), down the page.
    if (nx * mx + ny * my < 0) {
      nx = -nx;
      ny = -ny;
    }
    // The far boundary n gets a tick only when the step divides it: n = 64 with step 20 gives 0,
    // 20, 40 and 60.
    for (long long v = 0; v <= n; v += step) {
      double px = 0, py = 0;
      at(static_cast<double>(v) / n, px, py);
      canvas.line(px, py, px + 5 * nx, py + 5 * ny, 1, {30, 30, 30});
      // The extra 4 pixels lower the baseline, so that the digits sit around the point rather than
      // above it.
      canvas.text(px + 16 * nx, py + 16 * ny + 4, std::to_string(v), 11, Align::centre);
    }
    // The label beside the edge's middle, or above the top of the upright
    // edge, where the tick labels leave no room beside it.
    double px = 0, py = 0;
    if (e.to[2] > e.from[2]) {
      at(1, px, py);
      canvas.text(px, py - 14, e.label, 13, Align::centre);
    } else {
      at(0.5, px, py);
      canvas.text(px + 36 * nx, py + 36 * ny + 4, e.label, 13, Align::centre);
    }
  }
}

}  // namespace

Figure drawView(const VoxelVolume& truth, const VoxelVolume& result, const FigureTitle& title) {
  const int pixels = 420, left = 40, gap = 60, topEdge = 118;
  // Both panels share one camera, so a voxel lies at the same place in each and the two can be
  // compared directly.
  const ViewCamera cam = viewCamera(truth.side(), pixels);
  const std::string first =
      title.file + ": the voxels seen from above the corner x = " + std::to_string(truth.side()) +
      ", y = 0, lit from the upper left";
  const std::string second = caseLine(title);
  Canvas canvas(std::max(left + 2 * pixels + gap + 40, titleWidth(first, second)),
                topEdge + pixels + 30);
  canvas.title(first, second);
  Figure f;
  f.legend = canvas.legend(16, 60, agreementLegend(false));
  // The volumes are held by reference and change roles: each is shown once and serves once as the
  // other, which decides the colours.
  const struct {
    int x;
    const char* heading;
    const VoxelVolume& shown;
    const VoxelVolume& other;
    bool isTruth;
  } panels[] = {{left, "truth", truth, result, true},
                {left + pixels + gap, "result", result, truth, false}};
  for (const auto& p : panels) {
    canvas.text(p.x + pixels / 2.0, topEdge - 12, p.heading, 14, Align::centre, true);
    const Image view = shadedView(p.shown, p.other, p.isTruth, cam);
    // The view is already one cell per pixel, hence the factor 1. It has to be drawn before
    // viewAxes, whose lines and ticks lie partly inside its area and would be painted over.
    f.panels.push_back(canvas.raster(view, p.x, topEdge, 1));
    viewAxes(canvas, cam, p.x, topEdge);
    f.labels.push_back(-1);
  }
  f.page = canvas.pixels();
  return f;
}

Figure drawObject2d(const std::vector<unsigned char>& raster, int size, bool isTruth,
                    const FigureTitle& title) {
  // Here the factor is the smallest that reaches 400 pixels: size 64 gives 7 and a side of 448,
  // while size 500 stays at 1.
  const int m = wholeFactor(size, 400, true), side = size * m, left = 76, topEdge = 96;
  const std::string first = title.file + (isTruth ? ": the truth" : ": the result");
  const std::string second =
      caseLine(title) + "    (" + std::to_string(size) + " x " + std::to_string(size) + " pixels)";
  Canvas canvas(std::max({left + side + 30, 520, titleWidth(first, second)}), topEdge + side + 52);
  canvas.title(first, second);
  Figure f;
  // The two colours must be those objectRaster paints with; both are borrowed from the agreement
  // colours.
  f.legend = canvas.legend(
      16, 60, {{kBothColour, "wall ring or inclusion"}, {kNeitherColour, "background"}});
  f.panels.push_back(canvas.raster(objectRaster(raster, size), left, topEdge, m));
  canvas.axes(f.panels.back(), "x (pixels)", "y (pixels)");
  f.labels.push_back(-1);
  f.page = canvas.pixels();
  return f;
}

// Both rasters must hold size x size cells in the same order, as they are compared index by index.
Figure drawOverlay2d(const std::vector<unsigned char>& truth,
                     const std::vector<unsigned char>& result, int size, const FigureTitle& title) {
  const int m = wholeFactor(size, 400, true), side = size * m, left = 76, topEdge = 96;
  const std::string first = title.file + ": truth and result overlaid";
  const std::string second =
      caseLine(title) + "    (" + std::to_string(size) + " x " + std::to_string(size) + " pixels)";
  Canvas canvas(std::max({left + side + 30, 520, titleWidth(first, second)}), topEdge + side + 52);
  canvas.title(first, second);
  Figure f;
  f.legend = canvas.legend(16, 60, agreementLegend(true));
  f.panels.push_back(canvas.raster(agreementRaster(truth, result, size), left, topEdge, m));
  canvas.axes(f.panels.back(), "x (pixels)", "y (pixels)");
  f.labels.push_back(-1);
  f.page = canvas.pixels();
  return f;
}
