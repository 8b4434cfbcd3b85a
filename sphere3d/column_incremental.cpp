// The incremental scoring of a child that differs from a scored parent by
// one sphere: only the changed columns are drawn and compared again.

#include <algorithm>
#include <climits>
#include <cstring>

#include "sphere3d/column_cube.h"
#include "sphere3d/column_kernels.h"
#include "support/evaluation_count.h"

using namespace column_kernels;

namespace {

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
  const HeightCell* cells = nullptr;
};

SPHERE3D_INLINE ChordRow chordRow(const SpherePlan& p, int x) {
  ChordRow c;
  if (p.empty || x < p.box.x0 || x >= p.box.x1) return c;
  const i64 a = x >= p.cx ? x - p.cx : p.cx - x;
  const HeightCell* row = p.table + a * 2 * p.r;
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

}  // namespace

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
  DCHECK(parentFitness >= 0 && parentFitness < INT_MAX);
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
