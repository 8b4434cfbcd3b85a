/*
 * Draws figures with cairo on an in-memory RGB24 page and encodes finished pages as PNG. A Canvas
 * owns the surface and context that its drawing calls share; raster paints an image in whole-pixel
 * cells and returns the PlotArea from which axes places its ticks. Axes and colour bars both take
 * their spacing from tickStep, and ColourBar's two mappings between rows and values keep a strip
 * and its ticks aligned. Canvas::pixels copies the page out as an Image, and writeFigure turns a
 * figure's page back into a surface to encode it.
 */
#include "judge/picture_canvas.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/whole_file.h"

namespace {

constexpr const char* kFont = "DejaVu Sans";
constexpr Rgb kInk{30, 30, 30};
constexpr Rgb kFrame{90, 90, 90};

void setColour(cairo_t* cr, Rgb c) {
  cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
}

std::uint32_t packed(Rgb c) {
  // RGB24 keeps a pixel in a native 32-bit word with red in bits 16 to 23, so {30, 30, 30} becomes
  // 0x1E1E1E.
  return (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | std::uint32_t{c.b};
}

// An RGB24 surface holding the image's pixels.
cairo_surface_t* surfaceOf(const Image& image) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, image.width, image.height);
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < image.height; ++y) {
    // The stride counts bytes and may exceed 4 * width, so each row's start is found in bytes
    // before the cast.
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < image.width; ++x) row[x] = packed(image.at(x, y));
  }
  // Cairo must be told that the pixels changed behind its back, or it may go on using stale
  // contents.
  cairo_surface_mark_dirty(s);
  return s;
}

// `image` with its top left corner at (x, y), each cell sx by sy pixels,
// without smoothing.
void paintCells(cairo_t* cr, const Image& image, int x, int y, int sx, int sy) {
  cairo_surface_t* s = surfaceOf(image);
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, sx, sy);
  cairo_set_source_surface(cr, s, 0, 0);
  // Nearest keeps each cell one flat colour; cairo's default filter would blend neighbours when
  // scaling up.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_rectangle(cr, 0, 0, image.width, image.height);
  cairo_fill(cr);
  cairo_restore(cr);
  cairo_surface_destroy(s);
}

// A one-pixel frame just outside the w by h pixels from (x, y).
void frameOutside(cairo_t* cr, int x, int y, int w, int h) {
  cairo_save(cr);
  setColour(cr, kFrame);
  cairo_set_line_width(cr, 1);
  // A stroke is centred on its path, so the half-pixel offset makes a line of width 1 fill exactly
  // the pixel column x - 1 and row y - 1, leaving the image uncovered.
  cairo_rectangle(cr, x - 0.5, y - 0.5, w + 1, h + 1);
  cairo_stroke(cr);
  cairo_restore(cr);
}

std::string number(long long v) { return std::to_string(v); }

// With a plus sign above 0 when `sign` (the ticks of a centred bar).
std::string signedNumber(long long v, bool sign) {
  std::string s = std::to_string(v);
  if (sign && v > 0) s.insert(s.begin(), '+');
  return s;
}

}  // namespace

// Whole pixels per cell for n cells: the largest factor that fits in `pixels`, or with atLeast the
// smallest that fills it, and never below 1. For n = 30 and pixels = 100 that is 3 (90 pixels) or
// 4 (120 pixels).
int wholeFactor(int n, int pixels, bool atLeast) {
  n = std::max(n, 1);
  if (atLeast) return std::max(1, (pixels + n - 1) / n);
  return std::max(1, pixels / n);
}

// Tries 1, 2, 5, 10, 20, 50 and so on, and takes the first step whose ticks lie minPixels apart at
// m pixels per unit. With span 99, m = 4 and minPixels 36, 5 gives 20 pixels and 10 gives 40, so
// the step is 10. The test against span ends the search even when m is tiny.
long long tickStep(long long span, double m, double minPixels) {
  for (long long power = 1;; power *= 10)
    for (long long k : {1, 2, 5}) {
      const long long step = k * power;
      if (step * m >= minPixels || step >= span) return step;
    }
}

// Rows counted from the bottom, k = y + height - 1 - row, hold the value
// lo + floor(k (hi - lo + 1) / height): bands of equal height.
long long ColourBar::valueAt(int row) const {
  const long long k = y + height - 1 - row;
  return lo + k * (hi - lo + 1) / height;
}

// Inverse of valueAt: the middle row of the band of v. With lo = 0, hi = 4 and height 10, v = 2
// owns k = 4 and 5, and the result is y + 5. When there are more values than rows a band can be
// empty; last then falls below first, so first is used, clamped into the bar.
int ColourBar::rowOf(long long v) const {
  const long long values = hi - lo + 1, i = v - lo;
  const long long first = (i * height + values - 1) / values;           // ceil(i h / values)
  const long long last = ((i + 1) * height + values - 1) / values - 1;  // of band i
  const long long k = std::clamp<long long>((first + std::max(first, last)) / 2, 0, height - 1);
  return y + height - 1 - static_cast<int>(k);
}

namespace {

// Cairo and fontconfig keep the fonts they loaded for the life of the
// process; they are let go at its end, so that a leak checker (the
// sanitizer builds) reports only what this program itself kept.
void releaseFonts() {
  cairo_debug_reset_static_data();
  FcFini();
}

}  // namespace

Canvas::Canvas(int width, int height)
    : width_(width),
      height_(height),
      surface_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height)),
      cr_(cairo_create(surface_)) {
  // The static registers the handler once, at the first Canvas. A Canvas with static lifetime
  // finishes construction after that, so it is destroyed before the fonts are released.
  [[maybe_unused]] static const int registered = std::atexit(releaseFonts);
  // A new surface is all zero, which is black in RGB24, so the page colour is painted first.
  setColour(cr_, kPageColour);
  cairo_paint(cr_);
}

Canvas::~Canvas() {
  cairo_destroy(cr_);
  cairo_surface_destroy(surface_);
}

// Leaves the chosen face and size set on the context; text relies on this and selects no font
// itself.
double Canvas::textWidth(const std::string& s, double size, bool bold) {
  cairo_select_font_face(cr_, kFont, CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr_, size);
  cairo_text_extents_t e;
  cairo_text_extents(cr_, s.c_str(), &e);
  return e.x_advance;
}

void Canvas::text(double x, double y, const std::string& s, double size, Align align, bool bold,
                  bool upward) {
  const double w = textWidth(s, size, bold);
  const double shift = align == Align::left ? 0 : align == Align::centre ? w / 2 : w;
  cairo_save(cr_);
  setColour(cr_, kInk);
  cairo_translate(cr_, x, y);
  // With y growing downward, a negative angle turns the text to read upward. The shift is applied
  // after the rotation, so alignment works along the baseline in both directions.
  if (upward) cairo_rotate(cr_, -M_PI / 2);
  cairo_move_to(cr_, -shift, 0);
  cairo_show_text(cr_, s.c_str());
  cairo_restore(cr_);
}

// The two sizes, bold first, that titleWidth measures.
constexpr double kTitleSize = 16, kCaseSize = 13;

void Canvas::title(const std::string& first, const std::string& second) {
  text(16, 24, first, kTitleSize, Align::left, true);
  text(16, 45, second, kCaseSize, Align::left);
}

int titleWidth(const std::string& first, const std::string& second) {
  Canvas scratch(1, 1);
  const double w =
      std::max(scratch.textWidth(first, kTitleSize, true), scratch.textWidth(second, kCaseSize));
  // The 32 pixels are the 16 to the left, where title starts its lines, and as many to the right.
  return static_cast<int>(std::ceil(w)) + 32;
}

void Canvas::line(double x0, double y0, double x1, double y1, double width, Rgb colour) {
  cairo_save(cr_);
  setColour(cr_, colour);
  cairo_set_line_width(cr_, width);
  cairo_move_to(cr_, x0, y0);
  cairo_line_to(cr_, x1, y1);
  cairo_stroke(cr_);
  cairo_restore(cr_);
}

PlotArea Canvas::raster(const Image& image, int x, int y, int m) {
  paintCells(cr_, image, x, y, m, m);
  frameOutside(cr_, x, y, image.width * m, image.height * m);
  return PlotArea{x, y, m, image.width, image.height};
}

void Canvas::axes(const PlotArea& a, const std::string& horizontal, const std::string& vertical) {
  const double size = 12;
  auto ticks = [&](int cells, bool isHorizontal) {
    // A single cell gives span 0 and step 1, so index 0 still gets its tick.
    const long long step = tickStep(cells - 1, a.m, 36);
    for (long long v = 0; v <= cells - 1; v += step) {
      if (isHorizontal) {
        // An odd cell has a middle pixel, whose centre lies at a half coordinate; an even cell's
        // middle falls between two pixels.
        const double px = a.centreX(static_cast<int>(v)) + (a.m % 2 ? 0.5 : 0.0);
        const double bottom = a.y + a.height() + 0.5;
        line(px, bottom, px, bottom + 5, 1, kInk);
        text(px, bottom + 18, number(v), size, Align::centre);
      } else {
        const double py = a.centreY(static_cast<int>(v)) + (a.m % 2 ? 0.5 : 0.0);
        const double left = a.x - 0.5;
        line(left - 5, py, left, py, 1, kInk);
        text(left - 8, py + 4, number(v), size, Align::right);
      }
    }
  };
  ticks(a.columns, true);
  ticks(a.rows, false);
  text(a.x + a.width() / 2.0, a.y + a.height() + 36, horizontal, 13, Align::centre);
  text(a.x - 42, a.y + a.height() / 2.0, vertical, 13, Align::centre, false, true);
}

ColourBar Canvas::colourBar(int x, int y, int w, int h, long long lo, long long hi,
                            Rgb (*map)(double), bool centred, const std::string& label) {
  const ColourBar bar{x, y, w, h, lo, hi};
  // Each row in the colour of its value, through the map as the panels use
  // it (count / hi, or difference / hi).
  Image strip(1, h);
  for (int r = 0; r < h; ++r)
    strip.at(0, r) = map(static_cast<double>(bar.valueAt(y + r)) / static_cast<double>(hi));
  paintCells(cr_, strip, x, y, w, 1);
  frameOutside(cr_, x, y, w, h);

  const long long span = hi - lo;
  // A centred bar is ticked outward from 0, so hi alone bounds its step, while the pixels per
  // value still come from the whole span.
  const long long step = tickStep(centred ? hi : span, (h - 1.0) / std::max(span, 1LL), 28);
  auto tick = [&](long long v) {
    const double py = bar.rowOf(v) + 0.5;
    line(x + w + 0.5, py, x + w + 5.5, py, 1, kInk);
    text(x + w + 8, py + 4, signedNumber(v, centred), 12, Align::left);
  };
  // Ticks at multiples of the step (centred bars outward from 0), and at
  // both ends, which push out a multiple too close to them.
  std::vector<long long> values;
  // The division truncates, so a centred bar with hi = 7 and step 5 starts at -5 and passes
  // through 0.
  for (long long v = centred ? -(hi / step) * step : lo; v <= hi; v += step) values.push_back(v);
  for (const long long end : {lo, hi}) {
    if (std::find(values.begin(), values.end(), end) != values.end()) continue;
    // With lo = 0, hi = 11, h = 111 and step 5, the multiples are 0, 5 and 10; 10 lies 9 rows from
    // 11 and goes, leaving 0, 5 and 11.
    std::erase_if(values,
                  [&](long long v) { return std::abs(bar.rowOf(v) - bar.rowOf(end)) < 14; });
    values.push_back(end);
  }
  for (const long long v : values) tick(v);
  const double widest = textWidth(signedNumber(hi, centred), 12);
  text(x + w + 14 + widest + 14, y + h / 2.0, label, 13, Align::centre, false, true);
  return bar;
}

// Entries run in one row without wrapping, each advancing by its measured label, so the page must
// be wide enough. The returned positions are the middles of the filled squares, clear of frame and
// text.
std::vector<Swatch> Canvas::legend(int x, int y,
                                   const std::vector<std::pair<Rgb, std::string>>& entries) {
  std::vector<Swatch> out;
  const int side = 16;
  double at = x;
  for (const auto& [colour, label] : entries) {
    cairo_save(cr_);
    setColour(cr_, colour);
    cairo_rectangle(cr_, at, y, side, side);
    cairo_fill(cr_);
    setColour(cr_, kFrame);
    cairo_set_line_width(cr_, 1);
    cairo_rectangle(cr_, at - 0.5, y - 0.5, side + 1, side + 1);
    cairo_stroke(cr_);
    cairo_restore(cr_);
    out.push_back(Swatch{colour, label, static_cast<int>(at) + side / 2, y + side / 2});
    text(at + side + 6, y + 13, label, 13, Align::left);
    at += side + 6 + textWidth(label, 13) + 22;
  }
  return out;
}

Image Canvas::pixels() {
  // Pending drawing must reach the memory before it is read directly.
  cairo_surface_flush(surface_);
  const unsigned char* data = cairo_image_surface_get_data(surface_);
  const int stride = cairo_image_surface_get_stride(surface_);
  Image image(width_, height_);
  for (int y = 0; y < height_; ++y) {
    const auto* row =
        reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < width_; ++x)
      image.at(x, y) =
          Rgb{static_cast<std::uint8_t>(row[x] >> 16), static_cast<std::uint8_t>(row[x] >> 8),
              static_cast<std::uint8_t>(row[x])};
  }
  return image;
}

namespace {

// Cairo hands over the PNG in pieces; a short write becomes an error status, which stops the
// encoding.
cairo_status_t toFile(void* closure, const unsigned char* data, unsigned int length) {
  std::FILE* f = static_cast<std::FILE*>(closure);
  return std::fwrite(data, 1, length, f) == length ? CAIRO_STATUS_SUCCESS
                                                   : CAIRO_STATUS_WRITE_ERROR;
}

}  // namespace

std::string writeFigure(const Figure& figure, const std::string& path) {
  whole_file::Output out;
  // Cleared so that a nonzero errno after a failure comes from this attempt; the fixed text covers
  // failures that leave it unset.
  errno = 0;
  if (!out.open(path)) return errno != 0 ? std::strerror(errno) : "cannot be created";
  cairo_surface_t* s = surfaceOf(figure.page);
  const cairo_status_t status = cairo_surface_write_to_png_stream(s, toFile, out.file());
  cairo_surface_destroy(s);
  if (status != CAIRO_STATUS_SUCCESS) {
    // Read before abandon, whose own calls may change errno. When it is 0, cairo's status supplies
    // the reason.
    const int saved = errno;
    out.abandon();
    return saved != 0 ? std::strerror(saved) : cairo_status_to_string(status);
  }
  errno = 0;
  if (out.commit()) return "";
  return errno != 0 ? std::strerror(errno) : "the write failed";
}
