#pragma once
// Projections and voxel volumes as arrays (.npy, TIFF), beside the text
// formats.
//
// Projections: three-axis projections are an array of shape (3, N, N),
// element [b][i][j] being value b N^2 + i N + j of the text file (block 0
// along z at [x][y], block 1 along y at [x][z], block 2 along x at [y][z]);
// z-only projections are the one view, shape (N, N) (also read as
// (1, N, N)), element [x][y], which the reader repeats into the three equal
// blocks. In .npy the values are
// int32; in TIFF they are 16-bit pages, one per axis, named "z", "y", "x"
// (or the one page "z"). Noisy values may exceed N; the readers take any
// whole number an int holds (.npy) or a 16-bit page holds (TIFF).
//
// Voxel volumes: an N x N x N array indexed [x][y][z] as the voxel cube is,
// any non-zero element a set voxel. In .npy uint8 0 / 1 (read: any whole
// kind, bool too); in TIFF a z-stack, page z holding row y, column x, set
// voxels 255, each page named "z=K".

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "arrays/npy_file.h"
#include "sphere3d/voxelbreed.h"

// The file formats a program can write an array in.
enum class ArrayOutput { kNpy, kTiff };

// The side N of a projections array's shape, (3, N, N), (1, N, N) or (N, N) with N
// from 1 to INT_MAX; 0 for any other shape.
int projectionArraySide(const std::vector<std::size_t>& shape);

// The projections an array holds. "" with n, the 3 n^2 values and the mode
// set; else the reason. `noMemory` is set when the values could not be
// allocated (the shape was fine).
std::string projectionsFromArray(const npy::Array& a, int& n, std::unique_ptr<Proj[]>& values,
                                 ProjectionMode& mode, bool& noMemory);

// The array of 3 n^2 projection values in that mode, as `format` stores it.
// A z-only array needs three equal blocks; TIFF needs values in 0 ... 65535.
// "" or the reason.
std::string projectionsAsArray(const Proj* p, int n, ProjectionMode mode, ArrayOutput format,
                               npy::Array& out);

// Writes the projections in that format, whole; "" or the reason (nothing is
// written then).
std::string writeProjectionArray(const std::string& path, const Proj* p, int n, ProjectionMode mode,
                                 ArrayOutput format);

// A voxel volume: side n, n^3 bytes 0 / 1 at (x n + y) n + z.
struct VoxelArray {
  int n = 0;
  std::vector<std::uint8_t> voxels;
};

// The volume an array holds: shape (N, N, N) of whole numbers from .npy, or
// a TIFF z-stack (pages z, rows y, columns x). "" or the reason.
std::string volumeFromArray(const npy::Array& a, bool fromTiff, VoxelArray& v);

// Reads a volume file (.npy or TIFF, by content); "" or the reason.
std::string readVolumeFile(const std::string& path, VoxelArray& v);

// Writes a volume in that format, whole; "" or the reason.
std::string writeVolumeFile(const std::string& path, const VoxelArray& v, ArrayOutput format);

// The voxel cube of a configuration for side n: the drawing makeProjs makes
// (a sphere sets the voxels of its box, c - r inclusive to c + r exclusive
// per axis, clipped to the cube, within r^2 of its centre).
VoxelArray voxelise(const Conf& conf, int n);

// The 3 n^2 projections of a volume in that mode, in makeProjs's layout.
std::vector<Proj> projectVolume(const VoxelArray& v, ProjectionMode mode);
