#pragma once
// Arrays as multi-page grey TIFF files, the stacks ImageJ / Fiji and napari
// open, through libtiff when the build found it (Debian: libtiff-dev).
// Without it the programs still build; every TIFF read or write is then
// refused with kNoTiffSupport as the reason.
//
// An array of shape (pages, rows, columns), unsigned 8- or 16-bit, is one
// page per first index, each page rows x columns pixels, row 0 first, so
// tifffile.imread gives back the same array. Every page written carries:
// SubfileType page, PageNumber (k, pages), PageName (the name given for
// it), one grey sample per pixel (BlackIsZero), SampleFormat unsigned,
// uncompressed strips, XResolution = YResolution = 1 with ResolutionUnit
// none (a pixel is one voxel), Software "reconbench".
//
// The reader takes any number of pages of one size, one unsigned grey
// sample per pixel of 8 or 16 bits, in strips, compressed in any way
// libtiff decodes; it refuses tiles, colour, several samples per pixel,
// signed or real samples and pages of different sizes, with the reason.

#include <cstddef>
#include <string>
#include <vector>

#include "arrays/npy_file.h"

namespace tiff_stack {

inline constexpr char kNoTiffSupport[] =
    "this build reads and writes no TIFF (libtiff was not found when it was built)";

// Whether this build has libtiff.
bool supported();

// Whether `bytes` begin like a TIFF (II*\0 or MM\0*) or a BigTIFF (II+\0,
// MM\0+) file.
bool hasMagic(const unsigned char* bytes, std::size_t size);

// Reads every page; "" or the reason the file is refused.
std::string read(const std::string& path, npy::Array& out);

// Writes `a`, of shape (pages, rows, columns) and kind u1 or u2, page k
// named pageNames[k] (none when the list is shorter), whole (the target is
// replaced only once every page is written). "" or the reason.
std::string write(const std::string& path, const npy::Array& a,
                  const std::vector<std::string>& pageNames);

}  // namespace tiff_stack
