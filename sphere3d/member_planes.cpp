// The member planes: building them, and scoring a one-sphere child from them.

#include "sphere3d/member_planes.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "support/evaluation_count.h"

namespace {

using i64 = std::int64_t;
using u64 = std::uint64_t;

constexpr std::size_t kBlocks = 3;

i64 absDiff(i64 a, i64 b) { return a > b ? a - b : b - a; }

// What column i of the view along z contributes with count c: three-axis
// projections compare it with block 0 alone; z-only ones with each of the
// three blocks (three times block 0 when they are equal).
i64 columnTerms(const FitnessReference& ref, std::size_t block, std::size_t i, int c) {
  const Proj* v = ref.values();
  if (ref.mode() == ProjectionMode::kThreeAxis) return absDiff(v[i], c);
  if (ref.equalBlocks()) return 3 * absDiff(v[i], c);
  return absDiff(v[i], c) + absDiff(v[block + i], c) + absDiff(v[2 * block + i], c);
}

// Scratch of one thread: two rectangles of columns for the removed and the
// added sphere, and the changes of the counts along y and x. Grown, never
// shrunk, so that scoring allocates only when the side grows.
struct ChildScratch {
  std::vector<u64> removed, added;
  std::vector<int> alongY, alongX;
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

// Draws s (when it has columns in rect) into the buffer of rect's columns.
void drawInto(const Rudavi& s, int n, int w, bool avx2, const ColumnRect& rect, u64* out) {
  drawSphereColumns(s, n, w, avx2, rect, out, rect.x0, rect.y0, rect.y1 - rect.y0);
}

// Adds `sign` to the counts along y (row x) and along x (row y) at every z
// = zBase + bit of `bits`; widens [zlo, zhi] to them.
void addSideChange(u64 bits, int zBase, int x, int y, int n, int sign, ChildScratch& s, int& zlo,
                   int& zhi) {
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

bool MemberPlanes::build(const Conf& conf, int n, ProjectionMode mode, ColumnCube& scratch) {
  valid_ = false;
  if (n < 1 || n > 65535 || scratch.side() != n) return false;
  const int w = (n + 63) / 64;
  const std::size_t block = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  try {
    cover_.assign(block * w, 0);
    shared_.assign(block * w, 0);
    if (mode == ProjectionMode::kThreeAxis) {
      alongY_.assign(block, 0);
      alongX_.assign(block, 0);
    } else {
      alongY_ = std::vector<std::uint16_t>();
      alongX_ = std::vector<std::uint16_t>();
    }
  } catch (const std::bad_alloc&) {
    *this = MemberPlanes{};
    return false;
  }
  n_ = n;
  w_ = w;
  mode_ = mode;
  // Each sphere is drawn alone into the scratch words over its own columns,
  // then laid on the planes: what it sets over what is covered is shared.
  u64* own = scratch.words();
  for (const Rudavi& s : conf.data) {
    const ColumnRect box = sphereColumns(s, n);
    if (box.empty()) continue;
    drawInto(s, n, w, scratch.vectorKernels(), box, own);
    const std::size_t rw = static_cast<std::size_t>(box.y1 - box.y0) * w;
    for (int x = box.x0; x < box.x1; ++x) {
      u64* line = own + static_cast<std::size_t>(x - box.x0) * rw;
      const std::size_t at = (static_cast<std::size_t>(x) * n + box.y0) * w;
      u64* c = cover_.data() + at;
      u64* sh = shared_.data() + at;
      for (std::size_t j = 0; j < rw; ++j) {
        sh[j] |= c[j] & line[j];
        c[j] |= line[j];
        line[j] = 0;
      }
    }
  }
  if (mode == ProjectionMode::kThreeAxis) {
    for (int x = 0; x < n; ++x)
      for (int y = 0; y < n; ++y) {
        const u64* c = cover_.data() + (static_cast<std::size_t>(x) * n + y) * w;
        for (int j = 0; j < w; ++j)
          for (u64 b = c[j]; b; b &= b - 1) {
            const int z = j * 64 + __builtin_ctzll(b);
            ++alongY_[static_cast<std::size_t>(x) * n + z];
            ++alongX_[static_cast<std::size_t>(y) * n + z];
          }
      }
  }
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

// Over the columns of the removed and the added sphere: the member's column
// is `cover`; the child's is cover less the removed sphere's voxels that no
// other sphere sets, with the added sphere's voxels. Where the counts
// differ, the column's terms change; in three-axis mode every voxel that
// comes or goes also changes one count along y and one along x.
int MemberPlanes::childFitness(const Conf& parent, int parentFitness, const SphereChange& change,
                               const FitnessReference& ref, ColumnCube& scratch) const {
  evaluation_count::note();
  const int n = n_, w = w_;
  const bool avx2 = scratch.vectorKernels();
  ColumnRect rk, rs;
  if (change.removed >= 0) rk = sphereColumns(parent.data[change.removed], n);
  if (change.added) rs = sphereColumns(change.sphere, n);
  ColumnRect rect = rk;
  if (rect.empty()) {
    rect = rs;
  } else if (!rs.empty()) {
    rect = ColumnRect{std::min(rk.x0, rs.x0), std::max(rk.x1, rs.x1), std::min(rk.y0, rs.y0),
                      std::max(rk.y1, rs.y1)};
  }
  if (rect.empty()) return parentFitness;

  ChildScratch& s = childScratch();
  const std::size_t area = static_cast<std::size_t>(rect.area()) * w;
  const std::size_t block = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  const bool threeAxis = mode_ == ProjectionMode::kThreeAxis;
  reserveZeroed(s.removed, area);
  reserveZeroed(s.added, area);
  if (threeAxis) {
    reserveZeroed(s.alongY, block);
    reserveZeroed(s.alongX, block);
  }
  if (!rk.empty()) drawInto(parent.data[change.removed], n, w, avx2, rect, s.removed.data());
  if (!rs.empty()) drawInto(change.sphere, n, w, avx2, rect, s.added.data());

  i64 delta = 0;
  int zlo = n, zhi = -1;
  const std::size_t rw = static_cast<std::size_t>(rect.y1 - rect.y0);
  for (int x = rect.x0; x < rect.x1; ++x) {
    for (int y = rect.y0; y < rect.y1; ++y) {
      const std::size_t local = (static_cast<std::size_t>(x - rect.x0) * rw + (y - rect.y0)) * w;
      const std::size_t i = static_cast<std::size_t>(x) * n + y;
      u64* gone = s.removed.data() + local;
      u64* come = s.added.data() + local;
      const u64* c = cover_.data() + i * w;
      const u64* sh = shared_.data() + i * w;
      int before = 0, after = 0;
      u64 changed = 0;
      for (int j = 0; j < w; ++j) {
        const u64 next = (c[j] & ~(gone[j] & ~sh[j])) | come[j];
        changed |= next ^ c[j];
        before += __builtin_popcountll(c[j]);
        after += __builtin_popcountll(next);
        if (threeAxis) {
          addSideChange(next & ~c[j], 64 * j, x, y, n, +1, s, zlo, zhi);
          addSideChange(c[j] & ~next, 64 * j, x, y, n, -1, s, zlo, zhi);
        }
        gone[j] = come[j] = 0;
      }
      if (changed != 0 && before != after)
        delta += columnTerms(ref, block, i, after) - columnTerms(ref, block, i, before);
    }
  }
  if (threeAxis && zlo <= zhi) {
    const Proj* v = ref.values();
    for (int x = rect.x0; x < rect.x1; ++x)
      for (int z = zlo; z <= zhi; ++z) {
        const std::size_t k = static_cast<std::size_t>(x) * n + z;
        int& d = s.alongY[k];
        if (d != 0) {
          const int was = alongY_[k];
          delta += absDiff(v[block + k], was + d) - absDiff(v[block + k], was);
          d = 0;
        }
      }
    for (int y = rect.y0; y < rect.y1; ++y)
      for (int z = zlo; z <= zhi; ++z) {
        const std::size_t k = static_cast<std::size_t>(y) * n + z;
        int& d = s.alongX[k];
        if (d != 0) {
          const int was = alongX_[k];
          delta += absDiff(v[2 * block + k], was + d) - absDiff(v[2 * block + k], was);
          d = 0;
        }
      }
  }
  return saturatedFitness(parentFitness + delta);
}
