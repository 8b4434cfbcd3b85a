#pragma once
// A sphere configuration drawn as a plain voxel volume, for judging it
// against another: its projections along the three axes, the greedy removal
// of spheres that change nothing, and overlaps of two volumes.
//
// The drawing is the programs' rule: a sphere sets the voxels of its box
// (per axis from c - r inclusive to c + r exclusive, clipped to the cube)
// whose squared distance from the centre is at most r^2.

#include <cstdint>
#include <vector>

#include "judge/overlap.h"
#include "sphere3d/column_cube.h"
#include "sphere3d/voxelbreed.h"

// Largest cube side the judge draws: it keeps two byte volumes and one
// 16-bit count per voxel, 4 N^3 bytes (512 MiB at this side).
inline constexpr int kMaxJudgeSide = 512;
// Largest sphere count the judge accepts: the per-voxel counts of covering
// spheres are 16 bits wide.
inline constexpr int kMaxJudgeSpheres = 65535;

// How the three blocks of a projections file count voxels is the file's
// ProjectionMode (sphere3d): z only in all three blocks, or along z, then
// along y, then along x (axisCounts below).

class VoxelVolume {
 public:
  explicit VoxelVolume(int n);
  int side() const { return n_; }
  // Voxel (x, y, z), each in 0 ... n - 1: 0 or 1.
  std::uint8_t at(int x, int y, int z) const { return v_[index(x, y, z)]; }
  void set(int x, int y, int z) { v_[index(x, y, z)] = 1; }
  std::int64_t count() const;
  std::size_t index(int x, int y, int z) const {
    return (static_cast<std::size_t>(x) * n_ + y) * n_ + z;
  }

 private:
  int n_;
  std::vector<std::uint8_t> v_;
};

// The drawing of every sphere of conf in a cube of side n.
VoxelVolume drawVolume(const Conf& conf, int n);

// The configuration mirrored in z: every centre z becomes n - 1 - z. Each
// sphere that the cube does not clip in z keeps its column counts along z
// (the drawing of a single sphere is symmetric in z column by column), so
// z-only projections cannot tell a configuration of such spheres that do not
// overlap from its mirror. Overlapping spheres may differ by a voxel in a
// few columns: the drawing leaves out c + r but not c - r.
Conf zMirrored(const Conf& conf, int n);

// The n^2 counts of set voxels along one axis: along z at x * n + y, along
// y at x * n + z, along x at y * n + z.
std::vector<Proj> axisCounts(const VoxelVolume& v, Axis axis);

// The 3 n^2 values of a projections file for the volume in that mode.
std::vector<Proj> volumeProjections(const VoxelVolume& v, ProjectionMode mode);

// Which spheres stay when, in order, every sphere whose removal changes no
// voxel of the union of those still kept is removed. Every sphere kept then
// changes the union when it alone is removed. Removing spheres only shrinks
// the union, and a subset of voxels with the same count along every ray of a
// projection is the same set, so "changes no voxel" is the same as "changes
// no projection value" in either mode. Precondition: at most
// kMaxJudgeSpheres spheres.
std::vector<bool> contributingSpheres(const Conf& conf, int n);

// Voxel counts of two volumes of one side.
Overlap voxelOverlap(const VoxelVolume& a, const VoxelVolume& b);
// The overlap of the footprints: the columns (x, y) holding at least one set
// voxel.
Overlap footprintOverlap(const VoxelVolume& a, const VoxelVolume& b);
