#pragma once
// The counts along y and along x of three-axis projections, taken from the
// bit columns of the view along z (column_cube.h) instead of drawing the two
// other views. Used by ColumnCube; the AVX2 form only.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sphere3d/column_cube.h"
#include "sphere3d/voxelbreed.h"

namespace side_counts {

// The largest side the byte counters hold: a count along y or x is at most
// the side, and each is kept in one byte.
inline constexpr int kMaxSide = 255;

// The counters of one view: n rows of n byte counters, row k starting at
// byte k * rowBytes(w), a row being read and written as w 64-byte words.
inline constexpr std::size_t rowBytes(int w) { return 64 * static_cast<std::size_t>(w); }

// Whether countAlongYAndX runs on this processor for side n: AVX2,
// n <= kMaxSide.
bool available(int n);

// Adds the voxels of the z view's columns inside `box` (outside it every
// column must be clear) to the counts along y (row x of alongY, counter z)
// and along x (row y of alongX, counter z). Each array holds n rows of
// rowBytes(w) bytes, all zero on entry. The words are only read. With refY
// (the reference along y as referenceBytes lays it out) the counts along y
// of the box's rows are not stored but compared with it: the sum of |ref -
// count| over those rows is returned, alongY stays zero. Otherwise 0.
std::int64_t countAlongYAndX(const std::uint64_t* words, int n, int w, const ColumnRect& box,
                             std::uint8_t* alongY, std::uint8_t* alongX, const std::uint8_t* refY);

// countAlongYAndX with refY, and the pass along z of the box's columns on
// the way: also adds |refZ[x * n + y] - voxels of column (x, y)| over the
// box's columns (x, y) to the sum, and clears those columns' words (so the
// whole cube is clear after it).
std::int64_t countScoreZAndClear(std::uint64_t* words, int n, int w, const ColumnRect& box,
                                 std::uint8_t* alongY, std::uint8_t* alongX,
                                 const std::uint8_t* refY, const Proj* refZ);

// The reference blocks along y and along x (n^2 values each, row k at k * n)
// as bytes in the counters' layout, the one along y first: n rows of
// rowBytes(w) bytes each, zero past n. False (out unchanged) when n >
// kMaxSide or a value lies outside 0 ... 255; then compareAndClear serves.
bool referenceBytes(const Proj* alongY, const Proj* alongX, int n, std::vector<std::uint8_t>& out);

// The sum of |ref - count| over rows rowBegin ... rowEnd - 1 of counters and
// byte reference in that layout (the bytes past n are 0 in both); clears the
// rows' counters.
std::int64_t compareBytesAndClear(std::uint8_t* counts, const std::uint8_t* ref, int w,
                                  int rowBegin, int rowEnd);

// The sum of |ref[k * n + z] - counter z of row k| over the rows k in
// [rowBegin, rowEnd) and z < n, formed in 64 bits (exact for every int
// ref); writes the counts into out[k * n + z] when out is not null, and
// clears the rows' counters.
std::int64_t compareAndClear(std::uint8_t* counts, int n, int w, const Proj* ref, int rowBegin,
                             int rowEnd, Proj* out);

}  // namespace side_counts
