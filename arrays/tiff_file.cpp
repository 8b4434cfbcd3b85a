// TIFF stacks through libtiff, when the build has it.

#include "arrays/tiff_file.h"

#include <sys/stat.h>

#include <cstring>

#ifdef ARRAYS_HAVE_TIFF
#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <memory>

#include "support/whole_file.h"
#endif

namespace tiff_stack {

// The first two bytes name the byte order, II little-endian and MM big-endian. The 16-bit number
// after them is 42 for classic TIFF or 43 for BigTIFF, stored in that order, so its zero byte
// comes last after II and first after MM.
bool hasMagic(const unsigned char* b, std::size_t size) {
  if (size < 4) return false;
  return (b[0] == 'I' && b[1] == 'I' && (b[2] == 42 || b[2] == 43) && b[3] == 0) ||
         (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 42 || b[3] == 43));
}

#ifndef ARRAYS_HAVE_TIFF

// A build without libtiff keeps the same functions, so callers need no #ifdef. Here read leaves
// its array alone and write creates no file.
bool supported() { return false; }
std::string read(const std::string&, npy::Array&) { return kNoTiffSupport; }
std::string write(const std::string&, const npy::Array&, const std::vector<std::string>&) {
  return kNoTiffSupport;
}

#else

namespace {

// libtiff reports through handlers, process-wide; its last error becomes the
// reason of a refusal, and its warnings (unknown tags of other writers) are
// dropped. The programs use TIFF from one thread.
std::string& lastError() {
  static std::string text;
  return text;
}

// Each call replaces the text, so the last error wins. Messages over 511 characters are cut, and
// the module may be null or empty, in which case no prefix is added.
void keepError(const char* module, const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  lastError() = module && *module ? std::string(module) + ": " + text : std::string(text);
}

void dropWarning(const char*, const char*, va_list) {}

// The static's initialiser runs on the first call only, so read and write can both call this every
// time.
void installHandlers() {
  static const bool installed = [] {
    TIFFSetErrorHandler(keepError);
    TIFFSetWarningHandler(dropWarning);
    return true;
  }();
  (void)installed;
}

// Lets the early returns in read and write close the TIFF without further code. unique_ptr does
// not call it for a null handle.
struct Closer {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
using Handle = std::unique_ptr<TIFF, Closer>;

// Only meaningful if lastError was cleared when the operation began, as read and write do;
// otherwise an older file's error would be given as the reason.
std::string libtiffReason(const char* fallback) {
  return lastError().empty() ? std::string(fallback) : lastError();
}

// The layout of the current page, or the reason it is not one this reader
// takes.
std::string pageLayout(TIFF* t, int page, std::uint32_t& width, std::uint32_t& height, int& bits) {
  const std::string at = "page " + std::to_string(page + 1);
  // TIFFGetField stores through untyped variable arguments, so these have to be exactly 16 bits
  // wide and the compiler cannot check it.
  std::uint16_t samples = 1, bps = 1, format = SAMPLEFORMAT_UINT, photometric = 0;
  if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width) ||
      !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height))
    return at + " has no size";
  // The Defaulted calls fill in the TIFF defaults for absent tags: one sample, one bit, unsigned.
  // A page without a bit depth is therefore refused below as 1-bit.
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
  // The scanline calls that read uses do not work on tiled pages.
  if (TIFFIsTiled(t)) return at + " is tiled (only strips are read)";
  if (samples != 1)
    return at + " has " + std::to_string(samples) + " samples per pixel (only grey is read)";
  if (photometric != PHOTOMETRIC_MINISBLACK && photometric != PHOTOMETRIC_MINISWHITE)
    return at + " is not a grey picture";
  if (format != SAMPLEFORMAT_UINT)
    return at + " has signed or real samples (sample format " + std::to_string(format) +
           "; only unsigned whole numbers are read)";
  if (bps != 8 && bps != 16)
    return at + " has " + std::to_string(bps) + "-bit samples (8 or 16 bits are read)";
  if (width == 0 || height == 0) return at + " is empty";
  // Set only once the page has passed every check, so it is 8 or 16 whenever the reason is "".
  bits = bps;
  return "";
}

// A file held in memory, for TIFFClientOpen.
struct MemoryFile {
  std::string bytes;
  std::size_t at = 0;

  // The handle is the MemoryFile pointer that was given to TIFFClientOpen.
  static MemoryFile& of(thandle_t h) { return *static_cast<MemoryFile*>(h); }
  static tmsize_t read(thandle_t h, void* buffer, tmsize_t size) {
    MemoryFile& m = of(h);
    // Gives what is left when less than the request remains: with 10 bytes, position 8 and a
    // request for 4, n is 2. A position past the end gives 0.
    const std::size_t n =
        std::min<std::size_t>(size, m.bytes.size() - std::min(m.at, m.bytes.size()));
    std::memcpy(buffer, m.bytes.data() + m.at, n);
    m.at += n;
    return static_cast<tmsize_t>(n);
  }
  static tmsize_t write(thandle_t h, void* buffer, tmsize_t size) {
    MemoryFile& m = of(h);
    const std::size_t n = static_cast<std::size_t>(size);
    // Grows only when the write passes the end, so going back to patch an earlier offset keeps
    // what follows. A gap left by a seek past the end is filled with zeros.
    if (m.bytes.size() < m.at + n) m.bytes.resize(m.at + n);
    std::memcpy(m.bytes.data() + m.at, buffer, n);
    m.at += n;
    return size;
  }
  static toff_t seek(thandle_t h, toff_t offset, int whence) {
    MemoryFile& m = of(h);
    const std::size_t base = whence == SEEK_CUR ? m.at : whence == SEEK_END ? m.bytes.size() : 0;
    // toff_t is unsigned, so a step back arrives as a huge number and the sum wraps to the right
    // place: -4 from the end of 100 bytes gives 96. Seeking past the end allocates nothing.
    m.at = base + static_cast<std::size_t>(offset);
    return m.at;
  }
  // Keeps the bytes, because write still needs them after TIFFClose.
  static int close(thandle_t) { return 0; }
  static toff_t size(thandle_t h) { return of(h).bytes.size(); }
};

}  // namespace

bool supported() { return true; }

// Reads the pages into one array of shape (pages, height, width), with the first page setting the
// size and depth for the rest. The array is built locally and moved to `out` at the end, so a
// refusal leaves `out` unchanged.
std::string read(const std::string& path, npy::Array& out) {
  installHandlers();
  lastError().clear();
  Handle t(TIFFOpen(path.c_str(), "r"));
  if (!t) return libtiffReason("not a TIFF file libtiff can open");
  const int pages = TIFFNumberOfDirectories(t.get());
  if (pages <= 0) return "the TIFF holds no page";

  npy::Array a;
  std::uint32_t width = 0, height = 0;
  int bits = 0;
  for (int page = 0; page < pages; ++page) {
    if (!TIFFSetDirectory(t.get(), static_cast<tdir_t>(page)))
      return "page " + std::to_string(page + 1) + " cannot be read: " + libtiffReason("");
    std::uint32_t w = 0, h = 0;
    int b = 0;
    if (std::string e = pageLayout(t.get(), page, w, h, b); !e.empty()) return e;
    if (page == 0) {
      width = w;
      height = h;
      bits = b;
      // At most 1 GiB, and no more than zlib could unpack from a file of
      // this size (about 1032 bytes a byte), so that a header cannot make us
      // allocate what its data could never fill.
      struct stat st;
      // If stat fails, the size counts as 0 and so does the limit.
      const std::size_t fileSize = stat(path.c_str(), &st) == 0 ? std::size_t(st.st_size) : 0;
      // A file of 100000 bytes may unpack to 110000000; from about 976 KB on, the 1 GiB cap
      // decides.
      const std::size_t limit = std::min(std::size_t{1} << 30, fileSize * 1100);
      if (std::size_t(pages) * h * w * (bits / 8) > limit) return "the TIFF is too large";
      a = npy::zeros('u', bits / 8, {std::size_t(pages), h, w});
    } else if (w != width || h != height || b != bits) {
      return "page " + std::to_string(page + 1) + " differs in size or depth from page 1";
    }
    const std::size_t rowBytes = std::size_t(width) * (bits / 8);
    // TIFFReadScanline writes a full scanline to dst, so a longer one would run over the next row
    // or past the end of the array.
    if (std::size_t(TIFFScanlineSize(t.get())) != rowBytes)
      return "page " + std::to_string(page + 1) + " has rows of an unexpected length";
    for (std::uint32_t row = 0; row < height; ++row) {
      // For 50 by 50 pages of 16 bits, row 3 of the third page starts at (2 * 50 + 3) * 100 =
      // 10300. libtiff delivers 16-bit samples in this machine's byte order, which is what Array
      // holds.
      unsigned char* dst = a.bytes.data() + (std::size_t(page) * height + row) * rowBytes;
      if (TIFFReadScanline(t.get(), dst, row, 0) < 0)
        return "page " + std::to_string(page + 1) + " row " + std::to_string(row) +
               " cannot be read: " + libtiffReason("cut short");
    }
  }
  out = std::move(a);
  return "";
}

// Preconditions: a.shape has three sizes (pages, height, width) and a.bytes holds that many
// elements. The samples are tagged as unsigned whatever a.kind says. pageNames may be shorter than
// the stack; the remaining pages then get no name.
std::string write(const std::string& path, const npy::Array& a,
                  const std::vector<std::string>& pageNames) {
  installHandlers();
  lastError().clear();
  whole_file::Output out;
  // Opened first, so a path that cannot be written is reported before any page is built.
  if (!out.open(path)) return std::strerror(errno);
  // libtiff reads back what it wrote to link the pages, so the file is
  // built in memory and written through the whole-file output at the end.
  MemoryFile memory;
  Handle t(TIFFClientOpen(path.c_str(), "w", &memory, MemoryFile::read, MemoryFile::write,
                          MemoryFile::seek, MemoryFile::close, MemoryFile::size, nullptr, nullptr));
  if (!t) return libtiffReason("cannot start the TIFF");
  const std::uint32_t pages = static_cast<std::uint32_t>(a.shape[0]);
  const std::uint32_t height = static_cast<std::uint32_t>(a.shape[1]);
  const std::uint32_t width = static_cast<std::uint32_t>(a.shape[2]);
  const std::size_t rowBytes = std::size_t(width) * a.itemSize;
  for (std::uint32_t page = 0; page < pages; ++page) {
    TIFF* d = t.get();
    TIFFSetField(d, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    // This tag takes two 16-bit values, the page's index from 0 and the total.
    TIFFSetField(d, TIFFTAG_PAGENUMBER, static_cast<std::uint16_t>(page),
                 static_cast<std::uint16_t>(pages));
    if (page < pageNames.size()) TIFFSetField(d, TIFFTAG_PAGENAME, pageNames[page].c_str());
    TIFFSetField(d, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(d, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(d, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(8 * a.itemSize));
    TIFFSetField(d, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(1));
    TIFFSetField(d, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
    TIFFSetField(d, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(d, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(d, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    // Puts the whole page in a single strip.
    TIFFSetField(d, TIFFTAG_ROWSPERSTRIP, height);
    TIFFSetField(d, TIFFTAG_XRESOLUTION, 1.0);
    TIFFSetField(d, TIFFTAG_YRESOLUTION, 1.0);
    TIFFSetField(d, TIFFTAG_RESOLUTIONUNIT, RESUNIT_NONE);
    TIFFSetField(d, TIFFTAG_SOFTWARE, "reconbench");
    for (std::uint32_t row = 0; row < height; ++row) {
      // Copies the row because TIFFWriteScanline takes a buffer it may modify, while `a` is const.
      std::vector<unsigned char> line(
          a.bytes.begin() + (std::size_t(page) * height + row) * rowBytes,
          a.bytes.begin() + (std::size_t(page) * height + row + 1) * rowBytes);
      if (TIFFWriteScanline(d, line.data(), row, 0) < 0)
        return libtiffReason("a row was not written");
    }
    // Ends this page and starts an empty one, which is why the loop sets every tag again for each
    // page.
    if (!TIFFWriteDirectory(d)) return libtiffReason("a page was not written");
  }
  // Closes now rather than at the end of the scope, since closing may still write to memory.
  // release() keeps the handle from closing it twice. TIFFClose returns nothing, so a failure
  // shows only in lastError.
  TIFFClose(t.release());
  if (!lastError().empty()) return lastError();
  std::fwrite(memory.bytes.data(), 1, memory.bytes.size(), out.file());
  // Reached only after libtiff has finished without an error; the earlier returns leave the output
  // uncommitted.
  if (!out.commit()) return std::strerror(errno);
  return "";
}

#endif

}  // namespace tiff_stack
