/*
 * Turns sphere lists into voxel data through one shared walk, forEachVoxel, so that drawing a
 * volume and counting coverage apply the same inclusion rule. drawVolume flattens a configuration
 * into 0/1 voxels, and projections and overlaps are then computed from that volume alone.
 * contributingSpheres works from the configuration instead, because it needs to know how many
 * spheres cover a voxel, which the 0/1 volume loses.
 */
#include "judge/voxel_volume.h"

#include <algorithm>
#include <cassert>

namespace {

using i64 = std::int64_t;

// Calls f(x, y, z) for every voxel of the cube that sphere s sets. Offsets
// and squares are formed in 64 bits, so any record is drawn without
// overflow.
template <class F>
void forEachVoxel(const Rudavi& s, int n, F f) {
  const i64 cx = s.x, cy = s.y, cz = s.z, r = s.r;
  // Clipping can leave an empty range, which is how spheres without voxels drop out: with n = 18,
  // centre -20 and r = 4 give 0 to -16. A negative radius must end here too, since r * r below
  // would be positive; centre 5 and r = -1 give 6 to 4.
  const i64 x0 = std::max<i64>(cx - r, 0), x1 = std::min<i64>(cx + r, n);
  const i64 y0 = std::max<i64>(cy - r, 0), y1 = std::min<i64>(cy + r, n);
  const i64 z0 = std::max<i64>(cz - r, 0), z1 = std::min<i64>(cz + r, n);
  for (i64 x = x0; x < x1; ++x)
    for (i64 y = y0; y < y1; ++y)
      for (i64 z = z0; z < z1; ++z) {
        const i64 dx = x - cx, dy = y - cy, dz = z - cz;
        if (dx * dx + dy * dy + dz * dz <= r * r)
          f(static_cast<int>(x), static_cast<int>(y), static_cast<int>(z));
      }
}

}  // namespace

VoxelVolume::VoxelVolume(int n) : n_(n), v_(static_cast<std::size_t>(n) * n * n, 0) {
  assert(n >= 0 && n <= kMaxJudgeSide);
}

std::int64_t VoxelVolume::count() const {
  std::int64_t c = 0;
  for (std::uint8_t b : v_) c += b;
  return c;
}

VoxelVolume drawVolume(const Conf& conf, int n) {
  VoxelVolume v(n);
  // Setting a voxel twice leaves it at 1, so overlapping spheres form a union and their order does
  // not matter.
  for (const Rudavi& s : conf.data)
    forEachVoxel(s, n, [&](int x, int y, int z) { v.set(x, y, z); });
  return v;
}

Conf zMirrored(const Conf& conf, int n) {
  Conf m = conf;
  for (Rudavi& s : m.data) s.z = n - 1 - s.z;
  return m;
}

std::vector<Proj> axisCounts(const VoxelVolume& v, Axis axis) {
  const int n = v.side();
  std::vector<Proj> c(static_cast<std::size_t>(n) * n, 0);
  for (int x = 0; x < n; ++x)
    for (int y = 0; y < n; ++y)
      for (int z = 0; z < n; ++z) {
        if (!v.at(x, y, z)) continue;
        switch (axis) {
          case Axis::z:
            ++c[static_cast<std::size_t>(x) * n + y];
            break;
          case Axis::y:
            ++c[static_cast<std::size_t>(x) * n + z];
            break;
          case Axis::x:
            ++c[static_cast<std::size_t>(y) * n + z];
            break;
        }
      }
  return c;
}

std::vector<Proj> volumeProjections(const VoxelVolume& v, ProjectionMode mode) {
  const Axis order[3] = {Axis::z, mode == ProjectionMode::kZOnly ? Axis::z : Axis::y,
                         mode == ProjectionMode::kZOnly ? Axis::z : Axis::x};
  std::vector<Proj> p;
  for (Axis a : order) {
    const std::vector<Proj> block = axisCounts(v, a);
    // Appending in this order puts block b at offset b * n * n; in z-only mode the same block
    // appears three times.
    p.insert(p.end(), block.begin(), block.end());
  }
  return p;
}

// Every voxel keeps the number of kept spheres covering it. A sphere whose
// every voxel is covered at least twice (by itself and another kept sphere)
// adds nothing to the union: it is removed and its counts are taken back.
std::vector<bool> contributingSpheres(const Conf& conf, int n) {
  assert(conf.data.size() <= static_cast<std::size_t>(kMaxJudgeSpheres));
  const std::size_t nn = static_cast<std::size_t>(n);
  std::vector<std::uint16_t> cover(nn * nn * nn, 0);
  auto at = [&](int x, int y, int z) -> std::uint16_t& { return cover[(x * nn + y) * nn + z]; };
  // A sphere adds at most 1 to a voxel, so the asserted sphere limit keeps these counts from
  // wrapping.
  for (const Rudavi& s : conf.data) forEachVoxel(s, n, [&](int x, int y, int z) { ++at(x, y, z); });

  std::vector<bool> kept(conf.data.size(), true);
  for (std::size_t i = 0; i < conf.data.size(); ++i) {
    bool needed = false;
    // A count of 1 can only be this sphere's own, as it is still counted itself. A sphere that
    // sets no voxel never finds one and is removed.
    forEachVoxel(conf.data[i], n,
                 [&](int x, int y, int z) { needed = needed || at(x, y, z) == 1; });
    if (needed) continue;
    kept[i] = false;
    // Later spheres must see the lowered counts. For two identical spheres, the first finds 2
    // everywhere and goes; the second then finds 1 and stays. Without this step both would be
    // removed.
    forEachVoxel(conf.data[i], n, [&](int x, int y, int z) { --at(x, y, z); });
  }
  return kept;
}

Overlap voxelOverlap(const VoxelVolume& a, const VoxelVolume& b) {
  assert(a.side() == b.side());
  const int n = a.side();
  Overlap o;
  for (int x = 0; x < n; ++x)
    for (int y = 0; y < n; ++y)
      for (int z = 0; z < n; ++z) {
        const int p = a.at(x, y, z), q = b.at(x, y, z);
        o.first += p;
        o.second += q;
        o.both += p & q;
      }
  return o;
}

Overlap footprintOverlap(const VoxelVolume& a, const VoxelVolume& b) {
  const std::vector<Proj> ca = axisCounts(a, Axis::z), cb = axisCounts(b, Axis::z);
  Overlap o;
  for (std::size_t i = 0; i < ca.size(); ++i) {
    // A column counts once however many voxels it holds, so heights 3 and 5 both become 1.
    // Indexing cb by ca's length relies on equal sides.
    const int p = ca[i] > 0, q = cb[i] > 0;
    o.first += p;
    o.second += q;
    o.both += p & q;
  }
  return o;
}
