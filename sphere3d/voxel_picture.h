#pragma once
// The voxel cube of makeProjs and calcFitness, together with what it shows.

#include "sphere3d/column_cube.h"
#include "sphere3d/voxelbreed.h"

// calcFitness counts and clears the cube in one pass, so afterwards the cube
// is clear and the picture keeps the spheres it scored instead; voxel() draws
// them back on its first read. Copying the spheres reuses the vector's
// capacity, so scoring allocates only while the largest configuration seen
// so far grows.
class VoxelPicture {
 public:
  // Sizes the cube for side n, all clear. False (and nothing held) when the
  // cube, counted as n^3 one-byte voxels whatever its representation, exceeds
  // the model's allocation limit, or when it cannot be allocated.
  bool allocate(int n);

  // Redraws the cube from conf and writes its 3 n^2 projections in `mode`'s
  // layout (makeProjs).
  void drawAndProject(const Conf& conf, Proj* proj, ProjectionMode mode);

  // The fitness of conf against ref in `mode`, with conf's projections
  // written into proj (calcFitness). Cannot fail: without room to remember
  // the spheres, the cube keeps their drawing instead.
  int score(const Conf& conf, const Proj* ref, Proj* proj, ProjectionMode mode);

  // Voxel (x, y, z) of the last drawing or scoring; 0 outside the cube.
  int voxel(int x, int y, int z);

 private:
  // Clears what the cube holds before the next drawing.
  void forgetDrawing();

  ColumnCube cube_;
  Conf lastScored_;             // the spheres scored last, while scoredPending_
  bool scoredPending_ = false;  // the picture shows lastScored_, not drawn yet
  bool drawn_ = false;          // the cube holds a drawing
};
