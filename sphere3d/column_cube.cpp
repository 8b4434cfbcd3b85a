// The bit-column voxel cube: drawing, the fused projection and fitness pass,
// and the incremental fitness of a one-sphere change.

#include "sphere3d/column_cube.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

// The hot loops are compiled three times and the best one for the running
// processor is chosen when the program loads: with AVX2, with the popcount
// instruction (x86-64-v2), and for the plain x86-64 baseline. The shipped
// build therefore runs on every x86-64 without any -march flag.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__ELF__)
#define SPHERE3D_CLONES __attribute__((target_clones("avx2", "popcnt", "default")))
#else
#define SPHERE3D_CLONES
#endif

namespace {

using i64 = std::int64_t;
using u64 = std::uint64_t;

// floor(sqrt(v)) exactly, for any v < 2^63. The double estimate is within
// one of the answer; the two loops settle it with integer arithmetic, so no
// rounding of sqrt for large v can move a boundary voxel.
u64 exactIsqrt(u64 v) {
  u64 h = static_cast<u64>(std::sqrt(static_cast<double>(v)));
  while (h * h > v) --h;
  while ((h + 1) * (h + 1) <= v) ++h;
  return h;
}

// Bits lo ... hi of a word, 0 <= lo <= hi <= 63.
inline u64 rangeMask(int lo, int hi) { return (~u64{0} << lo) & (~u64{0} >> (63 - hi)); }

// Sets bits lo ... hi (0 <= lo <= hi) of a column of several words.
inline void setBits(u64* column, i64 lo, i64 hi) {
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
  // With one word per column and a table: the column's mask for each cell
  // value, masks[h + 1] = bits max(cz - h, zlo) ... min(cz + h, zhi), and
  // masks[0] = 0.
  bool useMasks = false;
  u64 masks[kTableRadius + 2] = {};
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

void planSphere(SpherePlan& p, const Rudavi& s, int n, int w) {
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
  if (p.r <= kTableRadius) {
    const HeightTables& t = heightTables();
    p.table = t.cells.data() + t.start[p.r];
    if (w == 1) {
      p.useMasks = true;
      p.masks[0] = 0;
      for (i64 h = 0; h <= p.r; ++h) {
        const i64 lo = std::max(p.cz - h, p.zlo), hi = std::min(p.cz + h, p.zhi);
        p.masks[h + 1] = lo <= hi ? rangeMask(static_cast<int>(lo), static_cast<int>(hi)) : 0;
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
inline void drawPlan(const SpherePlan& p, const ColumnRect& clip, u64* out, int ox, int oy, int rw,
                     int w) {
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
      u64* line = out + base + static_cast<std::size_t>(ylo - oy);
      const std::uint8_t* cells = row + (ylo - p.cy + p.r);
      const int count = yhi - ylo;
      for (int k = 0; k < count; ++k) line[k] |= p.masks[cells[k]];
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

SPHERE3D_CLONES
void drawConf(u64* words, int n, int w, const Rudavi* spheres, std::size_t count) {
  SpherePlan plan;
  for (std::size_t k = 0; k < count; ++k) {
    planSphere(plan, spheres[k], n, w);
    if (!plan.empty) drawPlan(plan, plan.box, words, 0, 0, n, w);
  }
}

template <int W>
inline int columnCount(const u64* column, int w) {
  int c = 0;
  if constexpr (W > 0) {
    for (int j = 0; j < W; ++j) c += __builtin_popcountll(column[j]);
  } else {
    for (int j = 0; j < w; ++j) c += __builtin_popcountll(column[j]);
  }
  return c;
}

inline i64 absDiff(Proj ref, int count) {
  const i64 d = static_cast<i64>(ref) - count;
  return d < 0 ? -d : d;
}

// The three blocks' terms of one column.
inline i64 columnTerms(const Proj* ref, std::size_t block, std::size_t i, int count) {
  return absDiff(ref[i], count) + absDiff(ref[block + i], count) +
         absDiff(ref[2 * block + i], count);
}

// One pass over all columns: count, compare with the three blocks, clear.
// The sum is at most 3 n^2 (2^31 + n), far below 2^63 for every cube that
// allocate accepts, so it is formed without checks.
template <int W, bool kWrite>
i64 scorePassT(u64* words, int n, int w, const Proj* ref, Proj* proj) {
  const std::size_t block = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  const int ww = W > 0 ? W : w;
  i64 sum = 0;
  for (std::size_t i = 0; i < block; ++i) {
    u64* column = words + i * static_cast<std::size_t>(ww);
    const int c = columnCount<W>(column, ww);
    for (int j = 0; j < ww; ++j) column[j] = 0;
    if constexpr (kWrite) {
      proj[i] = c;
      proj[block + i] = c;
      proj[2 * block + i] = c;
    }
    sum += columnTerms(ref, block, i, c);
  }
  return sum;
}

template <bool kWrite>
i64 scorePassW(u64* words, int n, int w, const Proj* ref, Proj* proj) {
  switch (w) {
    case 1:
      return scorePassT<1, kWrite>(words, n, w, ref, proj);
    case 2:
      return scorePassT<2, kWrite>(words, n, w, ref, proj);
    case 3:
      return scorePassT<3, kWrite>(words, n, w, ref, proj);
    case 4:
      return scorePassT<4, kWrite>(words, n, w, ref, proj);
    default:
      return scorePassT<0, kWrite>(words, n, w, ref, proj);
  }
}

SPHERE3D_CLONES
i64 scorePass(u64* words, int n, int w, const Proj* ref, Proj* proj) {
  return proj ? scorePassW<true>(words, n, w, ref, proj)
              : scorePassW<false>(words, n, w, ref, proj);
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

// The change of the fitness sum when the parent becomes the child, over the
// rectangle `rect` of columns (outside it the two drawings are equal). The
// parent's other spheres are drawn into `common` (rect's columns, row
// stride rw); the removed and the added sphere are drawn one row at a time
// into `oldRow` and `newRow`, so each column's parent and child words are
// common | old and common | new. Every buffer is clear again afterwards.
SPHERE3D_CLONES
i64 changeDelta(u64* common, u64* oldRow, u64* newRow, int n, int w, const Conf& parent,
                const SphereChange& change, const ColumnRect& rect, const Proj* ref) {
  const int rw = rect.y1 - rect.y0;
  const std::size_t block = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  SpherePlan plan;
  for (std::size_t k = 0; k < parent.data.size(); ++k) {
    if (static_cast<int>(k) == change.removed) continue;
    if (intersect(sphereColumns(parent.data[k], n), rect).empty()) continue;
    planSphere(plan, parent.data[k], n, w);
    if (plan.empty) continue;
    const ColumnRect clip = intersect(plan.box, rect);
    if (!clip.empty()) drawPlan(plan, clip, common, rect.x0, rect.y0, rw, w);
  }

  SpherePlan oldPlan, newPlan;
  if (change.removed >= 0) planSphere(oldPlan, parent.data[change.removed], n, w);
  if (change.added) planSphere(newPlan, change.sphere, n, w);

  i64 delta = 0;
  for (int x = rect.x0; x < rect.x1; ++x) {
    const ColumnRect line{x, x + 1, rect.y0, rect.y1};
    if (!oldPlan.empty) {
      const ColumnRect clip = intersect(oldPlan.box, line);
      if (!clip.empty()) drawPlan(oldPlan, clip, oldRow, x, rect.y0, rw, w);
    }
    if (!newPlan.empty) {
      const ColumnRect clip = intersect(newPlan.box, line);
      if (!clip.empty()) drawPlan(newPlan, clip, newRow, x, rect.y0, rw, w);
    }
    u64* commonLine = common + static_cast<std::size_t>(x - rect.x0) * rw * w;
    for (int k = 0; k < rw; ++k) {
      u64* c = commonLine + static_cast<std::size_t>(k) * w;
      u64* o = oldRow + static_cast<std::size_t>(k) * w;
      u64* m = newRow + static_cast<std::size_t>(k) * w;
      int before = 0, after = 0;
      for (int j = 0; j < w; ++j) {
        before += __builtin_popcountll(c[j] | o[j]);
        after += __builtin_popcountll(c[j] | m[j]);
        c[j] = 0;
        o[j] = 0;
        m[j] = 0;
      }
      if (before != after) {
        const std::size_t i =
            static_cast<std::size_t>(x) * n + static_cast<std::size_t>(rect.y0 + k);
        delta += columnTerms(ref, block, i, after) - columnTerms(ref, block, i, before);
      }
    }
  }
  return delta;
}

}  // namespace

ColumnRect sphereColumns(const Rudavi& s, int n) { return clippedBox(s.x, s.y, s.r, n); }

bool ColumnCube::allocate(int n) {
  words_.reset();
  n_ = w_ = 0;
  columnWords_ = 0;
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
  drawConf(words_.get(), n_, w_, conf.data.data(), conf.data.size());
}

void ColumnCube::project(Proj* proj) const { projectPass(words_.get(), n_, w_, proj); }

std::int64_t ColumnCube::scoreAndClear(const Proj* ref, Proj* proj) {
  return scorePass(words_.get(), n_, w_, ref, proj);
}

void ColumnCube::clear() {
  if (words_) std::memset(words_.get(), 0, columnWords_ * sizeof(u64));
}

int saturatedFitness(std::int64_t sum) { return sum > INT_MAX ? INT_MAX : static_cast<int>(sum); }

int fastFitness(ColumnCube& cube, const Conf& conf, const Proj* ref) {
  cube.draw(conf);
  return saturatedFitness(cube.scoreAndClear(ref, nullptr));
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

int incrementalFitness(ColumnCube& cube, const Conf& parent, int parentFitness,
                       const SphereChange& change, const Proj* ref) {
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
  const i64 delta = changeDelta(common, oldRow, newRow, n, w, parent, change, rect, ref);
  return saturatedFitness(static_cast<i64>(parentFitness) + delta);
}
