// The bit-column voxel cube: drawing, the fused projection and fitness pass,
// and the incremental fitness of a one-sphere change.

#include "sphere3d/column_cube.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "support/evaluation_count.h"

// The hot loops are compiled three times and the best one for the running
// processor is chosen when the program loads: for x86-64-v3 (AVX2), for
// x86-64-v2 (the popcount instruction) and for the plain x86-64 baseline. The shipped
// build therefore runs on every x86-64 without any -march flag.
// The helpers they call are forced inline, so that each copy gets them
// compiled for its own instruction set (popcount included).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__ELF__)
#define SPHERE3D_CLONES \
  __attribute__((target_clones("arch=x86-64-v3", "arch=x86-64-v2", "default")))
#else
#define SPHERE3D_CLONES
#endif
#if defined(__GNUC__)
#define SPHERE3D_INLINE inline __attribute__((always_inline))
#else
#define SPHERE3D_INLINE inline
#endif

// For one word per column (sizes up to 64) the drawing and the counting pass
// also have AVX2 forms, taken when the processor reports AVX2 at run time.
#if defined(__x86_64__) && defined(__GNUC__)
#define SPHERE3D_HAVE_AVX2 1
#define SPHERE3D_AVX2 __attribute__((target("avx2")))
#include <immintrin.h>
#else
#define SPHERE3D_HAVE_AVX2 0
#endif

namespace {

using i64 = std::int64_t;
using u64 = std::uint64_t;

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

const HeightTables& heightTables() {
  static const HeightTables tables = buildHeightTables();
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
  // With a table and at most kMaskWords words per column: the column's
  // words for each cell value, words masks[(h + 1) * w ...] holding the bits
  // max(cz - h, zlo) ... min(cz + h, zhi), and the words for cell 0 empty.
  bool useMasks = false;
  u64 masks[(kTableRadius + 2) * kMaskWords] = {};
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

ColumnRect boundingRect(const ColumnRect& a, const ColumnRect& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return ColumnRect{std::min(a.x0, b.x0), std::max(a.x1, b.x1), std::min(a.y0, b.y0),
                    std::max(a.y1, b.y1)};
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
  p.useMasks = false;
  p.avx2 = false;
  if (p.r <= kTableRadius) {
    const HeightTables& t = heightTables();
    p.table = t.cells.data() + t.start[p.r];
    p.avx2 = avx2 && w == 1;
    if (w <= kMaskWords && !p.avx2) {
      p.useMasks = true;
      for (int j = 0; j < w; ++j) p.masks[j] = 0;
      for (i64 h = 0; h <= p.r; ++h) {
        u64* m = p.masks + (h + 1) * w;
        for (int j = 0; j < w; ++j) m[j] = 0;
        const i64 lo = std::max(p.cz - h, p.zlo), hi = std::min(p.cz + h, p.zhi);
        if (lo <= hi) setBits(m, lo, hi);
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
SPHERE3D_INLINE void drawPlan(const SpherePlan& p, const ColumnRect& clip, u64* out, int ox, int oy,
                              int rw, int w) {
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

bool processorHasAvx2() {
#if SPHERE3D_HAVE_AVX2
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
#else
  return false;
#endif
}

#if SPHERE3D_HAVE_AVX2
// drawPlan for one word per column and a tabled radius, four columns at a
// time. The mask bits max(cz - h, zlo) ... min(cz + h, zhi) come from two
// variable shifts of all ones; AVX2 shifts by 64 or more give 0, so an empty
// range (lo > hi, hi < 0 or lo > 63) gives the empty mask without a branch,
// and so does a cell of 0 (h = -1).
SPHERE3D_AVX2 void drawPlanAvx2(const SpherePlan& p, const ColumnRect& clip, u64* out, int ox,
                                int oy, int rw) {
  const __m256i ones = _mm256_set1_epi64x(-1);
  const __m256i c63 = _mm256_set1_epi64x(63);
  const __m256i one = _mm256_set1_epi64x(1);
  const __m256i cz = _mm256_set1_epi64x(p.cz);
  const __m256i zlo = _mm256_set1_epi64x(p.zlo);
  const __m256i zhi = _mm256_set1_epi64x(p.zhi);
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
    const int count = yhi - ylo;
    int k = 0;
    for (; k + 4 <= count; k += 4) {
      int packed;
      std::memcpy(&packed, cells + k, sizeof packed);
      const __m256i h = _mm256_sub_epi64(_mm256_cvtepu8_epi64(_mm_cvtsi32_si128(packed)), one);
      const __m256i down = _mm256_sub_epi64(cz, h);
      const __m256i up = _mm256_add_epi64(cz, h);
      const __m256i lo = _mm256_blendv_epi8(zlo, down, _mm256_cmpgt_epi64(down, zlo));
      const __m256i hi = _mm256_blendv_epi8(zhi, up, _mm256_cmpgt_epi64(zhi, up));
      const __m256i mask = _mm256_and_si256(_mm256_sllv_epi64(ones, lo),
                                            _mm256_srlv_epi64(ones, _mm256_sub_epi64(c63, hi)));
      for (int e = 0; e < rows; ++e) {
        __m256i* target = reinterpret_cast<__m256i*>(lines[e] + k);
        _mm256_storeu_si256(target, _mm256_or_si256(_mm256_loadu_si256(target), mask));
      }
    }
    for (; k < count; ++k) {
      const i64 h = cells[k] - 1;
      const i64 lo = std::max(p.cz - h, p.zlo), hi = std::min(p.cz + h, p.zhi);
      if (lo > hi) continue;
      const u64 mask = rangeMask(static_cast<int>(lo), static_cast<int>(hi));
      for (int e = 0; e < rows; ++e) lines[e][k] |= mask;
    }
  }
}

// The counting pass for one word per column, four columns at a time: the
// popcount of each word from two nibble lookups and a byte sum, the three
// blocks' absolute differences in 64-bit lanes.
SPHERE3D_AVX2 i64 scorePassW1Avx2(u64* words, std::size_t block, const Proj* ref, Proj* proj,
                                  std::size_t blocks) {
  const __m256i nibbles = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1,
                                           2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
  const __m256i low = _mm256_set1_epi8(0x0f);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i even = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
  __m256i acc = zero;
  std::size_t i = 0;
  for (; i + 4 <= block; i += 4) {
    __m256i* at = reinterpret_cast<__m256i*>(words + i);
    const __m256i v = _mm256_loadu_si256(at);
    _mm256_storeu_si256(at, zero);
    const __m256i lo = _mm256_shuffle_epi8(nibbles, _mm256_and_si256(v, low));
    const __m256i hi = _mm256_shuffle_epi8(nibbles, _mm256_and_si256(_mm256_srli_epi16(v, 4), low));
    const __m256i c = _mm256_sad_epu8(_mm256_add_epi8(lo, hi), zero);
    if (proj) {
      const __m128i c32 = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(c, even));
      for (std::size_t b = 0; b < 3; ++b)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(proj + b * block + i), c32);
    }
    for (std::size_t b = 0; b < blocks; ++b) {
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
  for (; i < block; ++i) {
    const int c = __builtin_popcountll(words[i]);
    words[i] = 0;
    if (proj) proj[i] = proj[block + i] = proj[2 * block + i] = c;
    for (std::size_t b = 0; b < blocks; ++b) {
      const i64 d = static_cast<i64>(ref[b * block + i]) - c;
      sum += d < 0 ? -d : d;
    }
  }
  return blocks == 1 ? 3 * sum : sum;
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

SPHERE3D_CLONES
void drawConf(u64* words, int n, int w, bool avx2, const Rudavi* spheres, std::size_t count) {
  SpherePlan plan;
  for (std::size_t k = 0; k < count; ++k) {
    planSphere(plan, spheres[k], n, w, avx2);
    if (!plan.empty) drawPlanAny(plan, plan.box, words, 0, 0, n, w);
  }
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

// The three blocks' terms of one column.
SPHERE3D_INLINE i64 columnTerms(const Proj* ref, std::size_t block, std::size_t i, int count,
                                std::size_t blocks) {
  if (blocks == 1) return 3 * absDiff(ref[i], count);
  return absDiff(ref[i], count) + absDiff(ref[block + i], count) +
         absDiff(ref[2 * block + i], count);
}

// The terms of `len` consecutive columns from their counts, in a loop the
// compiler can vectorise (no popcount in it).
SPHERE3D_INLINE i64 chunkTerms(const Proj* r0, const Proj* r1, const Proj* r2, const int* counts,
                               std::size_t len, std::size_t blocks) {
  i64 sum = 0;
  if (blocks == 1) {
    for (std::size_t k = 0; k < len; ++k) {
      const i64 d0 = r0[k] - i64{counts[k]};
      sum += d0 < 0 ? -d0 : d0;
    }
    return 3 * sum;
  }
  for (std::size_t k = 0; k < len; ++k) {
    const i64 c = counts[k];
    const i64 d0 = r0[k] - c, d1 = r1[k] - c, d2 = r2[k] - c;
    sum += (d0 < 0 ? -d0 : d0) + (d1 < 0 ? -d1 : d1) + (d2 < 0 ? -d2 : d2);
  }
  return sum;
}

// One pass over all columns: count, clear, compare with the three blocks,
// a chunk of columns at a time. The sum is at most 3 n^2 (2^31 + n), far
// below 2^63 for every cube that allocate accepts, so it is formed without
// checks.
template <int W, bool kWrite>
SPHERE3D_INLINE i64 scorePassT(u64* words, int n, int w, const Proj* ref, Proj* proj,
                               std::size_t blocks) {
  constexpr std::size_t kChunk = 256;
  const std::size_t block = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  const int ww = W > 0 ? W : w;
  int counts[kChunk];
  i64 sum = 0;
  for (std::size_t start = 0; start < block; start += kChunk) {
    const std::size_t len = std::min(kChunk, block - start);
    u64* column = words + start * static_cast<std::size_t>(ww);
    for (std::size_t k = 0; k < len; ++k, column += ww) {
      counts[k] = columnCount<W>(column, ww);
      for (int j = 0; j < ww; ++j) column[j] = 0;
    }
    if constexpr (kWrite) {
      for (std::size_t k = 0; k < len; ++k) {
        proj[start + k] = counts[k];
        proj[block + start + k] = counts[k];
        proj[2 * block + start + k] = counts[k];
      }
    }
    sum +=
        chunkTerms(ref + start, ref + block + start, ref + 2 * block + start, counts, len, blocks);
  }
  return sum;
}

template <bool kWrite>
SPHERE3D_INLINE i64 scorePassW(u64* words, int n, int w, const Proj* ref, Proj* proj,
                               std::size_t blocks) {
  switch (w) {
    case 1:
      return scorePassT<1, kWrite>(words, n, w, ref, proj, blocks);
    case 2:
      return scorePassT<2, kWrite>(words, n, w, ref, proj, blocks);
    case 3:
      return scorePassT<3, kWrite>(words, n, w, ref, proj, blocks);
    case 4:
      return scorePassT<4, kWrite>(words, n, w, ref, proj, blocks);
    default:
      return scorePassT<0, kWrite>(words, n, w, ref, proj, blocks);
  }
}

SPHERE3D_CLONES
i64 scorePass(u64* words, int n, int w, const Proj* ref, Proj* proj, std::size_t blocks) {
  return proj ? scorePassW<true>(words, n, w, ref, proj, blocks)
              : scorePassW<false>(words, n, w, ref, proj, blocks);
}

SPHERE3D_CLONES
void projectPass(const u64* words, int n, int w, Proj* proj) {
  const std::size_t block = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  for (std::size_t i = 0; i < block; ++i) {
    const Proj c = columnCount<0>(words + i * static_cast<std::size_t>(w), w);
    proj[i] = c;
    proj[block + i] = c;
    proj[2 * block + i] = c;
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

// The change of the fitness sum when the parent becomes the child, over the
// rectangle `rect` of columns (outside it the two drawings are equal). The
// parent's other spheres are drawn into `common` (rect's columns, row
// stride rw); the removed and the added sphere are drawn one row at a time
// into `oldRow` and `newRow`, so each column's parent and child words are
// common | old and common | new. Every buffer is clear again afterwards.
SPHERE3D_CLONES
i64 changeDelta(u64* common, u64* oldRow, u64* newRow, int n, int w, bool avx2, const Conf& parent,
                const SphereChange& change, const ColumnRect& rect, const Proj* ref,
                std::size_t blocks) {
  const int rw = rect.y1 - rect.y0;
  const std::size_t block = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  SpherePlan plan;
  for (std::size_t k = 0; k < parent.data.size(); ++k) {
    if (static_cast<int>(k) == change.removed) continue;
    if (intersect(sphereColumns(parent.data[k], n), rect).empty()) continue;
    planSphere(plan, parent.data[k], n, w, avx2);
    if (plan.empty) continue;
    const ColumnRect clip = intersect(plan.box, rect);
    if (!clip.empty()) drawPlanAny(plan, clip, common, rect.x0, rect.y0, rw, w);
  }

  SpherePlan oldPlan, newPlan;
  if (change.removed >= 0) planSphere(oldPlan, parent.data[change.removed], n, w, avx2);
  if (change.added) planSphere(newPlan, change.sphere, n, w, avx2);

  // Only the columns over the removed or the added sphere's chord in a row
  // can change; the rest of the row's common words are just cleared.
  i64 delta = 0;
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
    for (int y = ylo; y < yhi; ++y) {
      const std::size_t k = static_cast<std::size_t>(y - rect.y0) * w;
      u64* c = commonLine + k;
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
        const std::size_t i = static_cast<std::size_t>(x) * n + static_cast<std::size_t>(y);
        delta +=
            columnTerms(ref, block, i, after, blocks) - columnTerms(ref, block, i, before, blocks);
      }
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
  drawConf(suffix, n, w, avx2, spheres + end, count - end);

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

void ColumnCube::release() {
  words_.reset();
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
  return true;
}

int ColumnCube::voxel(int x, int y, int z) const {
  if (!words_ || x < 0 || y < 0 || z < 0 || x >= n_ || y >= n_ || z >= n_) return 0;
  const std::size_t column = static_cast<std::size_t>(x) * n_ + static_cast<std::size_t>(y);
  return static_cast<int>((words_[column * w_ + z / 64] >> (z % 64)) & 1);
}

void ColumnCube::draw(const Conf& conf) {
  drawConf(words_.get(), n_, w_, avx2_, conf.data.data(), conf.data.size());
}

void ColumnCube::project(Proj* proj) const { projectPass(words_.get(), n_, w_, proj); }

std::int64_t ColumnCube::scoreAndClear(const Proj* ref, Proj* proj) {
  return scoreBlocks(ref, proj, 3);
}

std::int64_t ColumnCube::scoreAndClear(const FitnessReference& ref) {
  return scoreBlocks(ref.values(), nullptr, ref.equalBlocks() ? 1 : 3);
}

std::int64_t ColumnCube::scoreBlocks(const Proj* ref, Proj* proj, std::size_t blocks) {
#if SPHERE3D_HAVE_AVX2
  if (w_ == 1 && avx2_)
    return scorePassW1Avx2(words_.get(), static_cast<std::size_t>(n_) * n_, ref, proj, blocks);
#endif
  return scorePass(words_.get(), n_, w_, ref, proj, blocks);
}

bool FitnessReference::prepare(const Proj* ref, int n) {
  values_.clear();
  n_ = 0;
  equal_ = false;
  if (n <= 0) return false;
  const std::size_t block = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  try {
    values_.assign(ref, ref + 3 * block);
  } catch (const std::bad_alloc&) {
    values_ = std::vector<Proj>();
    return false;
  }
  n_ = n;
  equal_ =
      std::equal(ref, ref + block, ref + block) && std::equal(ref, ref + block, ref + 2 * block);
  return true;
}

bool FitnessReference::matches(const Proj* ref, int n) const {
  return n == n_ && n > 0 && std::equal(values_.begin(), values_.end(), ref);
}

void ColumnCube::clear() {
  if (words_) std::memset(words_.get(), 0, columnWords_ * sizeof(u64));
}

int saturatedFitness(std::int64_t sum) { return sum > INT_MAX ? INT_MAX : static_cast<int>(sum); }

int fastFitness(ColumnCube& cube, const Conf& conf, const Proj* ref) {
  evaluation_count::note();
  cube.draw(conf);
  return saturatedFitness(cube.scoreAndClear(ref, nullptr));
}

int fastFitness(ColumnCube& cube, const Conf& conf, const FitnessReference& ref) {
  evaluation_count::note();
  cube.draw(conf);
  return saturatedFitness(cube.scoreAndClear(ref));
}

ColumnRect changedColumns(const Conf& parent, const SphereChange& change, int n) {
  ColumnRect rect;
  if (change.removed >= 0) rect = sphereColumns(parent.data[change.removed], n);
  if (change.added) rect = boundingRect(rect, sphereColumns(change.sphere, n));
  return rect;
}

// Cost model, in column visits: a full evaluation draws every sphere's box
// and passes over all n^2 columns; the incremental one draws the other
// spheres only where they meet the changed columns and passes over those
// twice (parent and child).
bool incrementalPays(const Conf& parent, const SphereChange& change, int n) {
  const ColumnRect rect = changedColumns(parent, change, n);
  const i64 words = (n + 63) / 64;
  i64 full = static_cast<i64>(n) * n * words;
  i64 incremental = 2 * rect.area() * words;
  for (std::size_t k = 0; k < parent.data.size(); ++k) {
    const ColumnRect box = sphereColumns(parent.data[k], n);
    full += box.area();
    if (static_cast<int>(k) != change.removed) incremental += intersect(box, rect).area();
  }
  if (change.added) full += sphereColumns(change.sphere, n).area();
  return incremental < full;
}

namespace {

int incrementalBlocks(ColumnCube& cube, const Conf& parent, int parentFitness,
                      const SphereChange& change, const Proj* ref, std::size_t blocks) {
  const int n = cube.side();
  const int w = cube.wordsPerColumn();
  const ColumnRect rect = changedColumns(parent, change, n);
  if (rect.empty()) return parentFitness;
  // The rectangle's columns at the start of the scratch words, then the two
  // rows: at most n^2 + 2n columns, which allocate provides.
  u64* common = cube.words();
  const std::size_t rw = static_cast<std::size_t>(rect.y1 - rect.y0);
  u64* oldRow = common + static_cast<std::size_t>(rect.area()) * w;
  u64* newRow = oldRow + rw * w;
  const i64 delta = changeDelta(common, oldRow, newRow, n, w, cube.vectorKernels(), parent, change,
                                rect, ref, blocks);
  return saturatedFitness(static_cast<i64>(parentFitness) + delta);
}

}  // namespace

int incrementalFitness(ColumnCube& cube, const Conf& parent, int parentFitness,
                       const SphereChange& change, const Proj* ref) {
  evaluation_count::note();
  return incrementalBlocks(cube, parent, parentFitness, change, ref, 3);
}

int incrementalFitness(ColumnCube& cube, const Conf& parent, int parentFitness,
                       const SphereChange& change, const FitnessReference& ref) {
  evaluation_count::note();
  return incrementalBlocks(cube, parent, parentFitness, change, ref.values(),
                           ref.equalBlocks() ? 1 : 3);
}
