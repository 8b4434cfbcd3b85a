#pragma once
// What a scored member's drawing tells about its one-sphere children. Two
// bit planes in the layout of the column cube (column_cube.h): `cover`, the
// voxels at least one of the member's spheres sets, and `shared`, those at
// least two set (a sphere listed twice counts twice). Taking one sphere out
// then clears exactly its voxels outside `shared`, and putting one in sets
// its own, so a child that differs from the member by one sphere is scored
// over that sphere's columns alone, whatever the member's size. Three-axis
// projections also keep the member's counts along y and x, which change
// one by one as the child's voxels do.
//
// The planes take 2 n^2 ceil(n / 64) words, the side counts 2 n^2 16-bit
// values in three-axis mode: 40 KB per member at n = 50, 512 KB at 128,
// 2.6 MB at 200 (MemberPlanes::bytesFor).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sphere3d/column_cube.h"
#include "sphere3d/voxelbreed.h"

// The memory the planes of one population may take at most: the run takes
// less when the machine's memory or address space is short (recon3d).
inline constexpr std::uint64_t kPlanesBudgetBytes = std::uint64_t{2} << 30;  // 2 GiB

class MemberPlanes {
 public:
  // The bytes one member's planes take for side n in `mode`.
  static std::size_t bytesFor(int n, ProjectionMode mode);
  // How many of popSize members may hold planes within budgetBytes.
  static int membersWithin(std::uint64_t budgetBytes, int n, ProjectionMode mode, int popSize);

  // Draws conf into the planes for side n (1 ... 65535) and `mode`, sizing
  // them first; `scratch` lends its words (clear on entry, clear again on
  // exit). False, with nothing held, when the memory cannot be had. Also
  // prepares the calling thread's scratch (prepareScratch).
  bool build(const Conf& conf, int n, ProjectionMode mode, ColumnCube& scratch);
  // Holds nothing afterwards (the memory is kept for the next build).
  void invalidate() { valid_ = false; }
  bool valid() const { return valid_; }
  int side() const { return n_; }

  // Voxel (x, y, z) of the cover and of the shared plane; the counts along y
  // at (x, z) and along x at (y, z) (three-axis only).
  int covered(int x, int y, int z) const;
  int sharedVoxel(int x, int y, int z) const;
  int countAlongY(int x, int z) const { return alongY_[static_cast<std::size_t>(x) * n_ + z]; }
  int countAlongX(int y, int z) const { return alongX_[static_cast<std::size_t>(y) * n_ + z]; }

  // The sum over the 3 n^2 values of |ref - projections of the member|, as
  // fitnessSum forms it; ref's side and mode must be the planes'.
  std::int64_t fitnessSum(const FitnessReference& ref) const;

  // Sizes the calling thread's scratch for childFitness at side n in
  // `mode`; false when it cannot be allocated. childFitness allocates
  // nothing after it.
  static bool prepareScratch(int n, ProjectionMode mode);

  // The fitness of the child that differs from the member these planes were
  // built from (`parent`, the same spheres) by `change`, from the member's
  // exact fitness `parentFitness` (below INT_MAX) against `ref`, whose side
  // and mode must be the planes'. Equals calcFitness of the child.
  int childFitness(const Conf& parent, int parentFitness, const SphereChange& change,
                   const FitnessReference& ref, ColumnCube& scratch) const;

 private:
  // Clears the columns of drawn_ in every plane and the side counts' rows.
  void clearDrawn();
  // Sets the counts along y and x from the cover.
  void countSides(bool vectorKernels);

  std::vector<std::uint64_t> cover_, shared_;
  std::vector<std::uint16_t> alongY_, alongX_;
  int n_ = 0, w_ = 0;
  ColumnRect drawn_;  // the bounding rectangle of the spheres' columns: clear outside
  ProjectionMode mode_ = ProjectionMode::kZOnly;
  bool valid_ = false;
};
