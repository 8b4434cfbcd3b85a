/*
 * Writes an Image to disk, as PNG when JUDGE_HAVE_PNG is defined and as binary Netpbm otherwise.
 * Both writers open a whole_file::Output, send the pixels to its file and finish through
 * commitReason. An empty string means success and other text gives the reason for failure, which
 * writeImage passes on unchanged.
 */
#include "judge/image_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "support/whole_file.h"

#ifdef JUDGE_HAVE_PNG
#include <png.h>
#endif

namespace {

// Callers set errno to 0 before opening; otherwise an older error could be reported as the reason.
std::string openReason() { return errno != 0 ? std::strerror(errno) : "cannot be created"; }

std::string commitReason(whole_file::Output& out) {
  errno = 0;
  if (out.commit()) return "";
  return errno != 0 ? std::strerror(errno) : "the write failed";
}

#ifdef JUDGE_HAVE_PNG
// libpng's simplified interface reports every failure as a result of 0 and
// keeps its error handling (setjmp / longjmp) inside the library.
std::string writePng(const std::string& path, const Image& image) {
  whole_file::Output out;
  errno = 0;
  if (!out.open(path)) return openReason();
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = image.channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
  // The 0 asks for no conversion to 8 bits; a stride of width * channels means rows are packed
  // without padding, top row first.
  const int ok = png_image_write_to_stdio(&png, out.file(), 0, image.pixels.data(),
                                          image.width * image.channels, nullptr);
  if (!ok) {
    const std::string reason = png.message;
    png_image_free(&png);
    out.abandon();
    return "libpng: " + reason;
  }
  return commitReason(out);
}
#endif

}  // namespace

bool pngSupported() {
#ifdef JUDGE_HAVE_PNG
  return true;
#else
  return false;
#endif
}

std::string imageExtension(const Image& image) {
  if (pngSupported()) return ".png";
  return image.channels == 3 ? ".ppm" : ".pgm";
}

std::string writeNetpbm(const std::string& path, const Image& image) {
  whole_file::Output out;
  errno = 0;
  if (!out.open(path)) return openReason();
  // The 255 fixes one byte per sample, so a 4 x 2 colour image gets P6 and 24 bytes of pixels.
  std::fprintf(out.file(), "%s\n%d %d\n255\n", image.channels == 3 ? "P6" : "P5", image.width,
               image.height);
  std::fwrite(image.pixels.data(), 1, image.pixels.size(), out.file());
  return commitReason(out);
}

std::string writeImage(const std::string& base, const Image& image, std::string& written) {
  // Set before writing, so the caller has the path even on failure.
  written = base + imageExtension(image);
#ifdef JUDGE_HAVE_PNG
  return writePng(written, image);
#else
  return writeNetpbm(written, image);
#endif
}
