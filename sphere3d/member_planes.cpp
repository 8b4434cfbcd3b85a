// The member planes: building them, and scoring a one-sphere child from them.

#include "sphere3d/member_planes.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "sphere3d/bit_spread.h"
#include "sphere3d/column_kernels.h"
#include "sphere3d/kernel_attributes.h"
#include "sphere3d/side_counts.h"
#include "support/check.h"
#include "support/evaluation_count.h"

using namespace column_kernels;

namespace {

// What column i of the view along z contributes with count c: three-axis
// projections compare it with block 0 alone; z-only ones with each of the
// three blocks (three times block 0 when they are equal).
SPHERE3D_INLINE i64 columnTerms(const FitnessReference& ref, std::size_t block, std::size_t i,
                                int c) {
  return column_kernels::columnTerms(ref.values(), block, i, c, zViewBlocks(ref));
}

// Scratch of one thread: the columns of the removed and of the added sphere, and the changes of the
// counts along y and x. Grown, never shrunk, so that scoring allocates only when the side grows.
struct ChildScratch {
  std::vector<u64> removed, added;
  std::vector<int> alongY, alongX;
  // Per column of the rows changed, 64 byte-sized changes along x (AVX2).
  std::vector<std::int8_t> alongXBytes;
};

ChildScratch& childScratch() {
  thread_local ChildScratch scratch;
  return scratch;
}

// Sizes v to at least `size` zeroed elements; the elements past what was
// used stay zero, as every user clears what it set.
template <class T>
void reserveZeroed(std::vector<T>& v, std::size_t size) {
  if (v.size() < size) v.assign(size, T{});
}

// Adds `sign` to the counts along y (row x) and along x (row y) at every z
// = zBase + bit of `bits`; widens [zlo, zhi] to them.
SPHERE3D_INLINE void addSideChange(u64 bits, int zBase, int x, int y, int n, int sign,
                                   ChildScratch& s, int& zlo, int& zhi) {
  if (bits == 0) return;
  zlo = std::min(zlo, zBase + __builtin_ctzll(bits));
  zhi = std::max(zhi, zBase + 63 - __builtin_clzll(bits));
  for (; bits; bits &= bits - 1) {
    const int z = zBase + __builtin_ctzll(bits);
    s.alongY[static_cast<std::size_t>(x) * n + z] += sign;
    s.alongX[static_cast<std::size_t>(y) * n + z] += sign;
  }
}

}  // namespace

std::size_t MemberPlanes::bytesFor(int n, ProjectionMode mode) {
  const std::size_t block = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  const std::size_t w = (static_cast<std::size_t>(n) + 63) / 64;
  std::size_t bytes = 2 * block * w * sizeof(u64);
  if (mode == ProjectionMode::kThreeAxis) bytes += 2 * block * sizeof(std::uint16_t);
  return bytes;
}

SPHERE3D_CLONES
int MemberPlanes::membersWithin(std::uint64_t budgetBytes, int n, ProjectionMode mode,
                                int popSize) {
  if (n < 1 || popSize < 1) return 0;
  const std::uint64_t fit = budgetBytes / bytesFor(n, mode);
  return static_cast<int>(std::min<std::uint64_t>(fit, static_cast<std::uint64_t>(popSize)));
}

SPHERE3D_CLONES
bool MemberPlanes::build(const Conf& conf, int n, ProjectionMode mode, ColumnCube& scratch) {
  valid_ = false;
  if (n < 1 || n > 65535 || scratch.side() != n) return false;
  const int w = (n + 63) / 64;
  const std::size_t block = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  const bool threeAxis = mode == ProjectionMode::kThreeAxis;
  // Planes of the same size are clear outside the columns drawn last: only
  // those are cleared again.
  const bool reuse = cover_.size() == block * w && n_ == n && mode_ == mode;
  try {
    if (reuse) {
      clearDrawn();
    } else {
      cover_.assign(block * w, 0);
      shared_.assign(block * w, 0);
      alongY_.assign(threeAxis ? block : 0, 0);
      alongX_.assign(threeAxis ? block : 0, 0);
    }
  } catch (const std::bad_alloc&) {
    *this = MemberPlanes{};
    return false;
  }
  if (!prepareScratch(n, mode)) {
    *this = MemberPlanes{};
    return false;
  }
  n_ = n;
  w_ = w;
  mode_ = mode;
  drawn_ = ColumnRect{};
  for (const Rudavi& s : conf.data) drawn_ = boundingRect(drawn_, sphereColumns(s, n));
  for (const Rudavi& s : conf.data)
    drawSphereLayered(s, n, w, scratch.vectorKernels(), cover_.data(), shared_.data(),
                      scratch.words());
  if (threeAxis) countSides(scratch.vectorKernels());
  valid_ = true;
  return true;
}

int MemberPlanes::covered(int x, int y, int z) const {
  if (!valid_ || x < 0 || y < 0 || z < 0 || x >= n_ || y >= n_ || z >= n_) return 0;
  const std::size_t at = (static_cast<std::size_t>(x) * n_ + y) * w_ + z / 64;
  return static_cast<int>((cover_[at] >> (z % 64)) & 1);
}

int MemberPlanes::sharedVoxel(int x, int y, int z) const {
  if (!valid_ || x < 0 || y < 0 || z < 0 || x >= n_ || y >= n_ || z >= n_) return 0;
  const std::size_t at = (static_cast<std::size_t>(x) * n_ + y) * w_ + z / 64;
  return static_cast<int>((shared_[at] >> (z % 64)) & 1);
}

// The counts along y and x of the cover: with the byte counters of
// side_counts.h where they run, else bit by bit.
void MemberPlanes::countSides(bool vectorKernels) {
  thread_local std::vector<std::uint8_t> bytes;
  const std::size_t row = side_counts::rowBytes(w_);
  const std::size_t rows = static_cast<std::size_t>(n_) * row;
  bool counters = vectorKernels && side_counts::available(n_);
  if (counters) {
    try {
      reserveZeroed(bytes, 2 * rows);
    } catch (const std::bad_alloc&) {
      counters = false;  // counted bit by bit instead
    }
  }
  if (counters) {
    std::uint8_t* alongY = bytes.data();
    std::uint8_t* alongX = alongY + rows;
    side_counts::countAlongYAndX(cover_.data(), n_, w_, drawn_, alongY, alongX, nullptr);
    for (int x = drawn_.x0; x < drawn_.x1; ++x)
      for (int z = 0; z < n_; ++z) {
        std::uint8_t& c = alongY[static_cast<std::size_t>(x) * row + z];
        alongY_[static_cast<std::size_t>(x) * n_ + z] = c;
        c = 0;
      }
    for (int y = drawn_.y0; y < drawn_.y1; ++y)
      for (int z = 0; z < n_; ++z) {
        std::uint8_t& c = alongX[static_cast<std::size_t>(y) * row + z];
        alongX_[static_cast<std::size_t>(y) * n_ + z] = c;
        c = 0;
      }
    return;
  }
  for (int x = drawn_.x0; x < drawn_.x1; ++x)
    for (int y = drawn_.y0; y < drawn_.y1; ++y) {
      const u64* c = cover_.data() + (static_cast<std::size_t>(x) * n_ + y) * w_;
      for (int j = 0; j < w_; ++j)
        for (u64 b = c[j]; b; b &= b - 1) {
          const int z = j * 64 + __builtin_ctzll(b);
          ++alongY_[static_cast<std::size_t>(x) * n_ + z];
          ++alongX_[static_cast<std::size_t>(y) * n_ + z];
        }
    }
}

void MemberPlanes::clearDrawn() {
  const std::size_t rw = static_cast<std::size_t>(drawn_.y1 - drawn_.y0) * w_;
  for (int x = drawn_.x0; x < drawn_.x1; ++x) {
    const std::size_t at = (static_cast<std::size_t>(x) * n_ + drawn_.y0) * w_;
    std::memset(cover_.data() + at, 0, rw * sizeof(u64));
    std::memset(shared_.data() + at, 0, rw * sizeof(u64));
  }
  if (mode_ != ProjectionMode::kThreeAxis || drawn_.empty()) return;
  const std::size_t row = static_cast<std::size_t>(n_) * sizeof(std::uint16_t);
  for (int x = drawn_.x0; x < drawn_.x1; ++x)
    std::memset(alongY_.data() + static_cast<std::size_t>(x) * n_, 0, row);
  for (int y = drawn_.y0; y < drawn_.y1; ++y)
    std::memset(alongX_.data() + static_cast<std::size_t>(y) * n_, 0, row);
}

bool MemberPlanes::prepareScratch(int n, ProjectionMode mode) {
  const std::size_t block = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  const std::size_t w = (static_cast<std::size_t>(n) + 63) / 64;
  ChildScratch& s = childScratch();
  try {
    reserveZeroed(s.removed, block * w);
    reserveZeroed(s.added, block * w);
    if (mode == ProjectionMode::kThreeAxis) {
      reserveZeroed(s.alongY, block);
      reserveZeroed(s.alongX, block);
      reserveZeroed(s.alongXBytes, 64 * static_cast<std::size_t>(n));
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

SPHERE3D_CLONES
// With the reference's column sums only the columns of drawn_ are counted
// along z: the others are clear, so they count their reference values whole.
std::int64_t MemberPlanes::fitnessSum(const FitnessReference& ref) const {
  DCHECK(valid_ && ref.side() == n_ && ref.mode() == mode_);
  const std::size_t block = static_cast<std::size_t>(n_) * static_cast<std::size_t>(n_);
  const auto columnSum = [&](std::size_t i) {
    int c = 0;
    for (int j = 0; j < w_; ++j) c += __builtin_popcountll(cover_[i * w_ + j]);
    return columnTerms(ref, block, i, c);
  };
  i64 sum = 0;
  if (ref.hasColumnSums()) {
    sum = ref.emptyColumnsOutside(drawn_);
    for (int x = drawn_.x0; x < drawn_.x1; ++x)
      for (int y = drawn_.y0; y < drawn_.y1; ++y)
        sum += columnSum(static_cast<std::size_t>(x) * n_ + static_cast<std::size_t>(y));
  } else {
    for (std::size_t i = 0; i < block; ++i) sum += columnSum(i);
  }
  if (mode_ == ProjectionMode::kThreeAxis) {
    const Proj* v = ref.values();
    for (std::size_t k = 0; k < block; ++k)
      sum += absDiff(v[block + k], alongY_[k]) + absDiff(v[2 * block + k], alongX_[k]);
  }
  return sum;
}

namespace {

// The columns [lo, hi) of row x over which sphere s (clipped to `box`, its
// columns in the cube) can set voxels: its chord |y - cy| <= floor(sqrt(r^2
// - (x - cx)^2)). Empty (lo >= hi) when the row misses it.
struct Chord {
  int lo = 0, hi = 0;
};

SPHERE3D_INLINE Chord chordAt(const Rudavi& s, const ColumnRect& box, int x) {
  if (box.empty() || x < box.x0 || x >= box.x1) return {};
  const i64 a = i64{x} - s.x, r = s.r;
  const i64 half = static_cast<i64>(exactIsqrt(static_cast<u64>(r * r - a * a)));
  return {static_cast<int>(std::max<i64>(box.y0, s.y - half)),
          static_cast<int>(std::min<i64>(box.y1, s.y + half + 1))};
}

struct RowSpan {
  int lo, hi;
};

// The columns of row x where either chord lies.
SPHERE3D_INLINE RowSpan spanOf(const Chord& a, const Chord& b) {
  if (a.lo >= a.hi) return {b.lo, b.hi};
  if (b.lo >= b.hi) return {a.lo, a.hi};
  return {std::min(a.lo, b.lo), std::max(a.hi, b.hi)};
}

// The change of the fitness over the columns [lo, hi) of row x: the
// member's column words c, the child's (c less gone's voxels outside
// shared) with come's. Clears gone and come as it reads them. W > 0 fixes
// the words per column; kThreeAxis also adds the voxels that come and go
// to the side counts' changes.
template <int W, bool kThreeAxis>
SPHERE3D_INLINE i64 rowChange(const u64* cover, const u64* shared, u64* gone, u64* come,
                              int runtimeW, int x, int lo, int hi, int n,
                              const FitnessReference& ref, ChildScratch& s, int& zlo, int& zhi) {
  const int w = W > 0 ? W : runtimeW;
  const std::size_t block = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  i64 delta = 0;
  for (int y = lo; y < hi; ++y) {
    const std::size_t at = static_cast<std::size_t>(y - lo) * w;
    const std::size_t i = static_cast<std::size_t>(x) * n + y;
    const u64* c = cover + i * w;
    const u64* sh = shared + i * w;
    u64* g = gone + at;
    u64* m = come + at;
    // Words that change add their counts' difference; a column's terms
    // need its whole count, taken only when a word changed.
    int gained = 0;
    for (int j = 0; j < w; ++j) {
      const u64 next = (c[j] & ~(g[j] & ~sh[j])) | m[j];
      g[j] = m[j] = 0;
      if (next == c[j]) continue;
      gained += __builtin_popcountll(next) - __builtin_popcountll(c[j]);
      if constexpr (kThreeAxis) {
        addSideChange(next & ~c[j], 64 * j, x, y, n, +1, s, zlo, zhi);
        addSideChange(c[j] & ~next, 64 * j, x, y, n, -1, s, zlo, zhi);
      }
    }
    int before = 0;
    if (gained != 0)
      for (int j = 0; j < w; ++j) before += __builtin_popcountll(c[j]);
    const int after = before + gained;
    if (gained != 0)
      delta += columnTerms(ref, block, i, after) - columnTerms(ref, block, i, before);
  }
  return delta;
}

template <bool kThreeAxis>
SPHERE3D_INLINE i64 rowChangeAnyW(const u64* cover, const u64* shared, u64* gone, u64* come, int w,
                                  int x, int lo, int hi, int n, const FitnessReference& ref,
                                  ChildScratch& s, int& zlo, int& zhi) {
  switch (w) {
    case 1:
      return rowChange<1, kThreeAxis>(cover, shared, gone, come, w, x, lo, hi, n, ref, s, zlo, zhi);
    case 2:
      return rowChange<2, kThreeAxis>(cover, shared, gone, come, w, x, lo, hi, n, ref, s, zlo, zhi);
    default:
      return rowChange<0, kThreeAxis>(cover, shared, gone, come, w, x, lo, hi, n, ref, s, zlo, zhi);
  }
}

#if SPHERE3D_HAVE_AVX2
// The change of the terms of one row of a side view: its n counts against
// the reference's n values (all within 0 ... 255), the counts changed by
// the bytes `changes` (0 at z >= n); `lanes` has bit z set where a change
// may be.
SPHERE3D_AVX2 SPHERE3D_INLINE i64 sideRowChange(const std::uint16_t* counts, const Proj* ref,
                                                const std::int8_t* changes, int n, u64 lanes) {
  __m256i sum = _mm256_setzero_si256();
  int z = 0;
  for (; z + 8 <= n; z += 8) {
    if (((lanes >> z) & 0xff) == 0) continue;
    const __m256i d =
        _mm256_cvtepi8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(changes + z)));
    const __m256i c =
        _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(counts + z)));
    const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ref + z));
    const __m256i after = _mm256_abs_epi32(_mm256_sub_epi32(r, _mm256_add_epi32(c, d)));
    const __m256i before = _mm256_abs_epi32(_mm256_sub_epi32(r, c));
    sum = _mm256_add_epi32(sum, _mm256_sub_epi32(after, before));
  }
  alignas(32) std::int32_t lane[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lane), sum);
  i64 delta = 0;
  for (const std::int32_t v : lane) delta += v;
  for (; z < n; ++z)
    if (changes[z] != 0)
      delta += absDiff(ref[z], counts[z] + changes[z]) - absDiff(ref[z], counts[z]);
  return delta;
}

// The rows of a three-axis child with one word per column (n <= 64) and the
// reference's side values within 0 ... 255 (so that 32-bit lanes hold every
// term): the view along z changes as in rowChange; the side counts' changes
// are summed as bytes, a byte per z: each word that changes gives +1 for
// the voxels that come and -1 for those that go (BitSpread). A row's bytes
// are the changes of its counts along y (alongY), compared with the
// reference when the row ends; each column's bytes gather its changes along
// x (alongX) over the rows (at most 64, so a byte holds them), compared
// after the last row.
SPHERE3D_AVX2 i64 rowsWithSidesAvx2(const u64* cover, const u64* shared,
                                    const std::uint16_t* alongY, const std::uint16_t* alongX,
                                    const Rudavi& gone, const ColumnRect& rg, const Rudavi& come,
                                    const ColumnRect& rc, const ColumnRect& rect, int n,
                                    const FitnessReference& ref, ChildScratch& s) {
  const BitSpread spread;
  const Proj* v = ref.values();
  const std::size_t block = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  const int rw = rect.y1 - rect.y0;
  std::int8_t* const columns = s.alongXBytes.data() - 64 * static_cast<std::ptrdiff_t>(rect.y0);
  u64 changed = 0;
  i64 delta = 0;
  for (int x = rect.x0; x < rect.x1; ++x) {
    const RowSpan span = spanOf(chordAt(gone, rg, x), chordAt(come, rc, x));
    if (span.lo >= span.hi) continue;
    const std::size_t at =
        static_cast<std::size_t>(x - rect.x0) * rw + static_cast<std::size_t>(span.lo - rect.y0);
    u64* g = s.removed.data() + at;
    u64* m = s.added.data() + at;
    __m256i rowLo = _mm256_setzero_si256(), rowHi = _mm256_setzero_si256();
    u64 rowChanged = 0;
    for (int y = span.lo; y < span.hi; ++y, ++g, ++m) {
      const std::size_t i = static_cast<std::size_t>(x) * n + y;
      const u64 c = cover[i];
      const u64 next = (c & ~(*g & ~shared[i])) | *m;
      *g = *m = 0;
      if (next == c) continue;
      rowChanged |= next ^ c;
      delta += columnTerms(ref, block, i, __builtin_popcountll(next)) -
               columnTerms(ref, block, i, __builtin_popcountll(c));
      __m256i inLo, inHi, outLo, outHi;
      spread(next & ~c, inLo, inHi);
      spread(c & ~next, outLo, outHi);
      const __m256i lo = _mm256_sub_epi8(inLo, outLo), hi = _mm256_sub_epi8(inHi, outHi);
      rowLo = _mm256_add_epi8(rowLo, lo);
      rowHi = _mm256_add_epi8(rowHi, hi);
      __m256i* column = reinterpret_cast<__m256i*>(columns + 64 * static_cast<std::ptrdiff_t>(y));
      _mm256_storeu_si256(column, _mm256_add_epi8(_mm256_loadu_si256(column), lo));
      _mm256_storeu_si256(column + 1, _mm256_add_epi8(_mm256_loadu_si256(column + 1), hi));
    }
    if (rowChanged == 0) continue;
    changed |= rowChanged;
    const std::size_t row = static_cast<std::size_t>(x) * n;
    alignas(32) std::int8_t bytes[64];
    _mm256_store_si256(reinterpret_cast<__m256i*>(bytes), rowLo);
    _mm256_store_si256(reinterpret_cast<__m256i*>(bytes + 32), rowHi);
    delta += sideRowChange(alongY + row, v + block + row, bytes, n, rowChanged);
  }
  if (changed == 0) return delta;
  for (int y = rect.y0; y < rect.y1; ++y) {
    __m256i* column = reinterpret_cast<__m256i*>(columns + 64 * static_cast<std::ptrdiff_t>(y));
    const __m256i lo = _mm256_loadu_si256(column), hi = _mm256_loadu_si256(column + 1);
    const __m256i any = _mm256_or_si256(lo, hi);
    if (_mm256_testz_si256(any, any)) continue;
    const std::size_t row = static_cast<std::size_t>(y) * n;
    delta += sideRowChange(alongX + row, v + 2 * block + row,
                           columns + 64 * static_cast<std::ptrdiff_t>(y), n, changed);
    _mm256_storeu_si256(column, _mm256_setzero_si256());
    _mm256_storeu_si256(column + 1, _mm256_setzero_si256());
  }
  return delta;
}
#endif

// The change of the side views' terms: every count along y and along x
// that the child's voxels changed, in the rows the change reached; clears
// the changes.
i64 sideChange(const FitnessReference& ref, const std::vector<std::uint16_t>& alongY,
               const std::vector<std::uint16_t>& alongX, const ColumnRect& rect, int zlo, int zhi,
               int n, ChildScratch& s) {
  const std::size_t block = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  const Proj* v = ref.values();
  i64 delta = 0;
  for (int x = rect.x0; x < rect.x1; ++x)
    for (int z = zlo; z <= zhi; ++z) {
      const std::size_t k = static_cast<std::size_t>(x) * n + z;
      int& d = s.alongY[k];
      if (d == 0) continue;
      delta += absDiff(v[block + k], alongY[k] + d) - absDiff(v[block + k], alongY[k]);
      d = 0;
    }
  for (int y = rect.y0; y < rect.y1; ++y)
    for (int z = zlo; z <= zhi; ++z) {
      const std::size_t k = static_cast<std::size_t>(y) * n + z;
      int& d = s.alongX[k];
      if (d == 0) continue;
      delta += absDiff(v[2 * block + k], alongX[k] + d) - absDiff(v[2 * block + k], alongX[k]);
      d = 0;
    }
  return delta;
}

}  // namespace

// Over the chords of the removed and the added sphere, row by row: the
// member's column is `cover`; the child's is cover less the removed
// sphere's voxels that no other sphere sets, with the added sphere's
// voxels. Where the counts differ, the column's terms change; in three-axis
// mode every voxel that comes or goes also changes one count along y and
// one along x.
SPHERE3D_CLONES
int MemberPlanes::childFitness(const Conf& parent, int parentFitness, const SphereChange& change,
                               const FitnessReference& ref, ColumnCube& scratch) const {
  DCHECK(valid_ && ref.side() == n_ && ref.mode() == mode_);
  DCHECK(parentFitness >= 0 && parentFitness < INT_MAX);
  evaluation_count::note();
  const int n = n_, w = w_;
  const bool avx2 = scratch.vectorKernels();
  const Rudavi none{};
  const Rudavi& k =
      change.removed >= 0 ? parent.data[static_cast<std::size_t>(change.removed)] : none;
  const ColumnRect rk = change.removed >= 0 ? sphereColumns(k, n) : ColumnRect{};
  const ColumnRect rs = change.added ? sphereColumns(change.sphere, n) : ColumnRect{};
  if (rk.empty() && rs.empty()) return parentFitness;
  const ColumnRect rect = boundingRect(rk, rs);

  // Sized by prepareScratch on this thread: nothing is allocated here.
  ChildScratch& s = childScratch();
  const bool threeAxis = mode_ == ProjectionMode::kThreeAxis;
  // Both spheres drawn over rect's columns, rows of rw columns.
  const int rw = rect.y1 - rect.y0;
  if (!rk.empty()) drawSphereColumns(k, n, w, avx2, rk, s.removed.data(), rect.x0, rect.y0, rw);
  if (!rs.empty())
    drawSphereColumns(change.sphere, n, w, avx2, rs, s.added.data(), rect.x0, rect.y0, rw);
#if SPHERE3D_HAVE_AVX2
  // Side values a byte cannot hold take the rows below.
  if (threeAxis && w == 1 && avx2 && ref.sideBytes() != nullptr)
    return saturatedFitness(parentFitness + rowsWithSidesAvx2(cover_.data(), shared_.data(),
                                                              alongY_.data(), alongX_.data(), k, rk,
                                                              change.sphere, rs, rect, n, ref, s));
#endif
  i64 delta = 0;
  int zlo = n, zhi = -1;
  for (int x = rect.x0; x < rect.x1; ++x) {
    const Chord ck = chordAt(k, rk, x), cs = chordAt(change.sphere, rs, x);
    const RowSpan span = spanOf(ck, cs);
    if (span.lo >= span.hi) continue;
    const std::size_t at =
        (static_cast<std::size_t>(x - rect.x0) * rw + static_cast<std::size_t>(span.lo - rect.y0)) *
        w;
    u64* gone = s.removed.data() + at;
    u64* come = s.added.data() + at;
    delta += threeAxis ? rowChangeAnyW<true>(cover_.data(), shared_.data(), gone, come, w, x,
                                             span.lo, span.hi, n, ref, s, zlo, zhi)
                       : rowChangeAnyW<false>(cover_.data(), shared_.data(), gone, come, w, x,
                                              span.lo, span.hi, n, ref, s, zlo, zhi);
  }
  if (threeAxis && zlo <= zhi) delta += sideChange(ref, alongY_, alongX_, rect, zlo, zhi, n, s);
  return saturatedFitness(parentFitness + delta);
}
