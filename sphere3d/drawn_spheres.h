#pragma once
// The spheres a drawing has drawn, so that a copy of one (crossover makes
// many: a third of a child's spheres in long runs) is not drawn again,
// which would set no new voxel. A slot per hash of the sphere, the last
// sphere of that hash in it; slots count only when stamped with the
// drawing's number, so nothing is cleared between drawings. A copy whose
// slot another sphere took since is drawn again, which is only slower.

#include <cstddef>
#include <cstdint>

#include "sphere3d/voxelbreed.h"

class DrawnSpheres {
 public:
  // Starts a drawing: no sphere is seen.
  void start() {
    if (++drawing_ == 0) {
      for (std::uint32_t& s : stamp_) s = 0;
      drawing_ = 1;
    }
  }
  // Whether s itself was recorded since start() (and its slot not taken by
  // another sphere since); records s.
  bool seen(const Rudavi& s) {
    const std::uint32_t h = (static_cast<std::uint32_t>(s.x) * 73856093u) ^
                            (static_cast<std::uint32_t>(s.y) * 19349663u) ^
                            (static_cast<std::uint32_t>(s.z) * 83492791u) ^
                            (static_cast<std::uint32_t>(s.r) * 2654435761u);
    const std::size_t slot = (h ^ (h >> 15)) & (kSlots - 1);
    const Rudavi& held = sphere_[slot];
    if (stamp_[slot] == drawing_ && held.x == s.x && held.y == s.y && held.z == s.z &&
        held.r == s.r)
      return true;
    stamp_[slot] = drawing_;
    sphere_[slot] = s;
    return false;
  }

 private:
  static constexpr std::size_t kSlots = 256;
  std::uint32_t drawing_ = 0;
  std::uint32_t stamp_[kSlots] = {};
  Rudavi sphere_[kSlots] = {};
};
