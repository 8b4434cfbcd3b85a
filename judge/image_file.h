#pragma once
// Pictures as files: PNG through libpng when the build found it, otherwise
// the Netpbm formats (PGM for grey pictures, PPM for colour ones).

#include <cstdint>
#include <string>
#include <vector>

// A picture of width x height pixels, rows top first, each pixel one byte
// (grey, channels 1) or three (red, green, blue; channels 3).
struct Image {
  int width = 0, height = 0, channels = 1;
  std::vector<std::uint8_t> pixels;

  Image() = default;
  Image(int w, int h, int c)
      : width(w), height(h), channels(c), pixels(static_cast<std::size_t>(w) * h * c, 0) {}
  std::uint8_t* at(int x, int y) {
    return pixels.data() + (static_cast<std::size_t>(y) * width + x) * channels;
  }
  const std::uint8_t* at(int x, int y) const {
    return pixels.data() + (static_cast<std::size_t>(y) * width + x) * channels;
  }
};

// Whether writeImage writes PNG (the build has libpng).
bool pngSupported();

// ".png", or ".pgm" / ".ppm" by the picture's channels without libpng.
std::string imageExtension(const Image& image);

// Writes the picture to base + imageExtension(image), whole (the file is
// replaced only once everything is written). Returns "" or the reason it
// failed; `written` receives the file's name either way.
std::string writeImage(const std::string& base, const Image& image, std::string& written);

// The Netpbm writer itself, whatever the build ("P5" or "P6", then
// "width height\n255\n", then the raw pixels); "" or the reason.
std::string writeNetpbm(const std::string& path, const Image& image);
