// The bit-column voxel cube: drawing, the fused projection and fitness pass,
// and the incremental fitness of a one-sphere change.

#include "sphere3d/column_cube.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include "sphere3d/drawn_spheres.h"
#include "sphere3d/side_counts.h"
#include "support/evaluation_count.h"

#include "sphere3d/kernel_attributes.h"

namespace {

using i64 = std::int64_t;
using u64 = std::uint64_t;

}  // namespace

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

namespace {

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
SPHERE3D_INLINE u64 rangeMask(int lo, int hi) { return (~u64{0} << lo) & (~u64{0} >> (63 - hi)); }

// Sets bits lo ... hi (0 <= lo <= hi) of a column of several words.
SPHERE3D_INLINE void setBits(u64* column, i64 lo, i64 hi) {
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

// Per-radius column tables for radii up to 64. For radius r the table has
// r + 1 rows, one per a = |x - cx|, of 2r cells, one per dy = y - cy from -r
// to r - 1 (the box's upper end is exclusive): the cell holds
// floor(sqrt(r^2 - a^2 - dy^2)) + 1 when a^2 + dy^2 <= r^2 and 0 otherwise.
// So the half-height h of the sphere over a column is a table read, and the
// cell at dy = 0 gives the half-width of the row's chord. Built once, read
// only, shared by all threads.
constexpr int kTableRadius = 64;
constexpr int kMaskWords = 4;  // sizes up to 256

struct HeightTables {
  std::vector<std::uint8_t> cells;
  std::size_t start[kTableRadius + 1] = {};
};

HeightTables buildHeightTables() {
  HeightTables t;
  for (int r = 0; r <= kTableRadius; ++r) {
    t.start[r] = t.cells.size();
    for (int a = 0; a <= r; ++a) {
      for (int dy = -r; dy < r; ++dy) {
        const int d2 = a * a + dy * dy;
        t.cells.push_back(
            d2 <= r * r ? static_cast<std::uint8_t>(exactIsqrt(static_cast<u64>(r * r - d2)) + 1)
                        : 0);
      }
    }
  }
  return t;
}

SPHERE3D_INLINE const HeightTables& heightTables() {
  static const HeightTables tables = buildHeightTables();
  return tables;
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

StampTables buildStampTables() {
  StampTables t;
  const HeightTables& heights = heightTables();
  for (int r = 0; r <= kStampRadius; ++r) {
    t.start[r] = t.words.size();
    const std::uint8_t* cells = heights.cells.data() + heights.start[r];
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
  bool empty = true;
  i64 cx = 0, cy = 0, cz = 0, r = 0;
  u64 r2 = 0;
  ColumnRect box;                       // the box's columns, clipped to the cube
  i64 zlo = 0, zhi = 0;                 // the box along z, clipped, both inclusive
  const std::uint8_t* table = nullptr;  // the radius's table, or null for r > 64
  const u64* stamp = nullptr;           // the radius's stamp for the AVX2 form, or null
  // With a table and at most kMaskWords words per column: the column's
  // words for each cell value, words masks[(h + 1) * w ...] holding the bits
  // max(cz - h, zlo) ... min(cz + h, zhi), and the words for cell 0 empty.
  bool useMasks = false;
  u64 masks[(kTableRadius + 2) * kMaskWords] = {};
  std::uint8_t maskBits[kTableRadius + 2] = {};  // the bits set in each cell's words
  bool avx2 = false;  // drawn with the AVX2 form (one word per column, a table)
};

// The ends are compared in 64 bits before they become ints: for a negative
// radius c - r can exceed INT_MAX.
ColumnRect clippedBox(i64 cx, i64 cy, i64 r, int n) {
  const i64 x0 = std::max<i64>(cx - r, 0), x1 = std::min<i64>(cx + r, n);
  const i64 y0 = std::max<i64>(cy - r, 0), y1 = std::min<i64>(cy + r, n);
  if (x0 >= x1 || y0 >= y1) return ColumnRect{};
  return ColumnRect{static_cast<int>(x0), static_cast<int>(x1), static_cast<int>(y0),
                    static_cast<int>(y1)};
}

ColumnRect intersect(const ColumnRect& a, const ColumnRect& b) {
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
  if (p.r <= kTableRadius) {
    const HeightTables& t = heightTables();
    p.table = t.cells.data() + t.start[p.r];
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
        p.maskBits[h + 1] = static_cast<std::uint8_t>(lo <= hi ? hi - lo + 1 : 0);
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
    const std::uint8_t* row = p.table ? p.table + a * 2 * p.r : nullptr;
    const u64 a2 = static_cast<u64>(a * a);
    const i64 half = row ? row[p.r] - 1 : static_cast<i64>(exactIsqrt(p.r2 - a2));
    const int ylo = static_cast<int>(std::max<i64>(clip.y0, p.cy - half));
    const int yhi = static_cast<int>(std::min<i64>(clip.y1, p.cy + half + 1));
    if (ylo >= yhi) continue;
    const std::size_t base = static_cast<std::size_t>(x - ox) * static_cast<std::size_t>(rw);
    if (p.useMasks) {
      u64* line = out + (base + static_cast<std::size_t>(ylo - oy)) * w;
      const std::uint8_t* cells = row + (ylo - p.cy + p.r);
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

bool processorHasAvx2() {
#if SPHERE3D_HAVE_AVX2
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
#else
  return false;
#endif
}

#if SPHERE3D_HAVE_AVX2
// What the masks of one row of a plan's columns come from: the row's cells
// (each h + 1, or 0) and, for radii with a stamp, the stamp's words for them
// with the shifts that place them (drawPlanAvx2).
struct RowMasks {
  const std::uint8_t* cells;
  const u64* stamp;
  i64 cz, zlo, zhi;
  int upBits, downBits;
  u64 topWord;
};

// Ors the masks of `count` columns into kRows lines (one row, or the two
// rows that share it). kLayered: each line's `shared` words, toShared words
// on, first get the mask's bits already set in the line.
template <int kRows, bool kStamp, bool kLayered>
SPHERE3D_AVX2 SPHERE3D_INLINE void drawRowAvx2(const RowMasks& m, u64* const* lines, int count,
                                               std::ptrdiff_t toShared) {
  const __m256i ones = _mm256_set1_epi64x(-1);
  const __m256i c63 = _mm256_set1_epi64x(63);
  const __m256i one = _mm256_set1_epi64x(1);
  const __m256i cz = _mm256_set1_epi64x(m.cz);
  const __m256i zlo = _mm256_set1_epi64x(m.zlo);
  const __m256i zhi = _mm256_set1_epi64x(m.zhi);
  const __m128i up = _mm_cvtsi32_si128(m.upBits);
  const __m128i down = _mm_cvtsi32_si128(m.downBits);
  const __m256i top = _mm256_set1_epi64x(static_cast<long long>(m.topWord));
  int k = 0;
  for (; k + 4 <= count; k += 4) {
    __m256i mask;
    if constexpr (kStamp) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m.stamp + k));
      mask = _mm256_and_si256(_mm256_srl_epi64(_mm256_sll_epi64(v, up), down), top);
    } else {
      int packed;
      std::memcpy(&packed, m.cells + k, sizeof packed);
      const __m256i h = _mm256_sub_epi64(_mm256_cvtepu8_epi64(_mm_cvtsi32_si128(packed)), one);
      const __m256i below = _mm256_sub_epi64(cz, h);
      const __m256i above = _mm256_add_epi64(cz, h);
      const __m256i lo = _mm256_blendv_epi8(zlo, below, _mm256_cmpgt_epi64(below, zlo));
      const __m256i hi = _mm256_blendv_epi8(zhi, above, _mm256_cmpgt_epi64(zhi, above));
      mask = _mm256_and_si256(_mm256_sllv_epi64(ones, lo),
                              _mm256_srlv_epi64(ones, _mm256_sub_epi64(c63, hi)));
    }
    for (int e = 0; e < kRows; ++e) {
      __m256i* target = reinterpret_cast<__m256i*>(lines[e] + k);
      const __m256i before = _mm256_loadu_si256(target);
      if constexpr (kLayered) {
        __m256i* both = reinterpret_cast<__m256i*>(lines[e] + k + toShared);
        _mm256_storeu_si256(both, _mm256_or_si256(_mm256_loadu_si256(both),
                                                  _mm256_and_si256(before, mask)));
      }
      _mm256_storeu_si256(target, _mm256_or_si256(before, mask));
    }
  }
  if constexpr (kStamp) {
    if (k + 2 <= count) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m.stamp + k));
      const __m128i mask =
          _mm_and_si128(_mm_srl_epi64(_mm_sll_epi64(v, up), down), _mm256_castsi256_si128(top));
      for (int e = 0; e < kRows; ++e) {
        __m128i* target = reinterpret_cast<__m128i*>(lines[e] + k);
        const __m128i before = _mm_loadu_si128(target);
        if constexpr (kLayered) {
          __m128i* both = reinterpret_cast<__m128i*>(lines[e] + k + toShared);
          _mm_storeu_si128(both,
                           _mm_or_si128(_mm_loadu_si128(both), _mm_and_si128(before, mask)));
        }
        _mm_storeu_si128(target, _mm_or_si128(before, mask));
      }
      k += 2;
    }
  }
  for (; k < count; ++k) {
    u64 mask;
    if constexpr (kStamp) {
      mask = ((m.stamp[k] << m.upBits) >> m.downBits) & m.topWord;
    } else {
      const i64 h = m.cells[k] - 1;
      const i64 lo = std::max(m.cz - h, m.zlo), hi = std::min(m.cz + h, m.zhi);
      if (lo > hi) continue;
      mask = rangeMask(static_cast<int>(lo), static_cast<int>(hi));
    }
    for (int e = 0; e < kRows; ++e) {
      if constexpr (kLayered) lines[e][k + toShared] |= lines[e][k] & mask;
      lines[e][k] |= mask;
    }
  }
}

// drawPlan for one word per column and a tabled radius, four columns at a
// time. The mask bits max(cz - h, zlo) ... min(cz + h, zhi) come from two
// variable shifts of all ones; AVX2 shifts by 64 or more give 0, so an empty
// range (lo > hi, hi < 0 or lo > 63) gives the empty mask without a branch,
// and so does a cell of 0 (h = -1).
//
// kLayered draws into two planes of the whole cube instead (ox = oy = 0, rw
// = n): `shared` gets the mask's bits already set in `out`, then `out` gets
// the mask (member_planes.h).
template <bool kLayered = false>
SPHERE3D_AVX2 void drawPlanAvx2(const SpherePlan& p, const ColumnRect& clip, u64* out, int ox,
                                int oy, int rw, u64* shared = nullptr) {
  // With a stamp: its words move up by cz - r (down for a negative value)
  // and keep the bits up to zhi. The box is not empty, so -63 <= cz - r <=
  // 63 and 0 <= zhi <= 63: every shift is below 64.
  const int upBits = static_cast<int>(std::max<i64>(p.cz - p.r, 0));
  const int downBits = static_cast<int>(std::max<i64>(p.r - p.cz, 0));
  const u64 topWord = ~u64{0} >> (63 - p.zhi);
  // Rows cx - a and cx + a share their chord and their masks: each mask is
  // formed once and goes to both rows that lie inside clip.
  const i64 aMax = std::max<i64>(p.cx - clip.x0, clip.x1 - 1 - p.cx);
  const i64 aMin = p.cx < clip.x0 ? clip.x0 - p.cx : (p.cx >= clip.x1 ? p.cx - clip.x1 + 1 : 0);
  for (i64 a = aMin; a <= aMax; ++a) {
    const i64 xs[2] = {p.cx - a, p.cx + a};
    u64* lines[2];
    int rows = 0;
    for (int e = 0; e < (a == 0 ? 1 : 2); ++e) {
      if (xs[e] < clip.x0 || xs[e] >= clip.x1) continue;
      lines[rows++] = out + static_cast<std::size_t>(xs[e] - ox) * static_cast<std::size_t>(rw);
    }
    if (rows == 0) continue;
    const std::uint8_t* row = p.table + a * 2 * p.r;
    const i64 half = row[p.r] - 1;
    const int ylo = static_cast<int>(std::max<i64>(clip.y0, p.cy - half));
    const int yhi = static_cast<int>(std::min<i64>(clip.y1, p.cy + half + 1));
    if (ylo >= yhi) continue;
    for (int e = 0; e < rows; ++e) lines[e] += static_cast<std::size_t>(ylo - oy);
    const std::uint8_t* cells = row + (ylo - p.cy + p.r);
    RowMasks m{cells, p.stamp ? p.stamp + (cells - p.table) : nullptr, p.cz, p.zlo, p.zhi,
               upBits, downBits, topWord};
    const int count = yhi - ylo;
    const std::ptrdiff_t toShared = kLayered ? shared - out : 0;
    if (m.stamp) {
      if (rows == 2) drawRowAvx2<2, true, kLayered>(m, lines, count, toShared);
      else drawRowAvx2<1, true, kLayered>(m, lines, count, toShared);
    } else {
      if (rows == 2) drawRowAvx2<2, false, kLayered>(m, lines, count, toShared);
      else drawRowAvx2<1, false, kLayered>(m, lines, count, toShared);
    }
  }
}

// The counting pass for one word per column, four columns at a time: the
// popcount of each word from two nibble lookups and a byte sum, the three
// blocks' absolute differences in 64-bit lanes.
//
// Over columns [first, end) of blocks of `block` columns; `words`, `ref`
// and `proj` point at column 0.
SPHERE3D_AVX2 i64 scorePassW1Avx2(u64* words, std::size_t block, const Proj* ref, Proj* proj,
                                  PassBlocks blocks, std::size_t first = 0,
                                  std::size_t end = SIZE_MAX) {
  if (end > block) end = block;
  const int refs = refBlocks(blocks), outs = outBlocks(blocks);
  const __m256i nibbles = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1,
                                           2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
  const __m256i low = _mm256_set1_epi8(0x0f);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i even = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
  __m256i acc = zero;
  std::size_t i = first;
  for (; i + 4 <= end; i += 4) {
    __m256i* at = reinterpret_cast<__m256i*>(words + i);
    const __m256i v = _mm256_loadu_si256(at);
    _mm256_storeu_si256(at, zero);
    const __m256i lo = _mm256_shuffle_epi8(nibbles, _mm256_and_si256(v, low));
    const __m256i hi = _mm256_shuffle_epi8(nibbles, _mm256_and_si256(_mm256_srli_epi16(v, 4), low));
    const __m256i c = _mm256_sad_epu8(_mm256_add_epi8(lo, hi), zero);
    if (proj) {
      const __m128i c32 = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(c, even));
      for (int b = 0; b < outs; ++b)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(proj + b * block + i), c32);
    }
    for (int b = 0; b < refs; ++b) {
      const __m256i r = _mm256_cvtepi32_epi64(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(ref + b * block + i)));
      const __m256i d = _mm256_sub_epi64(r, c);
      const __m256i negative = _mm256_cmpgt_epi64(zero, d);
      acc = _mm256_add_epi64(acc, _mm256_sub_epi64(_mm256_xor_si256(d, negative), negative));
    }
  }
  alignas(32) i64 lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), acc);
  i64 sum = lanes[0] + lanes[1] + lanes[2] + lanes[3];
  for (; i < end; ++i) {
    const int c = __builtin_popcountll(words[i]);
    words[i] = 0;
    if (proj)
      for (int b = 0; b < outs; ++b) proj[b * block + i] = c;
    for (int b = 0; b < refs; ++b) {
      const i64 d = static_cast<i64>(ref[b * block + i]) - c;
      sum += d < 0 ? -d : d;
    }
  }
  return weightOf(blocks) * sum;
}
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

// Returns the bounding rectangle of the columns drawn (in the view).
SPHERE3D_CLONES
ColumnRect drawConf(u64* words, int n, int w, bool avx2, const Rudavi* spheres, std::size_t count,
                    Axis axis) {
  thread_local DrawnSpheres drawn;
  drawn.start();
  SpherePlan plan;
  ColumnRect columns;
  for (std::size_t k = 0; k < count; ++k) {
    if (drawn.seen(spheres[k])) continue;
    planSphere(plan, viewed(spheres[k], axis), n, w, avx2);
    if (plan.empty) continue;
    drawPlanAny(plan, plan.box, words, 0, 0, n, w);
    columns = boundingRect(columns, plan.box);
  }
  return columns;
}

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

// One pass over all columns: count, clear, compare with the blocks, a chunk
// of columns at a time (over columns [first, end) only, when given). The
// sum is at most 3 n^2 (2^31 + n), far below 2^63 for every cube that
// allocate accepts, so it is formed without checks.
template <int W, bool kWrite>
SPHERE3D_INLINE i64 scorePassT(u64* words, int n, int w, const Proj* ref, Proj* proj,
                               PassBlocks blocks, std::size_t first, std::size_t end) {
  constexpr std::size_t kChunk = 256;
  const std::size_t block = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  if (end > block) end = block;
  const int ww = W > 0 ? W : w;
  int counts[kChunk];
  i64 sum = 0;
  for (std::size_t start = first; start < end; start += kChunk) {
    const std::size_t len = std::min(kChunk, end - start);
    u64* column = words + start * static_cast<std::size_t>(ww);
    for (std::size_t k = 0; k < len; ++k, column += ww) {
      counts[k] = columnCount<W>(column, ww);
      for (int j = 0; j < ww; ++j) column[j] = 0;
    }
    if constexpr (kWrite) {
      for (int b = 0; b < outBlocks(blocks); ++b)
        for (std::size_t k = 0; k < len; ++k) proj[b * block + start + k] = counts[k];
    }
    sum +=
        chunkTerms(ref + start, ref + block + start, ref + 2 * block + start, counts, len, blocks);
  }
  return sum;
}

template <bool kWrite>
SPHERE3D_INLINE i64 scorePassW(u64* words, int n, int w, const Proj* ref, Proj* proj,
                               PassBlocks blocks, std::size_t first, std::size_t end) {
  switch (w) {
    case 1:
      return scorePassT<1, kWrite>(words, n, w, ref, proj, blocks, first, end);
    case 2:
      return scorePassT<2, kWrite>(words, n, w, ref, proj, blocks, first, end);
    case 3:
      return scorePassT<3, kWrite>(words, n, w, ref, proj, blocks, first, end);
    case 4:
      return scorePassT<4, kWrite>(words, n, w, ref, proj, blocks, first, end);
    default:
      return scorePassT<0, kWrite>(words, n, w, ref, proj, blocks, first, end);
  }
}

SPHERE3D_CLONES
i64 scorePass(u64* words, int n, int w, const Proj* ref, Proj* proj, PassBlocks blocks,
              std::size_t first = 0, std::size_t end = SIZE_MAX) {
  return proj ? scorePassW<true>(words, n, w, ref, proj, blocks, first, end)
              : scorePassW<false>(words, n, w, ref, proj, blocks, first, end);
}

// The counts into `blocks` consecutive blocks (1 or 3).
SPHERE3D_CLONES
void projectPass(const u64* words, int n, int w, Proj* proj, int blocks) {
  const std::size_t block = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  for (std::size_t i = 0; i < block; ++i) {
    const Proj c = columnCount<0>(words + i * static_cast<std::size_t>(w), w);
    for (int b = 0; b < blocks; ++b) proj[b * block + i] = c;
  }
}

// The part of `clip` (one row x inside the plan's box) where the row meets
// the ball: |y - cy| <= floor(sqrt(r^2 - (x - cx)^2)).
SPHERE3D_INLINE ColumnRect chordOf(const SpherePlan& p, int x, const ColumnRect& clip) {
  if (clip.empty()) return clip;
  const i64 a = x >= p.cx ? x - p.cx : p.cx - x;
  const i64 half = p.table ? p.table[a * 2 * p.r + p.r] - 1
                           : static_cast<i64>(exactIsqrt(p.r2 - static_cast<u64>(a * a)));
  ColumnRect c = clip;
  c.y0 = static_cast<int>(std::max<i64>(clip.y0, p.cy - half));
  c.y1 = static_cast<int>(std::min<i64>(clip.y1, p.cy + half + 1));
  if (c.empty()) c = ColumnRect{};
  return c;
}

// The change of the sum over the columns [from, to) of one row of the
// changed rectangle (`first` is the index of the row's first column): the
// parent's words are common | old, the child's common | new. Clears the
// old and the new words it reads. W as for drawPlanW.
template <int W>
SPHERE3D_INLINE i64 rowDelta(const u64* common, u64* oldRow, u64* newRow, int runtimeW, int from,
                             int to, const Proj* ref, std::size_t block, std::size_t first,
                             PassBlocks blocks) {
  const int w = W > 0 ? W : runtimeW;
  i64 delta = 0;
  for (int y = from; y < to; ++y) {
    const std::size_t k = static_cast<std::size_t>(y) * w;
    const u64* c = common + k;
    u64* o = oldRow + k;
    u64* m = newRow + k;
    int before = 0, after = 0;
    for (int j = 0; j < w; ++j) {
      before += __builtin_popcountll(c[j] | o[j]);
      after += __builtin_popcountll(c[j] | m[j]);
      o[j] = 0;
      m[j] = 0;
    }
    if (before != after) {
      const std::size_t i = first + static_cast<std::size_t>(y);
      delta +=
          columnTerms(ref, block, i, after, blocks) - columnTerms(ref, block, i, before, blocks);
    }
  }
  return delta;
}

// One row of a tabled sphere with masks (SpherePlan::useMasks): the columns
// [lo, hi) of its chord and their cells, cells[y - lo] for column y. Empty
// (lo == hi) when the row misses the sphere.
struct ChordRow {
  int lo = 0, hi = 0;
  const std::uint8_t* cells = nullptr;
};

SPHERE3D_INLINE ChordRow chordRow(const SpherePlan& p, int x) {
  ChordRow c;
  if (p.empty || x < p.box.x0 || x >= p.box.x1) return c;
  const i64 a = x >= p.cx ? x - p.cx : p.cx - x;
  const std::uint8_t* row = p.table + a * 2 * p.r;
  const i64 half = row[p.r] - 1;
  c.lo = static_cast<int>(std::max<i64>(p.box.y0, p.cy - half));
  c.hi = static_cast<int>(std::min<i64>(p.box.y1, p.cy + half + 1));
  if (c.lo >= c.hi) return ChordRow{};
  c.cells = row + (c.lo - p.cy + p.r);
  return c;
}

// The columns [a, b) of a row, each on the old chord exactly when kOld and
// on the new one exactly when kNew.
template <int W, bool kOld, bool kNew>
SPHERE3D_INLINE i64 segmentDelta(const u64* common, int y0, const SpherePlan& oldPlan,
                                 const ChordRow& o, const SpherePlan& newPlan, const ChordRow& m,
                                 int runtimeW, int a, int b, const Proj* ref, std::size_t block,
                                 std::size_t first, PassBlocks blocks) {
  const int w = W > 0 ? W : runtimeW;
  i64 delta = 0;
  for (int y = a; y < b; ++y) {
    const u64* c = common + static_cast<std::size_t>(y - y0) * w;
    const int oc = kOld ? o.cells[y - o.lo] : 0, nc = kNew ? m.cells[y - m.lo] : 0;
    u64 any = 0;
    for (int j = 0; j < w; ++j) any |= c[j];
    // Where no other sphere reaches, the counts are the masks' own.
    int before = oldPlan.maskBits[oc], after = newPlan.maskBits[nc];
    if (any != 0) {
      const u64* om = oldPlan.masks + oc * w;
      const u64* nm = newPlan.masks + nc * w;
      before = after = 0;
      for (int j = 0; j < w; ++j) {
        before += __builtin_popcountll(c[j] | om[j]);
        after += __builtin_popcountll(c[j] | nm[j]);
      }
    }
    if (before != after) {
      const std::size_t i = first + static_cast<std::size_t>(y - y0);
      delta +=
          columnTerms(ref, block, i, after, blocks) - columnTerms(ref, block, i, before, blocks);
    }
  }
  return delta;
}

// rowDelta with the removed and the added sphere's words taken from their
// masks as the columns pass, instead of drawn into rows and read back: the
// row's span cut where a chord begins or ends, so that each piece knows
// which chords it lies on.
template <int W>
SPHERE3D_INLINE i64 rowDeltaFromMasks(const u64* common, int y0, const SpherePlan& oldPlan,
                                      const ChordRow& o, const SpherePlan& newPlan,
                                      const ChordRow& m, int runtimeW, int from, int to,
                                      const Proj* ref, std::size_t block, std::size_t first,
                                      PassBlocks blocks) {
  int cuts[6] = {from, o.lo, o.hi, m.lo, m.hi, to};
  std::sort(cuts, cuts + 6);
  i64 delta = 0;
  for (int k = 0; k + 1 < 6; ++k) {
    const int a = std::max(cuts[k], from), b = std::min(cuts[k + 1], to);
    if (a >= b) continue;
    const bool inOld = a >= o.lo && a < o.hi, inNew = a >= m.lo && a < m.hi;
    const auto piece = [&](auto kOld, auto kNew) {
      return segmentDelta<W, decltype(kOld)::value, decltype(kNew)::value>(
          common, y0, oldPlan, o, newPlan, m, runtimeW, a, b, ref, block, first, blocks);
    };
    using T = std::true_type;
    using F = std::false_type;
    delta += inOld ? (inNew ? piece(T{}, T{}) : piece(T{}, F{}))
                   : (inNew ? piece(F{}, T{}) : piece(F{}, F{}));
  }
  return delta;
}

// The change of the fitness sum when the parent becomes the child, over the
// rectangle `rect` of columns (outside it the two drawings are equal). The
// parent's other spheres are drawn into `common` (rect's columns, row
// stride rw); the removed and the added sphere are drawn one row at a time
// into `oldRow` and `newRow`, so each column's parent and child words are
// common | old and common | new. Every buffer is clear again afterwards.
//
// `axis` chooses the view (the spheres as viewed() turns them) and `ref` its
// blocks: for one view of three-axis projections, ref points at the view's
// block and rect is in the view's columns.
SPHERE3D_CLONES
i64 changeDelta(u64* common, u64* oldRow, u64* newRow, int n, int w, bool avx2, const Conf& parent,
                const SphereChange& change, Axis axis, const ColumnRect& rect, const Proj* ref,
                PassBlocks blocks) {
  const int rw = rect.y1 - rect.y0;
  const std::size_t block = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  SpherePlan plan;
  for (std::size_t k = 0; k < parent.data.size(); ++k) {
    if (static_cast<int>(k) == change.removed) continue;
    const Rudavi s = viewed(parent.data[k], axis);
    if (intersect(sphereColumns(s, n), rect).empty()) continue;
    planSphere(plan, s, n, w, avx2);
    if (plan.empty) continue;
    const ColumnRect clip = intersect(plan.box, rect);
    if (!clip.empty()) drawPlanAny(plan, clip, common, rect.x0, rect.y0, rw, w);
  }

  // The two spheres are planned with their masks (not for the AVX2 drawing)
  // so that their words can be read straight from them.
  SpherePlan oldPlan, newPlan;
  if (change.removed >= 0)
    planSphere(oldPlan, viewed(parent.data[change.removed], axis), n, w, false);
  if (change.added) planSphere(newPlan, viewed(change.sphere, axis), n, w, false);

  // Only the columns over the removed or the added sphere's chord in a row
  // can change; the rest of the row's common words are just cleared.
  i64 delta = 0;
  const bool fromMasks =
      (oldPlan.empty || oldPlan.useMasks) && (newPlan.empty || newPlan.useMasks) && w <= 2;
  if (fromMasks) {
    for (int x = rect.x0; x < rect.x1; ++x) {
      const ChordRow o = chordRow(oldPlan, x), m = chordRow(newPlan, x);
      const int from = o.lo == o.hi ? m.lo : m.lo == m.hi ? o.lo : std::min(o.lo, m.lo);
      const int to = o.lo == o.hi ? m.hi : m.lo == m.hi ? o.hi : std::max(o.hi, m.hi);
      u64* commonLine = common + static_cast<std::size_t>(x - rect.x0) * rw * w;
      const std::size_t first = static_cast<std::size_t>(x) * n + static_cast<std::size_t>(rect.y0);
      if (w == 1) {
        delta += rowDeltaFromMasks<1>(commonLine, rect.y0, oldPlan, o, newPlan, m, w, from, to, ref,
                                      block, first, blocks);
      } else {
        delta += rowDeltaFromMasks<2>(commonLine, rect.y0, oldPlan, o, newPlan, m, w, from, to, ref,
                                      block, first, blocks);
      }
      std::memset(commonLine, 0, static_cast<std::size_t>(rw) * w * sizeof(u64));
    }
    return delta;
  }
  for (int x = rect.x0; x < rect.x1; ++x) {
    const ColumnRect line{x, x + 1, rect.y0, rect.y1};
    int ylo = rect.y1, yhi = rect.y0;
    for (const SpherePlan* p : {&oldPlan, &newPlan}) {
      if (p->empty) continue;
      const ColumnRect clip = chordOf(*p, x, intersect(p->box, line));
      if (clip.empty()) continue;
      drawPlanAny(*p, clip, p == &oldPlan ? oldRow : newRow, x, rect.y0, rw, w);
      ylo = std::min(ylo, clip.y0);
      yhi = std::max(yhi, clip.y1);
    }
    u64* commonLine = common + static_cast<std::size_t>(x - rect.x0) * rw * w;
    const std::size_t first = static_cast<std::size_t>(x) * n + static_cast<std::size_t>(rect.y0);
    switch (w) {
      case 1:
        delta += rowDelta<1>(commonLine, oldRow, newRow, w, ylo - rect.y0, yhi - rect.y0, ref,
                             block, first, blocks);
        break;
      case 2:
        delta += rowDelta<2>(commonLine, oldRow, newRow, w, ylo - rect.y0, yhi - rect.y0, ref,
                             block, first, blocks);
        break;
      default:
        delta += rowDelta<0>(commonLine, oldRow, newRow, w, ylo - rect.y0, yhi - rect.y0, ref,
                             block, first, blocks);
        break;
    }
    std::memset(commonLine, 0, static_cast<std::size_t>(rw) * w * sizeof(u64));
  }
  return delta;
}

// The pruning of markContributingSpheres. When the judge's greedy pass
// comes to sphere i, the spheres still kept are the kept ones before i and
// every one after it (none of those examined yet). So i goes exactly when
// its voxels lie in P_i | S_i, P_i the union of the kept spheres before i
// and S_i the union of all spheres after i. A backward pass draws the
// suffix unions and saves S_i over i's columns; the forward pass draws i
// alone over its columns, tests it against P_i | S_i and draws the kept
// ones into P. Spheres are taken in chunks whose saved columns stay within
// a budget; each chunk starts from the union of all spheres after it, drawn
// afresh, so memory stays bounded for any sphere count.
SPHERE3D_CLONES
void pruneChunk(const Rudavi* spheres, std::size_t first, std::size_t end, std::size_t count, int n,
                int w, bool avx2, const std::vector<ColumnRect>& rects, u64* suffix, u64* prefix,
                std::vector<u64>& saved, std::vector<u64>& alone, std::vector<bool>& kept) {
  const std::size_t columnWords = static_cast<std::size_t>(n) * n * w;
  std::memset(suffix, 0, columnWords * sizeof(u64));
  drawConf(suffix, n, w, avx2, spheres + end, count - end, Axis::z);

  std::vector<std::size_t> offset(end - first + 1, 0);
  for (std::size_t i = first; i < end; ++i)
    offset[i - first + 1] = offset[i - first] + static_cast<std::size_t>(rects[i].area()) * w;
  saved.assign(offset.back(), 0);

  SpherePlan plan;
  for (std::size_t i = end; i-- > first;) {
    const ColumnRect& r = rects[i];
    if (r.empty()) continue;
    const std::size_t rw = static_cast<std::size_t>(r.y1 - r.y0) * w;
    u64* out = saved.data() + offset[i - first];
    for (int x = r.x0; x < r.x1; ++x, out += rw)
      std::memcpy(out, suffix + (static_cast<std::size_t>(x) * n + r.y0) * w, rw * sizeof(u64));
    planSphere(plan, spheres[i], n, w, avx2);
    drawPlanAny(plan, plan.box, suffix, 0, 0, n, w);
  }

  for (std::size_t i = first; i < end; ++i) {
    const ColumnRect& r = rects[i];
    kept[i] = false;
    if (r.empty()) continue;
    const std::size_t rw = static_cast<std::size_t>(r.y1 - r.y0) * w;
    alone.assign(static_cast<std::size_t>(r.area()) * w, 0);
    planSphere(plan, spheres[i], n, w, avx2);
    drawPlanAny(plan, r, alone.data(), r.x0, r.y0, r.y1 - r.y0, w);
    const u64* after = saved.data() + offset[i - first];
    u64 uncovered = 0;
    for (int x = r.x0; x < r.x1 && uncovered == 0; ++x) {
      const u64* own = alone.data() + static_cast<std::size_t>(x - r.x0) * rw;
      const u64* before = prefix + (static_cast<std::size_t>(x) * n + r.y0) * w;
      const u64* later = after + static_cast<std::size_t>(x - r.x0) * rw;
      for (std::size_t j = 0; j < rw; ++j) uncovered |= own[j] & ~(before[j] | later[j]);
    }
    if (uncovered == 0) continue;
    kept[i] = true;
    for (int x = r.x0; x < r.x1; ++x) {
      const u64* own = alone.data() + static_cast<std::size_t>(x - r.x0) * rw;
      u64* before = prefix + (static_cast<std::size_t>(x) * n + r.y0) * w;
      for (std::size_t j = 0; j < rw; ++j) before[j] |= own[j];
    }
  }
}

}  // namespace

bool markContributingSpheres(const Conf& conf, int n, std::vector<bool>& kept,
                             std::size_t budgetWords) {
  const std::size_t count = conf.data.size();
  if (n <= 0) {
    kept.assign(count, false);
    return true;
  }
  const int w = (n + 63) / 64;
  const bool avx2 = processorHasAvx2();
  try {
    std::vector<bool> result(count, false);
    std::vector<ColumnRect> rects(count);
    for (std::size_t i = 0; i < count; ++i) {
      SpherePlan plan;
      planSphere(plan, conf.data[i], n, w, false);
      if (!plan.empty) rects[i] = plan.box;
    }
    const std::size_t columnWords = static_cast<std::size_t>(n) * n * w;
    std::vector<u64> suffix(columnWords), prefix(columnWords, 0), saved, alone;
    std::size_t first = 0;
    while (first < count) {
      std::size_t end = first, words = 0;
      do {
        words += static_cast<std::size_t>(rects[end].area()) * w;
        ++end;
      } while (end < count &&
               words + static_cast<std::size_t>(rects[end].area()) * w <= budgetWords);
      pruneChunk(conf.data.data(), first, end, count, n, w, avx2, rects, suffix.data(),
                 prefix.data(), saved, alone, result);
      first = end;
    }
    kept = std::move(result);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

ColumnRect sphereColumns(const Rudavi& s, int n) { return clippedBox(s.x, s.y, s.r, n); }

SPHERE3D_CLONES
void drawSphereLayered(const Rudavi& s, int n, int w, bool avx2, std::uint64_t* cover,
                       std::uint64_t* shared, std::uint64_t* scratch) {
  SpherePlan plan;
  planSphere(plan, s, n, w, avx2);
  if (plan.empty) return;
#if SPHERE3D_HAVE_AVX2
  if (plan.avx2) {
    drawPlanAvx2<true>(plan, plan.box, cover, 0, 0, n, shared);
    return;
  }
#endif
  // Drawn alone over its own columns, then laid on the planes.
  const ColumnRect& box = plan.box;
  drawPlan(plan, box, scratch, box.x0, box.y0, box.y1 - box.y0, w);
  const std::size_t rw = static_cast<std::size_t>(box.y1 - box.y0) * w;
  for (int x = box.x0; x < box.x1; ++x) {
    u64* line = scratch + static_cast<std::size_t>(x - box.x0) * rw;
    const std::size_t at = (static_cast<std::size_t>(x) * n + box.y0) * w;
    u64* c = cover + at;
    u64* sh = shared + at;
    for (std::size_t j = 0; j < rw; ++j) {
      sh[j] |= c[j] & line[j];
      c[j] |= line[j];
      line[j] = 0;
    }
  }
}

void drawSphereColumns(const Rudavi& s, int n, int w, bool avx2, const ColumnRect& clip,
                       std::uint64_t* out, int ox, int oy, int rw) {
  SpherePlan plan;
  planSphere(plan, s, n, w, avx2);
  if (plan.empty) return;
  const ColumnRect c = intersect(plan.box, clip);
  if (!c.empty()) drawPlanAny(plan, c, out, ox, oy, rw, w);
}

void ColumnCube::release() {
  words_.reset();
  sideCounts_.reset();
  n_ = w_ = 0;
  columnWords_ = 0;
  avx2_ = false;
}

bool ColumnCube::allocate(int n, Kernels kernels) {
  release();
  if (n <= 0) return false;
  // n^2 columns for the cube and two rows more for the incremental scoring.
  // n < 2^31, so n^2 + 2n < 2^63; the word count is compared with the limit
  // factor by factor before any byte count is formed.
  const u64 un = static_cast<u64>(n);
  const u64 w = (un + 63) / 64;
  const u64 columns = un * un + 2 * un;
  const u64 limitWords = kMaxAllocationBytes / sizeof(u64);
  if (columns > limitWords / w) return false;
  std::uint64_t* p = static_cast<std::uint64_t*>(std::calloc(columns * w, sizeof(u64)));
  if (!p) return false;
  words_.reset(p);
  avx2_ = kernels == Kernels::fastest && processorHasAvx2();
  n_ = n;
  w_ = static_cast<int>(w);
  columnWords_ = static_cast<std::size_t>(un * un * w);
  // Without the counters (no room for them) the side views are drawn.
  if (avx2_ && side_counts::available(n))
    sideCounts_.reset(static_cast<std::uint8_t*>(
        std::calloc(2 * un * side_counts::rowBytes(static_cast<int>(w)), 1)));
  return true;
}

int ColumnCube::voxel(int x, int y, int z) const {
  if (!words_ || x < 0 || y < 0 || z < 0 || x >= n_ || y >= n_ || z >= n_) return 0;
  const std::size_t column = static_cast<std::size_t>(x) * n_ + static_cast<std::size_t>(y);
  return static_cast<int>((words_[column * w_ + z / 64] >> (z % 64)) & 1);
}

void ColumnCube::draw(const Conf& conf, Axis along) {
  drawConf(words_.get(), n_, w_, avx2_, conf.data.data(), conf.data.size(), along);
}

void ColumnCube::project(Proj* proj) const { projectPass(words_.get(), n_, w_, proj, 3); }

void ColumnCube::projectBlock(Proj* block) const { projectPass(words_.get(), n_, w_, block, 1); }

std::int64_t ColumnCube::scoreAndClear(const Proj* ref, Proj* proj) {
  return scoreBlocks(ref, proj, PassBlocks::kThree);
}

std::int64_t ColumnCube::scoreAndClear(const FitnessReference& ref) {
  return scoreBlocks(ref.values(), nullptr,
                     ref.equalBlocks() ? PassBlocks::kEqual : PassBlocks::kThree);
}

std::int64_t ColumnCube::scoreBlockAndClear(const Proj* block, Proj* out) {
  return scoreBlocks(block, out, PassBlocks::kOne);
}

std::int64_t ColumnCube::scoreBlocks(const Proj* ref, Proj* proj, PassBlocks blocks,
                                     std::size_t first, std::size_t end) {
#if SPHERE3D_HAVE_AVX2
  if (w_ == 1 && avx2_)
    return scorePassW1Avx2(words_.get(), static_cast<std::size_t>(n_) * n_, ref, proj, blocks,
                           first, end);
#endif
  return scorePass(words_.get(), n_, w_, ref, proj, blocks, first, end);
}

// Only the columns of `drawn` can hold voxels; every other column counts
// its reference value whole, from the column sums.
std::int64_t ColumnCube::scoreDrawnAndClear(const FitnessReference& ref, const ColumnRect& drawn) {
  const PassBlocks blocks =
      ref.mode() == ProjectionMode::kThreeAxis ? PassBlocks::kOne : PassBlocks::kEqual;
  const std::size_t n = static_cast<std::size_t>(n_);
  i64 sum = ref.emptyColumnsOutside(drawn);
  for (int x = drawn.x0; x < drawn.x1; ++x) {
    const std::size_t row = static_cast<std::size_t>(x) * n;
    sum += scoreBlocks(ref.values(), nullptr, blocks, row + drawn.y0, row + drawn.y1);
  }
  return sum;
}

ColumnRect ColumnCube::drawColumns(const Conf& conf) {
  return drawConf(words_.get(), n_, w_, avx2_, conf.data.data(), conf.data.size(), Axis::z);
}

bool FitnessReference::prepare(const Proj* ref, int n, ProjectionMode mode) {
  values_.clear();
  rowSums_.clear();
  columnSums_.clear();
  sideBytes_.clear();
  n_ = 0;
  equal_ = false;
  mode_ = mode;
  if (n <= 0) return false;
  const std::size_t block = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  try {
    values_.assign(ref, ref + 3 * block);
  } catch (const std::bad_alloc&) {
    values_ = std::vector<Proj>();
    return false;
  }
  n_ = n;
  equal_ = mode == ProjectionMode::kZOnly && std::equal(ref, ref + block, ref + block) &&
           std::equal(ref, ref + block, ref + 2 * block);
  if (equal_ || mode == ProjectionMode::kThreeAxis) {
    // Without room for them the whole cube is counted.
    const std::size_t side = static_cast<std::size_t>(n) + 1;
    try {
      columnSums_.assign(side * side, 0);
      for (std::size_t x = 0; x < static_cast<std::size_t>(n); ++x)
        for (std::size_t y = 0; y < static_cast<std::size_t>(n); ++y) {
          const i64 v = ref[x * n + y];
          columnSums_[(x + 1) * side + y + 1] = (v < 0 ? -v : v) + columnSums_[x * side + y + 1] +
                                                columnSums_[(x + 1) * side + y] -
                                                columnSums_[x * side + y];
        }
    } catch (const std::bad_alloc&) {
      columnSums_ = std::vector<std::int64_t>();
    }
  }
  if (mode == ProjectionMode::kThreeAxis) {
    try {
      rowSums_.assign(2 * (static_cast<std::size_t>(n) + 1), 0);
    } catch (const std::bad_alloc&) {
      values_ = std::vector<Proj>();
      n_ = 0;
      return false;
    }
    for (std::size_t b = 0; b < 2; ++b) {
      i64* sums = rowSums_.data() + b * (static_cast<std::size_t>(n) + 1);
      const Proj* rows = ref + (b + 1) * block;
      for (std::size_t i = 0; i < block; ++i) {
        const i64 v = rows[i];
        sums[i / n + 1] += v < 0 ? -v : v;
      }
      for (int k = 1; k <= n; ++k) sums[k] += sums[k - 1];
    }
    // Without the bytes (a value outside 0 ... 255, or no room) the blocks
    // are compared as ints.
    try {
      side_counts::referenceBytes(ref + block, ref + 2 * block, n, sideBytes_);
    } catch (const std::bad_alloc&) {
      sideBytes_ = std::vector<std::uint8_t>();
    }
  }
  return true;
}

bool FitnessReference::matches(const Proj* ref, int n, ProjectionMode mode) const {
  return n == n_ && n > 0 && mode == mode_ && std::equal(values_.begin(), values_.end(), ref);
}

void ColumnCube::clear() {
  if (words_) std::memset(words_.get(), 0, columnWords_ * sizeof(u64));
}

int saturatedFitness(std::int64_t sum) { return sum > INT_MAX ? INT_MAX : static_cast<int>(sum); }

namespace {

constexpr Axis kViews[3] = {Axis::z, Axis::y, Axis::x};  // block b is the view along kViews[b]

}  // namespace

// With the byte counters the spheres are drawn once, along z; the counts
// along y and x are summed from those columns (side_counts.cpp), before the
// pass along z clears them. Otherwise each view is drawn into the cube in
// turn (viewed() turns the spheres), counted against its block and cleared.
std::int64_t ColumnCube::scoreThreeAxis(const Conf& conf, const Proj* ref, Proj* proj,
                                        const FitnessReference* prepared) {
  const std::size_t block = static_cast<std::size_t>(n_) * static_cast<std::size_t>(n_);
  i64 sum = 0;
  if (!sideCounts_) {
    for (std::size_t b = 0; b < 3; ++b) {
      draw(conf, kViews[b]);
      sum += scoreBlockAndClear(ref + b * block, proj ? proj + b * block : nullptr);
    }
    return sum;
  }
  // Every column outside box stays clear.
  const ColumnRect box = drawColumns(conf);
  std::uint8_t* alongY = sideCounts_.get();
  std::uint8_t* alongX = alongY + static_cast<std::size_t>(n_) * side_counts::rowBytes(w_);
  const std::uint8_t* bytes = prepared && !proj ? prepared->sideBytes() : nullptr;
  sum += side_counts::countAlongYAndX(words_.get(), n_, w_, box, alongY, alongX, bytes);
  sum += prepared && !proj && prepared->hasColumnSums() ? scoreDrawnAndClear(*prepared, box)
                                                       : scoreBlockAndClear(ref, proj);
  if (bytes) {
    // The rows along y inside the box are compared already; along x the
    // rows inside the box byte by byte.
    sum += prepared->absRows(1, 0, box.x0) + prepared->absRows(1, box.x1, n_) +
           prepared->absRows(2, 0, box.y0) + prepared->absRows(2, box.y1, n_);
    sum += side_counts::compareBytesAndClear(
        alongX, bytes + static_cast<std::size_t>(n_) * side_counts::rowBytes(w_), w_, box.y0,
        box.y1);
    return sum;
  }
  if (prepared && !proj) {
    // Only the rows with counters set are compared; the others count their
    // reference values whole.
    sum += prepared->absRows(1, 0, box.x0) + prepared->absRows(1, box.x1, n_) +
           prepared->absRows(2, 0, box.y0) + prepared->absRows(2, box.y1, n_);
    sum += side_counts::compareAndClear(alongY, n_, w_, ref + block, box.x0, box.x1, nullptr);
    sum += side_counts::compareAndClear(alongX, n_, w_, ref + 2 * block, box.y0, box.y1, nullptr);
    return sum;
  }
  sum += side_counts::compareAndClear(alongY, n_, w_, ref + block, 0, n_,
                                      proj ? proj + block : nullptr);
  sum += side_counts::compareAndClear(alongX, n_, w_, ref + 2 * block, 0, n_,
                                      proj ? proj + 2 * block : nullptr);
  return sum;
}

std::int64_t fitnessSum(ColumnCube& cube, const Conf& conf, const Proj* ref, Proj* proj,
                        ProjectionMode mode) {
  if (mode == ProjectionMode::kThreeAxis) return cube.scoreThreeAxis(conf, ref, proj, nullptr);
  cube.draw(conf);
  return cube.scoreAndClear(ref, proj);
}

// The side views are drawn, counted and cleared first, so that the cube
// ends holding the view along z.
void drawAndProject(ColumnCube& cube, const Conf& conf, Proj* proj, ProjectionMode mode) {
  if (mode == ProjectionMode::kZOnly) {
    cube.draw(conf);
    cube.project(proj);
    return;
  }
  const std::size_t block = static_cast<std::size_t>(cube.side()) * cube.side();
  for (std::size_t b : {1, 2}) {
    cube.draw(conf, kViews[b]);
    cube.projectBlock(proj + b * block);
    cube.clear();
  }
  cube.draw(conf);
  cube.projectBlock(proj);
}

int fastFitness(ColumnCube& cube, const Conf& conf, const Proj* ref) {
  return fastFitness(cube, conf, ref, ProjectionMode::kZOnly);
}

int fastFitness(ColumnCube& cube, const Conf& conf, const Proj* ref, ProjectionMode mode) {
  evaluation_count::note();
  return saturatedFitness(fitnessSum(cube, conf, ref, nullptr, mode));
}

int fastFitness(ColumnCube& cube, const Conf& conf, const FitnessReference& ref) {
  evaluation_count::note();
  if (ref.mode() == ProjectionMode::kThreeAxis)
    return saturatedFitness(cube.scoreThreeAxis(conf, ref.values(), nullptr, &ref));
  if (ref.hasColumnSums()) {
    const ColumnRect drawn = cube.drawColumns(conf);
    return saturatedFitness(cube.scoreDrawnAndClear(ref, drawn));
  }
  cube.draw(conf);
  return saturatedFitness(cube.scoreAndClear(ref));
}

ColumnRect changedColumns(const Conf& parent, const SphereChange& change, int n, Axis along) {
  ColumnRect rect;
  if (change.removed >= 0) rect = sphereColumns(viewed(parent.data[change.removed], along), n);
  if (change.added) rect = boundingRect(rect, sphereColumns(viewed(change.sphere, along), n));
  return rect;
}

// Cost model, in column visits: a full evaluation draws every sphere's box
// and passes over all n^2 columns; the incremental one draws the other
// spheres only where they meet the changed columns and passes over those
// twice (parent and child). In three-axis mode the incremental one does so
// in each of the three views, while a full evaluation draws once and counts
// the side views in about the time of one more pass: twice the z-only cost.
bool incrementalPays(const Conf& parent, const SphereChange& change, int n, ProjectionMode mode) {
  const i64 words = (n + 63) / 64;
  i64 full = static_cast<i64>(n) * n * words, incremental = 0;
  for (std::size_t k = 0; k < parent.data.size(); ++k)
    full += sphereColumns(parent.data[k], n).area();
  if (change.added) full += sphereColumns(change.sphere, n).area();
  for (const Axis axis : kViews) {
    const ColumnRect rect = changedColumns(parent, change, n, axis);
    incremental += 2 * rect.area() * words;
    for (std::size_t k = 0; k < parent.data.size(); ++k) {
      if (static_cast<int>(k) == change.removed) continue;
      incremental += intersect(sphereColumns(viewed(parent.data[k], axis), n), rect).area();
    }
    if (mode == ProjectionMode::kZOnly) return incremental < full;
  }
  return incremental < 2 * full;
}

namespace {

// The change of the sum in the view along `axis`, against `ref` as `blocks`
// says.
i64 viewDelta(ColumnCube& cube, const Conf& parent, const SphereChange& change, Axis axis,
              const Proj* ref, PassBlocks blocks) {
  const int n = cube.side();
  const int w = cube.wordsPerColumn();
  const ColumnRect rect = changedColumns(parent, change, n, axis);
  if (rect.empty()) return 0;
  // The rectangle's columns at the start of the scratch words, then the two
  // rows: at most n^2 + 2n columns, which allocate provides.
  u64* common = cube.words();
  const std::size_t rw = static_cast<std::size_t>(rect.y1 - rect.y0);
  u64* oldRow = common + static_cast<std::size_t>(rect.area()) * w;
  u64* newRow = oldRow + rw * w;
  return changeDelta(common, oldRow, newRow, n, w, cube.vectorKernels(), parent, change, axis, rect,
                     ref, blocks);
}

// z only: one view against the three blocks. Three-axis: each view against
// its own block; a view's changed columns are the removed and the added
// sphere's box seen along its axis.
int incrementalSum(ColumnCube& cube, const Conf& parent, int parentFitness,
                   const SphereChange& change, const Proj* ref, ProjectionMode mode,
                   PassBlocks zOnlyBlocks) {
  i64 delta = 0;
  if (mode == ProjectionMode::kZOnly) {
    delta = viewDelta(cube, parent, change, Axis::z, ref, zOnlyBlocks);
  } else {
    const std::size_t block = static_cast<std::size_t>(cube.side()) * cube.side();
    for (std::size_t b = 0; b < 3; ++b)
      delta += viewDelta(cube, parent, change, kViews[b], ref + b * block, PassBlocks::kOne);
  }
  return saturatedFitness(static_cast<i64>(parentFitness) + delta);
}

}  // namespace

int incrementalFitness(ColumnCube& cube, const Conf& parent, int parentFitness,
                       const SphereChange& change, const Proj* ref) {
  return incrementalFitness(cube, parent, parentFitness, change, ref, ProjectionMode::kZOnly);
}

int incrementalFitness(ColumnCube& cube, const Conf& parent, int parentFitness,
                       const SphereChange& change, const Proj* ref, ProjectionMode mode) {
  evaluation_count::note();
  return incrementalSum(cube, parent, parentFitness, change, ref, mode, PassBlocks::kThree);
}

int incrementalFitness(ColumnCube& cube, const Conf& parent, int parentFitness,
                       const SphereChange& change, const FitnessReference& ref) {
  evaluation_count::note();
  return incrementalSum(cube, parent, parentFitness, change, ref.values(), ref.mode(),
                        ref.equalBlocks() ? PassBlocks::kEqual : PassBlocks::kThree);
}
