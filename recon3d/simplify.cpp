// Simplification of the 3D population.

#include "recon3d/simplify.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>
#include <vector>

bool sphereContains(const Rudavi& outer, const Rudavi& inner) {
  // Squares in 64 bits: the same integers as in 32 bits for every centre the
  // operators make, and no overflow for any other record.
  const std::int64_t dx = std::int64_t{inner.x} - outer.x;
  const std::int64_t dy = std::int64_t{inner.y} - outer.y;
  const std::int64_t dz = std::int64_t{inner.z} - outer.z;
  const std::int64_t squares = dx * dx + dy * dy + dz * dz;
  const double d = std::sqrt(static_cast<double>(squares));
  return outer.r >= inner.r && outer.r >= inner.r + d;
}

namespace {

bool identical(const Rudavi& a, const Rudavi& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z && a.r == b.r;
}

// Sphere j is deletable when another sphere k contains it. Identical spheres
// contain each other; of those only the later copies are deletable, the
// first stays (it may still be deletable because a bigger sphere holds it).
// So removing every deletable sphere keeps the drawing: each removed sphere
// has a container, and following containers ends at a sphere that stays.
bool deletable(const std::vector<Rudavi>& spheres, std::size_t j) {
  for (std::size_t k = 0; k < spheres.size(); ++k) {
    if (k == j || !sphereContains(spheres[k], spheres[j])) continue;
    if (k > j && identical(spheres[k], spheres[j])) continue;  // j is the first copy
    return true;
  }
  return false;
}

}  // namespace

// All tests of a configuration look at its spheres before any removal. The
// rule "nothing is removed when every sphere is deletable" is kept, though
// it can no longer apply: of the spheres with the largest radius the first
// copy has no container.
int simplify(Conf* pop, int popSize) {
  for (int c = 0; c < popSize; ++c) {
    Conf& conf = pop[c];
    const std::size_t n = conf.data.size();
    std::vector<std::size_t> doomed;
    try {
      doomed.reserve(n);
    } catch (const std::bad_alloc&) {
      std::fputs("Can't allocate memory for list of deletable items.\n", stdout);
      return 0;
    }
    for (std::size_t j = 0; j < n; ++j) {
      if (deletable(conf.data, j)) doomed.push_back(j);
    }
    const std::size_t m = doomed.size();
    if (m == 0 || m == n) continue;

    std::vector<Rudavi> kept;
    try {
      kept.reserve(n - m);
    } catch (const std::bad_alloc&) {
      std::fputs("Can't allocate memory for temporary data.\n", stdout);
      return 0;
    }
    std::size_t next = 0;  // doomed is ascending
    for (std::size_t j = 0; j < n; ++j) {
      if (next < m && doomed[next] == j) {
        ++next;
      } else {
        kept.push_back(conf.data[j]);
      }
    }
    conf.data = std::move(kept);
    conf.nrObjects = static_cast<int>(conf.data.size());
  }
  return 1;
}
