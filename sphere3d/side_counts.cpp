// The counts along y and x from the z view's bit columns.
//
// Column (x, y) of the view along z holds bit z of voxel (x, y, z) for
// every z. The count along y at (x, z) is the number of columns (x, y),
// y = 0 ... n - 1, whose bit z is set, and the count along x at (y, z) the
// number of columns (x, y), x = 0 ... n - 1, whose bit z is set. So every
// set bit z of column (x, y) adds exactly one to counter (x, z) along y and
// one to counter (y, z) along x, and nothing else does: summing the columns'
// bits position by position gives both views exactly, whatever the spheres
// and however they overlap, since the union is already in the bits.
//
// The counters are bytes, one per bit position: a count is at most n, and
// n <= 255. A column word is spread into 64 bytes of 0 or 0xff (a byte per
// bit), and subtracting that adds 1 where a bit is set; a row of counters
// is as long as a column's words (the counters past n stay 0, as bits at
// z >= n are never set). Counters along y of one row x stay in registers
// while the row's columns pass; counters along x are updated in memory,
// each row on its own 64-byte words, so that no load waits for an
// overlapping store of the column before.

#include "sphere3d/side_counts.h"

#include <cstring>
#include <vector>

#include "sphere3d/bit_spread.h"

#if defined(__x86_64__) && defined(__GNUC__)
#define SIDE_COUNTS_AVX2 1
#include <immintrin.h>
#else
#define SIDE_COUNTS_AVX2 0
#endif

namespace side_counts {

namespace {

using i64 = std::int64_t;
using u64 = std::uint64_t;

// One row's counters [from, to) against the row's reference values.
i64 compareScalar(std::uint8_t* counts, const Proj* ref, int from, int to, Proj* out) {
  i64 sum = 0;
  for (int z = from; z < to; ++z) {
    const i64 d = static_cast<i64>(ref[z]) - counts[z];
    sum += d < 0 ? -d : d;
    if (out) out[z] = counts[z];
    counts[z] = 0;
  }
  return sum;
}

#if SIDE_COUNTS_AVX2

#define SIDE_COUNTS_TARGET __attribute__((target("avx2,popcnt")))

// R rows x ... x + R - 1 at once: their counters along y in registers
// (2 W each), and each counter word along x read and written once for the
// R columns (x, y) ... (x + R - 1, y), which are summed first (at most R per
// byte). Three rows for one word per column, two for two: the counters
// along y then still fit the registers with the spreading's constants.
// With refY the finished counters along y are compared with it at once
// (their sum of differences is returned) instead of stored.
//
// With refZ (kScoreZ) the pass along z is done on the way: each column's
// voxel count (the popcount of its words) is compared with refZ at once, its
// term added to the sum, and the column cleared. Those scalar steps run
// beside the vector ones, so the z pass costs next to nothing.
template <int W, int R, bool kScoreZ>
SIDE_COUNTS_TARGET i64 countRows(u64* words, int n, int x0, int y0, int y1, std::uint8_t* alongY,
                                 std::uint8_t* alongX, const std::uint8_t* refY, const Proj* refZ) {
  const BitSpread spread;
  const std::size_t un = static_cast<std::size_t>(n);
  constexpr std::size_t kRow = rowBytes(W);
  __m256i acc[R][2 * W];
  for (int r = 0; r < R; ++r)
    for (int j = 0; j < 2 * W; ++j) acc[r][j] = _mm256_setzero_si256();
  const std::size_t x = static_cast<std::size_t>(x0);
  u64* column = words + (x * un + static_cast<std::size_t>(y0)) * W;
  std::uint8_t* counters = alongX + static_cast<std::size_t>(y0) * kRow;
  const Proj* zRef = kScoreZ ? refZ + x * un + static_cast<std::size_t>(y0) : nullptr;
  i64 zSum = 0;
  for (int y = y0; y < y1; ++y, column += W, counters += kRow) {
    if constexpr (kScoreZ) {
      for (int r = 0; r < R; ++r) {
        int count = 0;
        for (int j = 0; j < W; ++j) count += __builtin_popcountll(column[r * un * W + j]);
        const i64 d = static_cast<i64>(zRef[r * un]) - count;
        zSum += d < 0 ? -d : d;
      }
      ++zRef;
    }
    for (int j = 0; j < W; ++j) {
      u64 any = 0;
      for (int r = 0; r < R; ++r) any |= column[r * un * W + j];
      if (any == 0) continue;
      __m256i sumLo = _mm256_setzero_si256(), sumHi = _mm256_setzero_si256();
      for (int r = 0; r < R; ++r) {
        __m256i lo, hi;
        spread(column + r * un * W + j, lo, hi);
        acc[r][2 * j] = _mm256_add_epi8(acc[r][2 * j], lo);
        acc[r][2 * j + 1] = _mm256_add_epi8(acc[r][2 * j + 1], hi);
        sumLo = _mm256_add_epi8(sumLo, lo);
        sumHi = _mm256_add_epi8(sumHi, hi);
      }
      __m256i* at = reinterpret_cast<__m256i*>(counters + 64 * j);
      _mm256_storeu_si256(at, _mm256_add_epi8(sumLo, _mm256_loadu_si256(at)));
      _mm256_storeu_si256(at + 1, _mm256_add_epi8(sumHi, _mm256_loadu_si256(at + 1)));
      if constexpr (kScoreZ)
        for (int r = 0; r < R; ++r) column[r * un * W + j] = 0;
    }
  }
  if (refY) {
    __m256i sums = _mm256_setzero_si256();
    for (int r = 0; r < R; ++r) {
      const __m256i* row = reinterpret_cast<const __m256i*>(refY + (x + r) * kRow);
      for (int j = 0; j < 2 * W; ++j)
        sums = _mm256_add_epi64(sums, _mm256_sad_epu8(acc[r][j], _mm256_loadu_si256(row + j)));
    }
    alignas(32) i64 lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sums);
    return zSum + lanes[0] + lanes[1] + lanes[2] + lanes[3];
  }
  for (int r = 0; r < R; ++r) {
    __m256i* row = reinterpret_cast<__m256i*>(alongY + (x + r) * kRow);
    for (int j = 0; j < 2 * W; ++j) _mm256_storeu_si256(row + j, acc[r][j]);
  }
  return zSum;
}

// The words are written only with kScoreZ (cleared).
template <int W, bool kScoreZ>
SIDE_COUNTS_TARGET i64 countBox(u64* words, int n, const ColumnRect& box, std::uint8_t* alongY,
                                std::uint8_t* alongX, const std::uint8_t* refY, const Proj* refZ) {
  constexpr int R = W == 1 ? 3 : W == 2 ? 2 : 1;
  i64 sum = 0;
  int x = box.x0;
  for (; x + R <= box.x1; x += R)
    sum += countRows<W, R, kScoreZ>(words, n, x, box.y0, box.y1, alongY, alongX, refY, refZ);
  for (; x < box.x1; ++x)
    sum += countRows<W, 1, kScoreZ>(words, n, x, box.y0, box.y1, alongY, alongX, refY, refZ);
  return sum;
}

template <bool kScoreZ>
i64 countAnyWidth(u64* words, int n, int w, const ColumnRect& box, std::uint8_t* alongY,
                  std::uint8_t* alongX, const std::uint8_t* refY, const Proj* refZ) {
  switch (w) {
    case 1:
      return countBox<1, kScoreZ>(words, n, box, alongY, alongX, refY, refZ);
    case 2:
      return countBox<2, kScoreZ>(words, n, box, alongY, alongX, refY, refZ);
    case 3:
      return countBox<3, kScoreZ>(words, n, box, alongY, alongX, refY, refZ);
    case 4:
      return countBox<4, kScoreZ>(words, n, box, alongY, alongX, refY, refZ);
    default:
      return 0;
  }
}

// Rows of byte counters against rows of byte reference values in the same
// layout: one byte difference per counter, summed eight at a time.
SIDE_COUNTS_TARGET i64 compareBytesAvx2(std::uint8_t* counts, const std::uint8_t* ref,
                                        std::size_t from, std::size_t to) {
  __m256i sums = _mm256_setzero_si256();
  for (std::size_t i = from; i < to; i += 32) {
    __m256i* at = reinterpret_cast<__m256i*>(counts + i);
    const __m256i c = _mm256_loadu_si256(at);
    _mm256_storeu_si256(at, _mm256_setzero_si256());
    sums = _mm256_add_epi64(
        sums, _mm256_sad_epu8(c, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ref + i))));
  }
  alignas(32) i64 lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sums);
  return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

// The rows' counters eight at a time. |r - c| = max(r, c) - min(r, c) fits
// 32 bits unsigned for any int r, and its two halves are summed in 64-bit
// lanes. The last group of a row reads only the row's reference values
// (masked); its counters past n are 0, and the row's bytes reach that far.
SIDE_COUNTS_TARGET i64 compareRowsAvx2(std::uint8_t* counts, int n, std::size_t rowBytes,
                                       const Proj* ref, int rowBegin, int rowEnd, Proj* out) {
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i low32 = _mm256_set1_epi64x(0xffffffff);
  const int full = n & ~7;
  const __m256i tail = _mm256_cmpgt_epi32(_mm256_set1_epi32(n - full), lanes);
  __m256i accLow = _mm256_setzero_si256(), accHigh = _mm256_setzero_si256();
  for (int k = rowBegin; k < rowEnd; ++k) {
    std::uint8_t* row = counts + static_cast<std::size_t>(k) * rowBytes;
    const std::size_t at = static_cast<std::size_t>(k) * static_cast<std::size_t>(n);
    const Proj* r0 = ref + at;
    Proj* o0 = out ? out + at : nullptr;
    for (int i = 0; i < n; i += 8) {
      const __m256i c =
          _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + i)));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(row + i), _mm_setzero_si128());
      __m256i r;
      if (i < full) {
        r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r0 + i));
        if (o0) _mm256_storeu_si256(reinterpret_cast<__m256i*>(o0 + i), c);
      } else {
        r = _mm256_maskload_epi32(r0 + i, tail);
        if (o0) _mm256_maskstore_epi32(o0 + i, tail, c);
      }
      const __m256i d = _mm256_sub_epi32(_mm256_max_epi32(r, c), _mm256_min_epi32(r, c));
      accLow = _mm256_add_epi64(accLow, _mm256_and_si256(d, low32));
      accHigh = _mm256_add_epi64(accHigh, _mm256_srli_epi64(d, 32));
    }
  }
  alignas(32) i64 sums[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(sums), _mm256_add_epi64(accLow, accHigh));
  return sums[0] + sums[1] + sums[2] + sums[3];
}

bool processorHasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

#endif

}  // namespace

bool available(int n) {
#if SIDE_COUNTS_AVX2
  return n >= 1 && n <= kMaxSide && processorHasAvx2();
#else
  (void)n;
  return false;
#endif
}

std::int64_t countAlongYAndX(const std::uint64_t* words, int n, int w, const ColumnRect& box,
                             std::uint8_t* alongY, std::uint8_t* alongX, const std::uint8_t* refY) {
#if SIDE_COUNTS_AVX2
  if (box.empty()) return 0;
  // Only read: the form without kScoreZ never writes the words.
  return countAnyWidth<false>(const_cast<std::uint64_t*>(words), n, w, box, alongY, alongX, refY,
                              nullptr);
#else
  (void)words, (void)n, (void)w, (void)box, (void)alongY, (void)alongX, (void)refY;
  return 0;
#endif
}

std::int64_t countScoreZAndClear(std::uint64_t* words, int n, int w, const ColumnRect& box,
                                 std::uint8_t* alongY, std::uint8_t* alongX,
                                 const std::uint8_t* refY, const Proj* refZ) {
#if SIDE_COUNTS_AVX2
  if (box.empty()) return 0;
  return countAnyWidth<true>(words, n, w, box, alongY, alongX, refY, refZ);
#else
  (void)words, (void)n, (void)w, (void)box, (void)alongY, (void)alongX, (void)refY, (void)refZ;
  return 0;
#endif
}

bool referenceBytes(const Proj* alongY, const Proj* alongX, int n, std::vector<std::uint8_t>& out) {
  if (n < 1 || n > kMaxSide) return false;
  const int w = (n + 63) / 64;
  const std::size_t un = static_cast<std::size_t>(n);
  for (const Proj* block : {alongY, alongX})
    for (std::size_t i = 0; i < un * un; ++i)
      if (block[i] < 0 || block[i] > 255) return false;
  out.assign(2 * un * rowBytes(w), 0);
  for (std::size_t b = 0; b < 2; ++b) {
    const Proj* block = b == 0 ? alongY : alongX;
    std::uint8_t* rows = out.data() + b * un * rowBytes(w);
    for (std::size_t k = 0; k < un; ++k)
      for (std::size_t z = 0; z < un; ++z)
        rows[k * rowBytes(w) + z] = static_cast<std::uint8_t>(block[k * un + z]);
  }
  return true;
}

std::int64_t compareBytesAndClear(std::uint8_t* counts, const std::uint8_t* ref, int w,
                                  int rowBegin, int rowEnd) {
  const std::size_t from = static_cast<std::size_t>(rowBegin) * rowBytes(w);
  const std::size_t to = static_cast<std::size_t>(rowEnd) * rowBytes(w);
#if SIDE_COUNTS_AVX2
  if (processorHasAvx2()) return compareBytesAvx2(counts, ref, from, to);
#endif
  i64 sum = 0;
  for (std::size_t i = from; i < to; ++i) {
    sum += counts[i] > ref[i] ? counts[i] - ref[i] : ref[i] - counts[i];
    counts[i] = 0;
  }
  return sum;
}

std::int64_t compareAndClear(std::uint8_t* counts, int n, int w, const Proj* ref, int rowBegin,
                             int rowEnd, Proj* out) {
#if SIDE_COUNTS_AVX2
  if (processorHasAvx2())
    return compareRowsAvx2(counts, n, rowBytes(w), ref, rowBegin, rowEnd, out);
#endif
  i64 sum = 0;
  for (int k = rowBegin; k < rowEnd; ++k) {
    const std::size_t at = static_cast<std::size_t>(k) * static_cast<std::size_t>(n);
    sum += compareScalar(counts + static_cast<std::size_t>(k) * rowBytes(w), ref + at, 0, n,
                         out ? out + at : nullptr);
  }
  return sum;
}

}  // namespace side_counts
