// The scoring passes of the bit-column cube: the fused projection and
// fitness pass, the prepared reference, three-axis scoring and the full
// evaluation.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "sphere3d/column_cube.h"
#include "sphere3d/column_kernels.h"
#include "sphere3d/side_counts.h"
#include "support/evaluation_count.h"

using namespace column_kernels;

namespace {

#if SPHERE3D_HAVE_AVX2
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

}  // namespace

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

int saturatedFitness(std::int64_t sum) { return sum > INT_MAX ? INT_MAX : static_cast<int>(sum); }

// With the byte counters the spheres are drawn once, along z; the counts
// along y and x are summed from those columns (side_counts.cpp), before the
// pass along z clears them. Otherwise each view is drawn into the cube in
// turn (viewed() turns the spheres), counted against its block and cleared.
std::int64_t ColumnCube::scoreThreeAxis(const Conf& conf, const Proj* ref, Proj* proj,
                                        const FitnessReference* prepared) {
  DCHECK(isClear());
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
  // The side views' rows outside the box, and along x the rows inside it
  // byte by byte (the rows along y inside the box are counted already).
  const auto sideRowsBesideTheBox = [&] {
    return prepared->absRows(1, 0, box.x0) + prepared->absRows(1, box.x1, n_) +
           prepared->absRows(2, 0, box.y0) + prepared->absRows(2, box.y1, n_) +
           side_counts::compareBytesAndClear(
               alongX, bytes + static_cast<std::size_t>(n_) * side_counts::rowBytes(w_), w_, box.y0,
               box.y1);
  };
  if (bytes && prepared->hasColumnSums() && vectorKernels()) {
    // The pass along z inside the box is made by the side-view counting.
    sum += prepared->emptyColumnsOutside(box) +
           side_counts::countScoreZAndClear(words_.get(), n_, w_, box, alongY, alongX, bytes,
                                            prepared->values());
    return sum + sideRowsBesideTheBox();
  }
  sum += side_counts::countAlongYAndX(words_.get(), n_, w_, box, alongY, alongX, bytes);
  sum += prepared && !proj && prepared->hasColumnSums() ? scoreDrawnAndClear(*prepared, box)
                                                        : scoreBlockAndClear(ref, proj);
  if (bytes) return sum + sideRowsBesideTheBox();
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
  DCHECK(cube.isClear());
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
