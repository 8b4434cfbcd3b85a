#pragma once
// The plain voxel-cube evaluators: clear the whole cube, draw every sphere
// voxel by voxel, count every column (and, in three-axis mode, every line
// along y and along x). They are the reference the fast evaluator is
// compared with, in the tests and in the benchmark; the programs do not use
// them.

#include <cstdint>
#include <memory>
#include <vector>

#include "sphere3d/voxelbreed.h"

// The cube as picture[x][y][z], a pointer to n pointers to n rows of n ints,
// allocated row by row.
class PlainPointerCube {
 public:
  explicit PlainPointerCube(int n);
  ~PlainPointerCube();
  PlainPointerCube(const PlainPointerCube&) = delete;
  PlainPointerCube& operator=(const PlainPointerCube&) = delete;

  void makeProjs(const Conf& conf, Proj* proj, ProjectionMode mode = ProjectionMode::kZOnly);
  // The fitness against ref with calcFitness's saturation at INT_MAX; uses
  // the cube's own scratch projections.
  int calcFitness(const Conf& conf, const Proj* ref, ProjectionMode mode = ProjectionMode::kZOnly);
  int voxel(int x, int y, int z) const { return picture_[x][y][z]; }

 private:
  int n_;
  int*** picture_;
  std::vector<Proj> scratch_;
};

// The cube as one flat array of bytes, voxel (x, y, z) at (x * n + y) * n + z.
class PlainFlatCube {
 public:
  explicit PlainFlatCube(int n);

  void makeProjs(const Conf& conf, Proj* proj, ProjectionMode mode = ProjectionMode::kZOnly);
  int calcFitness(const Conf& conf, const Proj* ref, ProjectionMode mode = ProjectionMode::kZOnly);
  int voxel(int x, int y, int z) const;

 private:
  int n_;
  std::vector<std::uint8_t> cube_;
  std::vector<Proj> scratch_;
};
