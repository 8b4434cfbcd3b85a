// Array files by content.

#include "arrays/array_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "arrays/tiff_file.h"
#include "support/c_file.h"
#include "support/file_names.h"
#include "support/whole_file.h"

namespace {

// Up to `limit` bytes from the start of the file, or the system's reason.
std::string readStart(const std::string& path, std::vector<unsigned char>& bytes,
                      std::size_t limit) {
  // Cleared first so that a nonzero errno after a failed read belongs to this call; if the library
  // sets none, EIO is reported instead.
  errno = 0;
  c_file::File in = c_file::open(path.c_str(), "rb");
  if (!in) return std::strerror(errno);
  bytes.clear();
  unsigned char buffer[1 << 16];
  while (bytes.size() < limit) {
    // The last piece is cut to what is still missing, so a limit of 8 never takes more than 8
    // bytes, while a huge limit reads in 64 KiB pieces to the end.
    const std::size_t want = std::min(sizeof buffer, limit - bytes.size());
    const std::size_t got = std::fread(buffer, 1, want, in.get());
    bytes.insert(bytes.end(), buffer, buffer + got);
    // A short count means either the end of the file or an error, and only ferror tells them
    // apart. A file shorter than the limit is a success with fewer bytes.
    if (got < want) {
      if (std::ferror(in.get())) return std::strerror(errno ? errno : EIO);
      break;
    }
  }
  return "";
}

}  // namespace

ArrayFormat sniffArrayFormat(const std::string& path) {
  // Only a regular file is looked at: the first bytes of a pipe or a
  // terminal, once read, would be lost to the text reader.
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return ArrayFormat::kText;
  std::vector<unsigned char> start;
  if (!readStart(path, start, 8).empty()) return ArrayFormat::kText;
  if (npy::hasMagic(start.data(), start.size())) return ArrayFormat::kNpy;
  if (tiff_stack::hasMagic(start.data(), start.size())) return ArrayFormat::kTiff;
  return ArrayFormat::kText;
}

std::string readArrayFile(const std::string& path, npy::Array& out) {
  switch (sniffArrayFormat(path)) {
    case ArrayFormat::kTiff:
      return tiff_stack::read(path, out);
    case ArrayFormat::kNpy: {
      std::vector<unsigned char> bytes;
      // -1 converted to size_t is the largest value, so the whole file is read.
      if (std::string e = readStart(path, bytes, static_cast<std::size_t>(-1)); !e.empty())
        return e;
      return npy::decode(bytes.data(), bytes.size(), out);
    }
    case ArrayFormat::kText:
      break;
  }
  std::vector<unsigned char> start;
  // Opening again is what turns a missing or unreadable file, which the sniffing reports as text,
  // into the system's reason. Only a file that can be read gets the fixed answer below.
  if (std::string e = readStart(path, start, 8); !e.empty()) return e;
  return "neither a .npy nor a TIFF file";
}

std::string writeNpyFile(const std::string& path, const npy::Array& a) {
  whole_file::Output out;
  if (!out.open(path)) return std::strerror(errno);
  // Encoded only after the target could be opened, so a bad path fails before the second copy of
  // the data is built.
  const std::string bytes = npy::encode(a);
  std::fwrite(bytes.data(), 1, bytes.size(), out.file());
  if (!out.commit()) return std::strerror(errno);
  return "";
}

namespace {

// The TIFF writer gets a stack of one page, hence the leading 1 in its shape.
npy::Array pictureArray(const unsigned char* pixels, int width, int height, bool tiff) {
  const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
  npy::Array a =
      npy::zeros('u', 1, tiff ? std::vector<std::size_t>{1, h, w} : std::vector<std::size_t>{h, w});
  // Items are one byte, so the pixel index is also the byte index. A pixel of 7 becomes 255 for
  // TIFF and 1 for .npy.
  for (std::size_t i = 0; i < w * h; ++i) a.bytes[i] = pixels[i] == 0 ? 0 : tiff ? 255 : 1;
  return a;
}

}  // namespace

std::string writePictureNpy(const std::string& path, const unsigned char* pixels, int width,
                            int height) {
  return writeNpyFile(path, pictureArray(pixels, width, height, false));
}

std::string writePictureTiff(const std::string& path, const unsigned char* pixels, int width,
                             int height, const std::string& pageName) {
  return tiff_stack::write(path, pictureArray(pixels, width, height, true), {pageName});
}

std::string besideName(const std::string& path, const std::string& suffix) {
  // For "case/proj.npy" the position is 9, which splits the name into "case/proj" and ".npy".
  const std::size_t at = file_names::extension_at(path);
  return path.substr(0, at) + suffix + path.substr(at);
}

std::string besideName(const std::string& path, const std::string& suffix,
                       const std::string& extension) {
  return path.substr(0, file_names::extension_at(path)) + suffix + extension;
}
