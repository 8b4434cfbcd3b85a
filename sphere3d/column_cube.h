#pragma once
// The fast exact evaluator: the voxel cube kept as one bit mask per (x, y)
// column along z, the drawing of spheres into it, the fused projection and
// fitness pass, and the incremental fitness of a configuration that differs
// from a scored one by a single sphere. Both kinds of projections
// (projection_mode.h): z only, and three-axis, whose views along y and x
// are the same drawing with the axes of the spheres exchanged.
//
// Every function here gives exactly the values of the drawing rule (box per
// axis from c - r inclusive to c + r exclusive, clipped to the cube; squared
// distance at most r^2), for any sphere record, including centres and radii
// far outside the cube.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "sphere3d/voxelbreed.h"

// A rectangle of columns: x in [x0, x1), y in [y0, y1). Empty when either
// range is.
struct ColumnRect {
  int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
  std::int64_t area() const { return empty() ? 0 : static_cast<std::int64_t>(x1 - x0) * (y1 - y0); }
};

// The smallest rectangle holding both (an empty one holds nothing).
inline ColumnRect boundingRect(const ColumnRect& a, const ColumnRect& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return ColumnRect{a.x0 < b.x0 ? a.x0 : b.x0, a.x1 > b.x1 ? a.x1 : b.x1, a.y0 < b.y0 ? a.y0 : b.y0,
                    a.y1 > b.y1 ? a.y1 : b.y1};
}

// The columns of the sphere's box inside an n-cube (empty for r <= 0 or a
// box wholly outside).
ColumnRect sphereColumns(const Rudavi& s, int n);

// Sets the voxels of s (in the view along z) that lie in the columns `clip`
// of an n-cube with w words per column, in a buffer of rows of rw columns
// whose first column is (ox, oy); `avx2` as ColumnCube::vectorKernels.
void drawSphereColumns(const Rudavi& s, int n, int w, bool avx2, const ColumnRect& clip,
                       std::uint64_t* out, int ox, int oy, int rw);

// Draws s over two planes of an n-cube (layout as the cube's words): the
// voxels of s already set in `cover` are set in `shared`, then all of them
// in `cover`. `scratch` holds n^2 w clear words, clear again afterwards.
void drawSphereLayered(const Rudavi& s, int n, int w, bool avx2, std::uint64_t* cover,
                       std::uint64_t* shared, std::uint64_t* scratch);

// The axis along which a cube's columns run, so the axis its counts count
// along. Along z, column (x, y) holds bit z of voxel (x, y, z); along y,
// column (x, z) holds bit y; along x, column (y, z) holds bit x. The
// three-axis blocks 0, 1 and 2 are the counts of the views along z, y and x.
enum class Axis { z, y, x };

// How one counting pass meets a reference (column_cube.cpp).
enum class PassBlocks;

// A reference projection array prepared for repeated scoring: a copy of its
// 3 n^2 values, what its blocks count, and, z only, whether its three
// blocks are equal, as they are in every z-only projections file made by
// the drawing. Then one block is compared and its differences count three
// times, which is the same sum.
class FitnessReference {
 public:
  // Returns false (and holds nothing) when n <= 0 or the copy cannot be
  // allocated.
  bool prepare(const Proj* ref, int n, ProjectionMode mode = ProjectionMode::kZOnly);
  // Whether this holds exactly `ref`'s values for side n and mode.
  bool matches(const Proj* ref, int n, ProjectionMode mode = ProjectionMode::kZOnly) const;
  const Proj* values() const { return values_.data(); }
  int side() const { return n_; }
  ProjectionMode mode() const { return mode_; }
  // Never in three-axis mode.
  bool equalBlocks() const { return equal_; }
  // Three-axis: the sum of |value| over rows from ... to - 1 (each of n
  // values) of block 1 or 2, which is what those rows contribute when every
  // count in them is 0.
  std::int64_t absRows(int block, int from, int to) const {
    const std::int64_t* sums = rowSums_.data() + (block - 1) * (n_ + 1);
    return sums[to] - sums[from];
  }
  // Three-axis with sides up to 255 and every value of blocks 1 and 2 in
  // 0 ... 255 (as in every file the drawing makes): those blocks as bytes in
  // the layout of the byte counters (side_counts.h), block 1 first; null
  // otherwise.
  const std::uint8_t* sideBytes() const { return sideBytes_.empty() ? nullptr : sideBytes_.data(); }
  // z only with equal blocks, and three-axis: whether the sums of |value|
  // over the columns of block 0 are held; and what the columns outside `r`
  // add to the sum along z when they hold no voxel: their |value| three
  // times z only (once per block), once three-axis (block 0 alone).
  bool hasColumnSums() const { return !columnSums_.empty(); }
  std::int64_t emptyColumnsOutside(const ColumnRect& r) const {
    const std::size_t side = static_cast<std::size_t>(n_) + 1;
    const std::int64_t all = columnSums_[side * side - 1];
    const auto at = [&](int x, int y) {
      return columnSums_[static_cast<std::size_t>(x) * side + static_cast<std::size_t>(y)];
    };
    const std::int64_t outside =
        r.empty() ? all : all - (at(r.x1, r.y1) - at(r.x0, r.y1) - at(r.x1, r.y0) + at(r.x0, r.y0));
    return (mode_ == ProjectionMode::kThreeAxis ? 1 : 3) * outside;
  }

 private:
  std::vector<Proj> values_;
  std::vector<std::int64_t> rowSums_;  // three-axis: prefix sums of absRows, blocks 1 and 2
  // (n + 1)^2 two-dimensional prefix sums of |block 0|, for emptyColumnsOutside.
  std::vector<std::int64_t> columnSums_;
  std::vector<std::uint8_t> sideBytes_;
  int n_ = 0;
  ProjectionMode mode_ = ProjectionMode::kZOnly;
  bool equal_ = false;
};

// Which forms of the kernels a cube runs: `fastest` takes the AVX2 forms
// where the processor has them, `portable` never does (so that tests check
// the portable forms on the same machine). Both give the same values.
enum class Kernels { fastest, portable };

// The voxel cube of side n as n^2 columns of ceil(n / 64) 64-bit words; bit
// z % 64 of word z / 64 of column x * n + y is voxel (x, y, z). Bits at z >= n
// are never set. Between evaluations the cube is all clear: every pass that
// reads a column also clears it.
class ColumnCube {
 public:
  // Sizes the cube for side n >= 1, all voxels clear. Returns false (and
  // holds nothing) when the words exceed the model's allocation limit or
  // cannot be allocated. The words come zeroed from the allocator, so a huge
  // cube costs no time until it is drawn into.
  bool allocate(int n, Kernels kernels = Kernels::fastest);
  // Frees the words; the cube is then of side 0.
  void release();

  int side() const { return n_; }
  int wordsPerColumn() const { return w_; }
  // Whether the cube runs the AVX2 forms: asked for and on the processor.
  bool vectorKernels() const { return avx2_; }

  // Voxel (x, y, z); 0 outside the cube or when nothing is allocated.
  int voxel(int x, int y, int z) const;

  // Sets the voxels of every sphere of conf (in addition to what is set),
  // as the view along `along` shows them (Axis): the cube's counts are then
  // the counts along that axis. voxel() reads the view's coordinates.
  void draw(const Conf& conf, Axis along = Axis::z);

  // Writes the column counts into the three blocks of proj (z only), or
  // into one block; the cube keeps its drawing.
  void project(Proj* proj) const;
  void projectBlock(Proj* block) const;

  // Sum over the three blocks of |ref - column count|, formed in 64 bits
  // (exact: it cannot overflow for any cube this class allocates); also
  // writes the counts into proj when proj is not null. Clears the cube.
  std::int64_t scoreAndClear(const Proj* ref, Proj* proj);
  // The same sum against a prepared z-only reference.
  std::int64_t scoreAndClear(const FitnessReference& ref);
  // The same against one block of n^2 values (a view's block of three-axis
  // projections), counted once; writes the counts into one block `out`
  // when it is not null. Clears the cube.
  std::int64_t scoreBlockAndClear(const Proj* block, Proj* out);

  // draw(conf), returning the bounding rectangle of the columns drawn.
  ColumnRect drawColumns(const Conf& conf);
  // scoreAndClear(ref) when only the columns of `drawn` hold voxels; ref
  // must hold column sums (FitnessReference::hasColumnSums).
  std::int64_t scoreDrawnAndClear(const FitnessReference& ref, const ColumnRect& drawn);

  // The three-axis sum of |ref - projections of conf| (3 n^2 values),
  // formed in 64 bits; writes the projections into proj when it is not
  // null. The cube must be clear, and is clear again afterwards. `prepared`,
  // when given, holds ref's values and lets rows without any voxel be
  // counted from its row sums.
  std::int64_t scoreThreeAxis(const Conf& conf, const Proj* ref, Proj* proj,
                              const FitnessReference* prepared);

  // Scratch words for the incremental scoring: room for n^2 columns, clear
  // on entry and on exit.
  std::uint64_t* words() { return words_.get(); }

  void clear();
  // Whether no voxel is set (what the passes that need a clear cube check
  // in debug builds).
  bool isClear() const;

 private:
  // Over columns [first, end) only, when given.
  std::int64_t scoreBlocks(const Proj* ref, Proj* proj, PassBlocks blocks, std::size_t first = 0,
                           std::size_t end = SIZE_MAX);

  struct FreeWords {
    void operator()(void* p) const { std::free(p); }
  };
  std::unique_ptr<std::uint64_t[], FreeWords> words_;
  // The byte counters along y and along x of side_counts.h, when its AVX2
  // kernels run here (the views are drawn one by one otherwise): two arrays
  // of n^2 bytes and padding, all zero between evaluations.
  std::unique_ptr<std::uint8_t[], FreeWords> sideCounts_;
  int n_ = 0;
  int w_ = 0;
  std::size_t columnWords_ = 0;  // n^2 * w_
  bool avx2_ = false;
};

// A 64-bit sum of absolute differences as a fitness: the sum itself when it
// fits an int, INT_MAX (the worst fitness) otherwise.
int saturatedFitness(std::int64_t sum);

// The sum over the 3 n^2 values of |ref - projections of conf|, the
// projections in `mode`'s layout, formed in 64 bits; writes conf's
// projections into proj when it is not null. `cube` is scratch (clear on
// entry, clear again on exit).
std::int64_t fitnessSum(ColumnCube& cube, const Conf& conf, const Proj* ref, Proj* proj,
                        ProjectionMode mode);

// conf's projections in `mode`'s layout into proj (3 n^2 values). The cube
// must be clear; afterwards it holds conf's drawing, as after draw(conf).
void drawAndProject(ColumnCube& cube, const Conf& conf, Proj* proj, ProjectionMode mode);

// The fitness of conf against ref (3 n^2 values), z only, in `mode`, or in
// the prepared reference's mode, with `cube` as scratch (clear on entry,
// clear again on exit). Equals calcFitness in the same mode.
int fastFitness(ColumnCube& cube, const Conf& conf, const Proj* ref);
int fastFitness(ColumnCube& cube, const Conf& conf, const Proj* ref, ProjectionMode mode);
int fastFitness(ColumnCube& cube, const Conf& conf, const FitnessReference& ref);

// A child that differs from its parent by one sphere: the parent's sphere
// `removed` (an index, or -1 for none) is taken out and, when `added` is
// set, `sphere` is put in. Insertion: {-1, true, s}; removal: {k, false};
// move and resize: {k, true, changed sphere}. The order of spheres does not
// matter to the drawing.
struct SphereChange {
  int removed = -1;
  bool added = false;
  Rudavi sphere{};
};

// The columns where the child's drawing can differ from the parent's: the
// bounding rectangle of the removed and the added sphere's columns, in the
// view along `along`.
ColumnRect changedColumns(const Conf& parent, const SphereChange& change, int n,
                          Axis along = Axis::z);

// Whether scoring the child incrementally is expected to be cheaper than a
// full evaluation: it redraws the parent's other spheres only inside the
// changed columns and passes over those columns only (in each view, in
// three-axis mode).
bool incrementalPays(const Conf& parent, const SphereChange& change, int n,
                     ProjectionMode mode = ProjectionMode::kZOnly);

// The child's fitness from the parent's: parentFitness must be the parent's
// exact fitness against ref and below INT_MAX (a saturated value carries no
// sum to adjust). The child's drawing is compared with the parent's in the
// changed columns only. `cube` is scratch as for fastFitness. Equals
// calcFitness of the child, in the mode of the parent's fitness: z only, the
// given mode, or the prepared reference's.
int incrementalFitness(ColumnCube& cube, const Conf& parent, int parentFitness,
                       const SphereChange& change, const Proj* ref);
int incrementalFitness(ColumnCube& cube, const Conf& parent, int parentFitness,
                       const SphereChange& change, const Proj* ref, ProjectionMode mode);
int incrementalFitness(ColumnCube& cube, const Conf& parent, int parentFitness,
                       const SphereChange& change, const FitnessReference& ref);

// Which spheres of conf stay when, in file order, every sphere whose removal
// changes no voxel of the union of the spheres still kept is removed (so no
// projection value either: a subset of voxels with the same count along
// every ray is the same set). kept[i] tells for sphere i. Equals the
// judge's plain contributingSpheres (judge/voxel_volume.h), in time linear
// in the columns the spheres cover. Returns false (kept unchanged) when the
// memory for it cannot be had. The spheres are taken in chunks whose saved
// columns take at most `budgetWords` 64-bit words (at least one sphere per
// chunk); the chunking changes only the memory and time taken.
inline constexpr std::size_t kPruningBudgetWords = std::size_t{1} << 21;  // 16 MiB
bool markContributingSpheres(const Conf& conf, int n, std::vector<bool>& kept,
                             std::size_t budgetWords = kPruningBudgetWords);
