#pragma once
// What the files of the bit-column cube share (column_drawing.cpp,
// column_scoring.cpp, column_incremental.cpp, column_pruning.cpp) and
// member_planes.cpp uses too: the views, the integer root, the bit ranges,
// the height and stamp tables, the plan of a sphere's columns and its
// drawing, the column counts and their terms. Internal to sphere3d.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "sphere3d/column_cube.h"
#include "sphere3d/kernel_attributes.h"
#include "sphere3d/voxelbreed.h"
#include "support/check.h"

// How the column counts of one pass meet the reference and fill the output.
enum class PassBlocks {
  // z only, the reference's three blocks equal (FitnessReference): block 0
  // is compared and its sum counts three times; counts go to all three
  // output blocks.
  kEqual,
  // z only: the counts are compared with each of the three blocks and go
  // to all three output blocks.
  kThree,
  // One view of three-axis projections: the reference and the output point
  // at the view's own block; compared and written once.
  kOne,
};

namespace column_kernels {

using i64 = std::int64_t;
using u64 = std::uint64_t;

// The reference blocks a pass compares with, the output blocks it writes,
// and the weight of its sum.
SPHERE3D_INLINE int refBlocks(PassBlocks b) { return b == PassBlocks::kThree ? 3 : 1; }
SPHERE3D_INLINE int outBlocks(PassBlocks b) { return b == PassBlocks::kOne ? 1 : 3; }
SPHERE3D_INLINE i64 weightOf(PassBlocks b) { return b == PassBlocks::kEqual ? 3 : 1; }

// A sphere as a cube whose columns run along `axis` sees it. The drawing
// rule treats the three axes alike: per axis the box from c - r inclusive to
// c + r exclusive, clipped to the cube, and a squared distance that does not
// depend on the order of the axes. So voxel (x, y, z) of a sphere is set
// exactly when voxel (x, z, y) of the sphere with y and z swapped is, and
// exactly when voxel (y, z, x) of the sphere with its coordinates turned to
// (y, z, x) is. Drawing the turned spheres into an ordinary cube therefore
// gives the view along y (column (x, z), bit y) or along x (column (y, z),
// bit x) exactly, and its popcounts are the counts along that axis.
SPHERE3D_INLINE Rudavi viewed(const Rudavi& s, Axis axis) {
  switch (axis) {
    case Axis::y:
      return Rudavi{s.x, s.z, s.y, s.r};
    case Axis::x:
      return Rudavi{s.y, s.z, s.x, s.r};
    case Axis::z:
      break;
  }
  return s;
}

// floor(sqrt(v)) exactly, for any v < 2^63. The double estimate is within
// one of the answer; the two loops settle it with integer arithmetic, so no
// rounding of sqrt for large v can move a boundary voxel.
SPHERE3D_INLINE u64 exactIsqrt(u64 v) {
  u64 h = static_cast<u64>(std::sqrt(static_cast<double>(v)));
  while (h * h > v) --h;
  while ((h + 1) * (h + 1) <= v) ++h;
  return h;
}

// Bits lo ... hi of a word, 0 <= lo <= hi <= 63.
SPHERE3D_INLINE u64 rangeMask(int lo, int hi) {
  DCHECK(0 <= lo && lo <= hi && hi <= 63);
  return (~u64{0} << lo) & (~u64{0} >> (63 - hi));
}

// Sets bits lo ... hi (0 <= lo <= hi) of a column of several words.
SPHERE3D_INLINE void setBits(u64* column, i64 lo, i64 hi) {
  DCHECK(0 <= lo && lo <= hi);
  const i64 wl = lo >> 6, wh = hi >> 6;
  const int bl = static_cast<int>(lo & 63), bh = static_cast<int>(hi & 63);
  if (wl == wh) {
    column[wl] |= rangeMask(bl, bh);
    return;
  }
  column[wl] |= ~u64{0} << bl;
  for (i64 j = wl + 1; j < wh; ++j) column[j] = ~u64{0};
  column[wh] |= ~u64{0} >> (63 - bh);
}

// Per-radius column tables for radii up to kTableRadius. For radius r the
// table has r + 1 rows, one per a = |x - cx|, of 2r cells, one per dy = y -
// cy from -r to r - 1 (the box's upper end is exclusive): the cell holds
// floor(sqrt(r^2 - a^2 - dy^2)) + 1 when a^2 + dy^2 <= r^2 and 0 otherwise.
// So the half-height h of the sphere over a column is a table read, and the
// cell at dy = 0 gives the half-width of the row's chord. Radii up to
// kEagerRadius are built at first use, all at once (the small spheres of
// every run); larger ones each at the first use of that radius, so a run
// holds the tables of the radii it draws: at most (r + 1) 4r bytes each,
// 263 KB for r = 256. Read only once built, shared by all threads. Radii
// above kTableRadius (beyond half of the largest cube the tables serve) take
// an integer root per column.
constexpr int kEagerRadius = 64;
constexpr int kTableRadius = 256;  // half of side 512
constexpr int kMaskWords = 4;      // sizes up to 256

using HeightCell = std::uint16_t;

struct HeightTables {
  std::vector<HeightCell> cells;
  std::size_t start[kEagerRadius + 1] = {};
};

// Appends radius r's table to cells.
inline void appendHeightTable(std::vector<HeightCell>& cells, int r) {
  for (int a = 0; a <= r; ++a) {
    for (int dy = -r; dy < r; ++dy) {
      const int d2 = a * a + dy * dy;
      cells.push_back(
          d2 <= r * r ? static_cast<HeightCell>(exactIsqrt(static_cast<u64>(r * r - d2)) + 1) : 0);
    }
  }
}

inline HeightTables buildHeightTables() {
  HeightTables t;
  for (int r = 0; r <= kEagerRadius; ++r) {
    t.start[r] = t.cells.size();
    appendHeightTable(t.cells, r);
  }
  return t;
}

SPHERE3D_INLINE const HeightTables& heightTables() {
  static const HeightTables tables = buildHeightTables();
  return tables;
}

// The table of radius kEagerRadius < r <= kTableRadius, built on its first
// use (column_drawing.cpp); null when its memory cannot be had, and then the
// radius takes the roots.
const HeightCell* largeHeightTable(int r);

// Radius r's table (0 <= r <= kTableRadius), or null.
SPHERE3D_INLINE const HeightCell* heightTable(int r) {
  DCHECK(0 <= r && r <= kTableRadius);
  if (r <= kEagerRadius) {
    const HeightTables& t = heightTables();
    return t.cells.data() + t.start[r];
  }
  return largeHeightTable(r);
}

// Per-radius column stamps for radii up to 32, for one word per column: the
// words of a sphere of radius r centred at z = r, laid out as its height
// table (row a, cell dy), bits r - h ... min(r + h, 2r - 1) where the cell
// holds h + 1 and 0 where it holds 0. The sphere's box along z runs from
// cz - r to cz + r - 1, so shifting the stamp's word by cz - r (right for a
// negative shift, the bits below 0 falling off) and keeping the bits up to
// zhi gives exactly the mask max(cz - h, zlo) ... min(cz + h, zhi). All
// radii take 2 * sum (r + 1) r words, about 190 KB.
constexpr int kStampRadius = 32;

struct StampTables {
  std::vector<u64> words;
  std::size_t start[kStampRadius + 1] = {};
};

inline StampTables buildStampTables() {
  StampTables t;
  const HeightTables& heights = heightTables();
  for (int r = 0; r <= kStampRadius; ++r) {
    t.start[r] = t.words.size();
    const HeightCell* cells = heights.cells.data() + heights.start[r];
    for (int k = 0; k < (r + 1) * 2 * r; ++k) {
      const int h = cells[k] - 1;
      t.words.push_back(h < 0 ? 0 : rangeMask(r - h, std::min(r + h, 2 * r - 1)));
    }
  }
  return t;
}

SPHERE3D_INLINE const StampTables& stampTables() {
  static const StampTables tables = buildStampTables();
  return tables;
}

// A sphere prepared for drawing into an n-cube. Inside the box every offset
// is at most |r| <= 2^31, so squares fit 64 bits (the sum of two below 2^63).
struct SpherePlan {
  // Cell 0's words (no voxel) hold for any plan, also one never planned.
  SpherePlan() {
    for (int j = 0; j < kMaskWords; ++j) masks[j] = 0;
    maskBits[0] = 0;
  }
  bool empty = true;
  i64 cx = 0, cy = 0, cz = 0, r = 0;
  u64 r2 = 0;
  ColumnRect box;                     // the box's columns, clipped to the cube
  i64 zlo = 0, zhi = 0;               // the box along z, clipped, both inclusive
  const HeightCell* table = nullptr;  // the radius's table, or null (heightTable)
  const u64* stamp = nullptr;         // the radius's stamp for the AVX2 form, or null
  // With a table and at most kMaskWords words per column: the column's
  // words for each cell value, words masks[(h + 1) * w ...] holding the bits
  // max(cz - h, zlo) ... min(cz + h, zhi), and the words for cell 0 empty.
  // Only the entries of cells 0 ... r + 1 are written, and only they are
  // read.
  bool useMasks = false;
  u64 masks[(kTableRadius + 2) * kMaskWords];
  std::uint16_t maskBits[kTableRadius + 2];  // the bits set in each cell's words
  bool avx2 = false;  // drawn with the AVX2 form (one word per column, a table)
};

// The ends are compared in 64 bits before they become ints: for a negative
// radius c - r can exceed INT_MAX.
inline ColumnRect clippedBox(i64 cx, i64 cy, i64 r, int n) {
  const i64 x0 = std::max<i64>(cx - r, 0), x1 = std::min<i64>(cx + r, n);
  const i64 y0 = std::max<i64>(cy - r, 0), y1 = std::min<i64>(cy + r, n);
  if (x0 >= x1 || y0 >= y1) return ColumnRect{};
  return ColumnRect{static_cast<int>(x0), static_cast<int>(x1), static_cast<int>(y0),
                    static_cast<int>(y1)};
}

inline ColumnRect intersect(const ColumnRect& a, const ColumnRect& b) {
  ColumnRect c{std::max(a.x0, b.x0), std::min(a.x1, b.x1), std::max(a.y0, b.y0),
               std::min(a.y1, b.y1)};
  if (c.empty()) c = ColumnRect{};
  return c;
}

// `avx2`: the cube runs the AVX2 forms (ColumnCube::vectorKernels). They
// draw one-word columns with tables from the cells directly, so such a plan
// needs no masks.
SPHERE3D_INLINE void planSphere(SpherePlan& p, const Rudavi& s, int n, int w, bool avx2) {
  p.cx = s.x;
  p.cy = s.y;
  p.cz = s.z;
  p.r = s.r;
  p.box = clippedBox(p.cx, p.cy, p.r, n);
  p.zlo = std::max<i64>(p.cz - p.r, 0);
  p.zhi = std::min<i64>(p.cz + p.r, n) - 1;
  p.empty = p.box.empty() || p.zlo > p.zhi;
  if (p.empty) return;
  p.r2 = static_cast<u64>(p.r * p.r);
  p.table = nullptr;
  p.stamp = nullptr;
  p.useMasks = false;
  p.avx2 = false;
  if (p.r <= kTableRadius) p.table = heightTable(static_cast<int>(p.r));
  if (p.table) {
    p.avx2 = avx2 && w == 1;
    if (p.avx2 && p.r <= kStampRadius) {
      const StampTables& stamps = stampTables();
      p.stamp = stamps.words.data() + stamps.start[p.r];
    }
    if (w <= kMaskWords && !p.avx2) {
      p.useMasks = true;
      for (int j = 0; j < w; ++j) p.masks[j] = 0;
      p.maskBits[0] = 0;
      for (i64 h = 0; h <= p.r; ++h) {
        u64* m = p.masks + (h + 1) * w;
        for (int j = 0; j < w; ++j) m[j] = 0;
        const i64 lo = std::max(p.cz - h, p.zlo), hi = std::min(p.cz + h, p.zhi);
        if (lo <= hi) setBits(m, lo, hi);
        p.maskBits[h + 1] = static_cast<std::uint16_t>(lo <= hi ? hi - lo + 1 : 0);
      }
    }
  }
}

// Draws the plan's columns inside `clip` (a part of its box) into a buffer
// of rows of `rw` columns of w words whose first column is (ox, oy).
//
// Row x of the box meets the ball in the chord |dy| <= floor(sqrt(r^2 - a^2))
// with a = |x - cx|; over each column of the chord the ball spans
// |z - cz| <= h, h = floor(sqrt(r^2 - a^2 - dy^2)), so the column gets the
// bits max(cz - h, zlo) ... min(cz + h, zhi): the lattice points of the ball
// inside the box.
//
// W > 0 fixes the words per column at compile time (w == W), so that the
// masks' words are or-ed as one vector; W == 0 takes w as it comes.
template <int W>
SPHERE3D_INLINE void drawPlanW(const SpherePlan& p, const ColumnRect& clip, u64* out, int ox,
                               int oy, int rw, int runtimeW) {
  const int w = W > 0 ? W : runtimeW;
  for (int x = clip.x0; x < clip.x1; ++x) {
    const i64 a = x >= p.cx ? x - p.cx : p.cx - x;
    const HeightCell* row = p.table ? p.table + a * 2 * p.r : nullptr;
    const u64 a2 = static_cast<u64>(a * a);
    const i64 half = row ? row[p.r] - 1 : static_cast<i64>(exactIsqrt(p.r2 - a2));
    const int ylo = static_cast<int>(std::max<i64>(clip.y0, p.cy - half));
    const int yhi = static_cast<int>(std::min<i64>(clip.y1, p.cy + half + 1));
    if (ylo >= yhi) continue;
    const std::size_t base = static_cast<std::size_t>(x - ox) * static_cast<std::size_t>(rw);
    if (p.useMasks) {
      u64* line = out + (base + static_cast<std::size_t>(ylo - oy)) * w;
      const HeightCell* cells = row + (ylo - p.cy + p.r);
      const int count = yhi - ylo;
      if (w == 1) {
        for (int k = 0; k < count; ++k) line[k] |= p.masks[cells[k]];
      } else {
        for (int k = 0; k < count; ++k, line += w) {
          const u64* m = p.masks + cells[k] * w;
          for (int j = 0; j < w; ++j) line[j] |= m[j];
        }
      }
      continue;
    }
    for (int y = ylo; y < yhi; ++y) {
      const i64 dy = y - p.cy;
      const i64 h = row ? row[dy + p.r] - 1
                        : static_cast<i64>(exactIsqrt(p.r2 - a2 - static_cast<u64>(dy * dy)));
      const i64 lo = std::max(p.cz - h, p.zlo), hi = std::min(p.cz + h, p.zhi);
      if (lo <= hi) setBits(out + (base + static_cast<std::size_t>(y - oy)) * w, lo, hi);
    }
  }
}

SPHERE3D_INLINE void drawPlan(const SpherePlan& p, const ColumnRect& clip, u64* out, int ox, int oy,
                              int rw, int w) {
  switch (w) {
    case 1:
      return drawPlanW<1>(p, clip, out, ox, oy, rw, w);
    case 2:
      return drawPlanW<2>(p, clip, out, ox, oy, rw, w);
    case 3:
      return drawPlanW<3>(p, clip, out, ox, oy, rw, w);
    case 4:
      return drawPlanW<4>(p, clip, out, ox, oy, rw, w);
    default:
      return drawPlanW<0>(p, clip, out, ox, oy, rw, w);
  }
}

// Whether the processor runs the AVX2 forms.
bool processorHasAvx2();

#if SPHERE3D_HAVE_AVX2
// Draws a plan's columns inside clip with AVX2 (column_drawing.cpp); with
// kLayered, over two planes as drawSphereLayered does.
template <bool kLayered = false>
SPHERE3D_AVX2 void drawPlanAvx2(const SpherePlan& p, const ColumnRect& clip, u64* out, int ox,
                                int oy, int rw, u64* shared = nullptr);
#endif

// Draws a plan's columns inside clip, with the AVX2 form where it applies.
SPHERE3D_INLINE void drawPlanAny(const SpherePlan& p, const ColumnRect& clip, u64* out, int ox,
                                 int oy, int rw, int w) {
#if SPHERE3D_HAVE_AVX2
  if (p.avx2) {
    drawPlanAvx2(p, clip, out, ox, oy, rw);
    return;
  }
#endif
  drawPlan(p, clip, out, ox, oy, rw, w);
}

// Draws `count` spheres, each as seen along `axis`, into words of an n-cube
// with w words per column (column_drawing.cpp). Returns the bounding
// rectangle of the columns drawn (in the view). Declared without its clones
// (column_drawing.cpp has them): a clone calls it through its resolver.
ColumnRect drawConf(u64* words, int n, int w, bool avx2, const Rudavi* spheres, std::size_t count,
                    Axis axis);

template <int W>
SPHERE3D_INLINE int columnCount(const u64* column, int w) {
  int c = 0;
  if constexpr (W > 0) {
    for (int j = 0; j < W; ++j) c += __builtin_popcountll(column[j]);
  } else {
    for (int j = 0; j < w; ++j) c += __builtin_popcountll(column[j]);
  }
  return c;
}

SPHERE3D_INLINE i64 absDiff(Proj ref, int count) {
  const i64 d = static_cast<i64>(ref) - count;
  return d < 0 ? -d : d;
}

// The terms of one column in the blocks it meets.
SPHERE3D_INLINE i64 columnTerms(const Proj* ref, std::size_t block, std::size_t i, int count,
                                PassBlocks blocks) {
  if (blocks != PassBlocks::kThree) return weightOf(blocks) * absDiff(ref[i], count);
  return absDiff(ref[i], count) + absDiff(ref[block + i], count) +
         absDiff(ref[2 * block + i], count);
}

// The terms of `len` consecutive columns from their counts, in a loop the
// compiler can vectorise (no popcount in it).
SPHERE3D_INLINE i64 chunkTerms(const Proj* r0, const Proj* r1, const Proj* r2, const int* counts,
                               std::size_t len, PassBlocks blocks) {
  i64 sum = 0;
  if (blocks != PassBlocks::kThree) {
    for (std::size_t k = 0; k < len; ++k) {
      const i64 d0 = r0[k] - i64{counts[k]};
      sum += d0 < 0 ? -d0 : d0;
    }
    return weightOf(blocks) * sum;
  }
  for (std::size_t k = 0; k < len; ++k) {
    const i64 c = counts[k];
    const i64 d0 = r0[k] - c, d1 = r1[k] - c, d2 = r2[k] - c;
    sum += (d0 < 0 ? -d0 : d0) + (d1 < 0 ? -d1 : d1) + (d2 < 0 ? -d2 : d2);
  }
  return sum;
}

// How the view along z of a prepared reference is compared: three-axis
// with block 0 alone, z only with three equal blocks as block 0 three
// times, otherwise with each block.
SPHERE3D_INLINE PassBlocks zViewBlocks(const FitnessReference& ref) {
  if (ref.mode() == ProjectionMode::kThreeAxis) return PassBlocks::kOne;
  return ref.equalBlocks() ? PassBlocks::kEqual : PassBlocks::kThree;
}

constexpr Axis kViews[3] = {Axis::z, Axis::y, Axis::x};  // block b is the view along kViews[b]

}  // namespace column_kernels
