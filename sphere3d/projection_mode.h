#pragma once
// What the three blocks of a projection array count. Shared by every
// program that reads or writes projections files.

// N is the picture size; a block holds N^2 values, block b starting at
// b * N^2.
enum class ProjectionMode {
  // Every block counts the set voxels along z, the value of column (x, y)
  // at x * N + y; the three blocks are equal. The projections file without
  // a trailer.
  kZOnly,
  // Block 0 counts along z at x * N + y, block 1 along y at x * N + z,
  // block 2 along x at y * N + z: three orthogonal views. The projections
  // file with the trailer "axes zyx 1".
  kThreeAxis,
};
