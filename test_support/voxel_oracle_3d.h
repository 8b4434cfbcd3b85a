#pragma once
// The plain 3D voxel reference of the unit tests: the drawing rule written
// out voxel by voxel, sharing nothing with the column cube it checks. A
// sphere sets voxel (x, y, z) when the voxel lies in its box (per axis from
// c - r inclusive to c + r exclusive) and its squared distance from the
// centre is at most r^2. In the box every offset is at most |r| <= 2^31, so
// the three squares are summed in unsigned 64 bits: any sphere record,
// radii and centres far outside the cube included, is decided exactly.
// Header only; it uses sphere3d's records and none of its code.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sphere3d/projection_mode.h"
#include "sphere3d/voxelbreed.h"

namespace test_support {

inline bool sphereSets(const Rudavi& s, std::int64_t x, std::int64_t y, std::int64_t z) {
  const std::int64_t cx = s.x, cy = s.y, cz = s.z, r = s.r;
  if (x < cx - r || x >= cx + r || y < cy - r || y >= cy + r || z < cz - r || z >= cz + r)
    return false;
  using U = std::uint64_t;
  const U d2 = U((x - cx) * (x - cx)) + U((y - cy) * (y - cy)) + U((z - cz) * (z - cz));
  return d2 <= U(r * r);
}

// How many of conf's spheres set voxel (x, y, z) (a sphere listed twice
// counts twice).
inline int coverers(const Conf& conf, int x, int y, int z) {
  int count = 0;
  for (const Rudavi& s : conf.data) count += sphereSets(s, x, y, z);
  return count;
}

// The cube of side n, voxel (x, y, z) at (x n + y) n + z: 1 where any sphere
// sets it. Spheres whose x range misses a slab are skipped for that slab;
// every voxel is still decided by the rule.
inline std::vector<std::uint8_t> oracleCube(const Conf& conf, int n) {
  std::vector<std::uint8_t> cube(static_cast<std::size_t>(n) * n * n, 0);
  std::vector<const Rudavi*> slab;
  for (int x = 0; x < n; ++x) {
    slab.clear();
    for (const Rudavi& s : conf.data)
      if (x >= std::int64_t{s.x} - s.r && x < std::int64_t{s.x} + s.r) slab.push_back(&s);
    if (slab.empty()) continue;
    for (int y = 0; y < n; ++y)
      for (int z = 0; z < n; ++z)
        for (const Rudavi* s : slab)
          if (sphereSets(*s, x, y, z)) {
            cube[(static_cast<std::size_t>(x) * n + y) * n + z] = 1;
            break;
          }
  }
  return cube;
}

// The projections of the cube voxel by voxel: z only, every block the count
// along z at x n + y; three-axis, every set voxel (x, y, z) adds one to the
// count along z at x n + y, along y at x n + z and along x at y n + z.
inline std::vector<Proj> oracleProjs(const std::vector<std::uint8_t>& cube, int n,
                                     ProjectionMode mode = ProjectionMode::kZOnly) {
  const std::size_t block = static_cast<std::size_t>(n) * n;
  const std::size_t side = static_cast<std::size_t>(n);
  std::vector<Proj> p(3 * block, 0);
  if (mode == ProjectionMode::kThreeAxis) {
    for (std::size_t x = 0; x < side; ++x)
      for (std::size_t y = 0; y < side; ++y)
        for (std::size_t z = 0; z < side; ++z) {
          if (!cube[(x * side + y) * side + z]) continue;
          ++p[x * side + y];
          ++p[block + x * side + z];
          ++p[2 * block + y * side + z];
        }
    return p;
  }
  for (std::size_t i = 0; i < block; ++i) {
    int count = 0;
    for (std::size_t z = 0; z < side; ++z) count += cube[i * side + z];
    for (std::size_t b = 0; b < 3; ++b) p[b * block + i] = count;
  }
  return p;
}

// The fitness of conf in a cube of side n against `reference` (3 n^2
// values, the blocks as oracleProjs lays them out): the sum over every
// detector of |oracle's count - reference|.
inline long long oracleFitness(const Conf& conf, const std::vector<long long>& reference, int n,
                               ProjectionMode mode = ProjectionMode::kZOnly) {
  const std::vector<Proj> own = oracleProjs(oracleCube(conf, n), n, mode);
  long long sum = 0;
  for (std::size_t i = 0; i < own.size(); ++i) {
    const long long d = own[i] - reference.at(i);
    sum += d < 0 ? -d : d;
  }
  return sum;
}

}  // namespace test_support
