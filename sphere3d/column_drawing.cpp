// The drawing of spheres into the bit-column cube, and the cube itself.

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "sphere3d/column_cube.h"
#include "sphere3d/column_kernels.h"
#include "sphere3d/drawn_spheres.h"
#include "sphere3d/side_counts.h"

using namespace column_kernels;

namespace {

#if SPHERE3D_HAVE_AVX2
// What the masks of one row of a plan's columns come from: the row's cells
// (each h + 1, or 0) and, for radii with a stamp, the stamp's words for them
// with the shifts that place them (drawPlanAvx2).
struct RowMasks {
  const HeightCell* cells;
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
      const __m256i h = _mm256_sub_epi64(
          _mm256_cvtepu16_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(m.cells + k))),
          one);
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
        _mm256_storeu_si256(
            both, _mm256_or_si256(_mm256_loadu_si256(both), _mm256_and_si256(before, mask)));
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
          _mm_storeu_si128(both, _mm_or_si128(_mm_loadu_si128(both), _mm_and_si128(before, mask)));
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
#endif

}  // namespace

namespace column_kernels {

// Each large radius's table is built once, under the lock, and published
// through its atomic pointer; readers that find it set need no lock.
const HeightCell* largeHeightTable(int r) {
  DCHECK(kEagerRadius < r && r <= kTableRadius);
  static std::atomic<const HeightCell*> published[kTableRadius + 1];
  static std::mutex building;
  static std::vector<std::vector<HeightCell>> tables(kTableRadius + 1);
  std::atomic<const HeightCell*>& slot = published[r];
  if (const HeightCell* t = slot.load(std::memory_order_acquire)) return t;
  const std::lock_guard<std::mutex> lock(building);
  if (const HeightCell* t = slot.load(std::memory_order_relaxed)) return t;
  std::vector<HeightCell>& cells = tables[static_cast<std::size_t>(r)];
  try {
    cells.reserve(static_cast<std::size_t>(r + 1) * 2 * static_cast<std::size_t>(r));
    appendHeightTable(cells, r);
  } catch (const std::bad_alloc&) {
    std::vector<HeightCell>().swap(cells);
    return nullptr;
  }
  slot.store(cells.data(), std::memory_order_release);
  return cells.data();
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
//
// kLayered draws into two planes of the whole cube instead (ox = oy = 0, rw
// = n): `shared` gets the mask's bits already set in `out`, then `out` gets
// the mask (member_planes.h).
template <bool kLayered>
SPHERE3D_AVX2 void drawPlanAvx2(const SpherePlan& p, const ColumnRect& clip, u64* out, int ox,
                                int oy, int rw, u64* shared) {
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
    const HeightCell* row = p.table + a * 2 * p.r;
    const i64 half = row[p.r] - 1;
    const int ylo = static_cast<int>(std::max<i64>(clip.y0, p.cy - half));
    const int yhi = static_cast<int>(std::min<i64>(clip.y1, p.cy + half + 1));
    if (ylo >= yhi) continue;
    for (int e = 0; e < rows; ++e) lines[e] += static_cast<std::size_t>(ylo - oy);
    const HeightCell* cells = row + (ylo - p.cy + p.r);
    RowMasks m{cells,    p.stamp ? p.stamp + (cells - p.table) : nullptr,
               p.cz,     p.zlo,
               p.zhi,    upBits,
               downBits, topWord};
    const int count = yhi - ylo;
    const std::ptrdiff_t toShared = kLayered ? shared - out : 0;
    if (m.stamp) {
      if (rows == 2)
        drawRowAvx2<2, true, kLayered>(m, lines, count, toShared);
      else
        drawRowAvx2<1, true, kLayered>(m, lines, count, toShared);
    } else {
      if (rows == 2)
        drawRowAvx2<2, false, kLayered>(m, lines, count, toShared);
      else
        drawRowAvx2<1, false, kLayered>(m, lines, count, toShared);
    }
  }
}

template void drawPlanAvx2<false>(const SpherePlan&, const ColumnRect&, u64*, int, int, int, u64*);
template void drawPlanAvx2<true>(const SpherePlan&, const ColumnRect&, u64*, int, int, int, u64*);
#endif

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

}  // namespace column_kernels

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

ColumnRect ColumnCube::drawColumns(const Conf& conf) {
  return drawConf(words_.get(), n_, w_, avx2_, conf.data.data(), conf.data.size(), Axis::z);
}

bool ColumnCube::isClear() const {
  for (std::size_t i = 0; i < columnWords_; ++i)
    if (words_[i] != 0) return false;
  return true;
}

void ColumnCube::clear() {
  if (words_) std::memset(words_.get(), 0, columnWords_ * sizeof(u64));
}
