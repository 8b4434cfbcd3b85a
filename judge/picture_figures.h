#pragma once
// The judge's pictures drawn as pages (with Cairo): each function returns
// the page's pixels and where its parts lie, so that a test can look at the
// cells, the colour bars and the legends of a page it knows the content of.
//
//   projections  the counts along one axis of truth and result on one
//                colour map with its bar, and result - truth on a diverging
//                map centred on 0 with its bar (PREFIX_proj_z, _y, _x)
//   slice sheet  every z slice (every k-th of a large cube) in the colours
//                of agreement, each tile labelled with its z (PREFIX_slices)
//   view         truth and result side by side as the camera of
//                viewCamera sees them, shaded (PREFIX_view)
//   2D           truth and result in white on black, and their overlay in
//                the colours of agreement (PREFIX_truth, _result, _overlay)
//
// Every page has two title lines: the file and what it shows, then the
// truth's and the result's files; axes in voxels or pixels; a colour bar or
// a legend.

#include <string>
#include <vector>

#include "judge/picture_rasters.h"

// Where a magnified raster lies: cell (u, w) (w growing upward) fills the
// m x m pixels from (x + u m, y + (rows - 1 - w) m).
struct PlotArea {
  int x = 0, y = 0, m = 1, columns = 0, rows = 0;
  int centreX(int u) const { return x + u * m + m / 2; }
  int centreY(int w) const { return y + (rows - 1 - w) * m + m / 2; }
  int width() const { return columns * m; }
  int height() const { return rows * m; }
};

// A colour bar's box: a band for each whole value from lo (at the bottom)
// to hi (at the top), of the value's colour exactly, so that every colour a
// panel uses is on its bar.
struct ColourBar {
  int x = 0, y = 0, width = 0, height = 0;
  long long lo = 0, hi = 0;
  // The value shown in a row of the page; the middle row of value v's band
  // (the nearest row when the bands are thinner than a row).
  long long valueAt(int row) const;
  int rowOf(long long v) const;
};

// A legend entry: its colour, its label and the centre of its swatch.
struct Swatch {
  Rgb colour;
  std::string label;
  int x = 0, y = 0;
};

struct Figure {
  Image page;
  std::vector<PlotArea> panels;
  std::vector<ColourBar> bars;
  std::vector<Swatch> legend;
  std::vector<int> labels;  // per panel, what it shows: z of a slice, or -1
};

// What the title lines name.
struct FigureTitle {
  std::string file;                   // the picture's own file name
  std::string truthFile, resultFile;  // the case
};

// Panels: truth, result, difference; bars: counts, difference.
Figure drawProjections(const VoxelVolume& truth, const VoxelVolume& result, Axis axis,
                       const FigureTitle& title);
// Panels: the slices shown, labels their z; legend: the four agreement colours.
Figure drawSliceSheet(const VoxelVolume& truth, const VoxelVolume& result,
                      const FigureTitle& title);
// Panels: truth, result (one cell a pixel); legend: both, truth only, result only.
Figure drawView(const VoxelVolume& truth, const VoxelVolume& result, const FigureTitle& title);
// Panel: the picture; legend: object and background.
Figure drawObject2d(const std::vector<unsigned char>& raster, int size, bool isTruth,
                    const FigureTitle& title);
// Panel: the overlay; legend: the four agreement colours.
Figure drawOverlay2d(const std::vector<unsigned char>& truth,
                     const std::vector<unsigned char>& result, int size, const FigureTitle& title);

// The figure written as PNG (whole); "" or the reason it failed.
std::string writeFigure(const Figure& figure, const std::string& path);
