#pragma once
// A page to draw a picture on, with Cairo: text in DejaVu Sans, rasters
// magnified by a whole factor (every cell a square of its exact colour),
// axes with ticks in grid units, colour bars and legends; written as PNG.
// Internal to the judge's pictures (picture_figures.cpp).

#include <cairo.h>

#include <string>
#include <vector>

#include "judge/picture_figures.h"
#include "judge/picture_rasters.h"

enum class Align { left, centre, right };

class Canvas {
 public:
  Canvas(int width, int height);  // white
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  cairo_t* cr() { return cr_; }
  int width() const { return width_; }
  int height() const { return height_; }

  // Text with its baseline at y, aligned at x; `size` in pixels; turned by
  // a quarter to read upward when `upward` (x, y then the baseline's centre).
  void text(double x, double y, const std::string& s, double size, Align align, bool bold = false,
            bool upward = false);
  // The width of s in pixels at that size.
  double textWidth(const std::string& s, double size, bool bold = false);

  // Two title lines at the top: the file and what it shows, then the case.
  void title(const std::string& first, const std::string& second);

  // The raster magnified m times with its top left corner at (x, y), and a
  // thin dark frame around it. Returns where its cells lie.
  PlotArea raster(const Image& image, int x, int y, int m);

  // Ticks and their values along the bottom and the left of a plot area,
  // in grid units (cell u's tick at its centre), and the two axis labels.
  void axes(const PlotArea& area, const std::string& horizontal, const std::string& vertical);

  // A vertical colour bar of `map` from lo (bottom) to hi (top), with ticks
  // at whole values and a label read upward at its right.
  ColourBar colourBar(int x, int y, int w, int h, long long lo, long long hi, Rgb (*map)(double),
                      bool centred, const std::string& label);

  // Swatches in a row from (x, y), each followed by its label.
  std::vector<Swatch> legend(int x, int y, const std::vector<std::pair<Rgb, std::string>>& entries);

  void line(double x0, double y0, double x1, double y1, double width, Rgb colour);

  // The page's pixels as they are now.
  Image pixels();

 private:
  int width_, height_;
  cairo_surface_t* surface_;
  cairo_t* cr_;
};

// The width in pixels that the two title lines need, margins included: a
// page is made at least this wide.
int titleWidth(const std::string& first, const std::string& second);

// The largest whole factor that keeps n cells within `pixels`, at least 1;
// or the smallest that reaches `pixels` when `atLeast`.
int wholeFactor(int n, int pixels, bool atLeast = false);

// A tick step of 1, 2 or 5 times a power of ten, so that ticks over `span`
// grid units lie at least `minPixels` apart at m pixels per unit.
long long tickStep(long long span, double m, double minPixels);
