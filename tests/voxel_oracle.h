#pragma once
// The plain reference for the 3D end-to-end tests, sharing nothing with the
// programs: the cube drawn voxel by voxel.

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace oracle {

struct Sphere {
  long long x, y, z, r;
};

// Every integer of `text`, in order.
inline std::vector<long long> numbers(const std::string& text) {
  std::istringstream in(text);
  std::vector<long long> v;
  for (long long value; in >> value;) v.push_back(value);
  return v;
}

// What the blocks of a projections file count: along z in all three, or
// along z, y and x (the file with the three-axis trailer).
enum class Views { kZOnly, kThreeAxis };

// The fitness of `spheres` against a projections file: a voxel is set when
// some sphere's box (lower end included, upper end c + r excluded, clipped to
// the cube) holds it and it lies within the radius, boundary included. z
// only, each block of the projections holds the column counts along z at
// x * n + y; three-axis, block 0 the counts along z at x * n + y, block 1
// along y at x * n + z, block 2 along x at y * n + z. Only the size and the
// 3 n^2 values that follow it are read.
inline long long fitness(const std::string& projections, const std::vector<Sphere>& spheres,
                         Views views = Views::kZOnly) {
  const std::vector<long long> v = numbers(projections);
  const long long n = v.at(0);
  EXPECT_EQ(static_cast<long long>(v.size()), 1 + 3 * n * n) << "a whole projections file";
  std::vector<long long> along(static_cast<std::size_t>(3 * n * n), 0);
  for (long long x = 0; x < n; ++x) {
    for (long long y = 0; y < n; ++y) {
      for (long long z = 0; z < n; ++z) {
        bool set = false;
        for (const Sphere& s : spheres) {
          const bool in_box = x >= s.x - s.r && x < s.x + s.r && y >= s.y - s.r && y < s.y + s.r &&
                              z >= s.z - s.r && z < s.z + s.r;
          const long long d2 =
              (x - s.x) * (x - s.x) + (y - s.y) * (y - s.y) + (z - s.z) * (z - s.z);
          if (in_box && d2 <= s.r * s.r) set = true;
        }
        if (!set) continue;
        if (views == Views::kThreeAxis) {
          ++along[x * n + y];
          ++along[n * n + x * n + z];
          ++along[2 * n * n + y * n + z];
        } else {
          for (long long b = 0; b < 3; ++b) ++along[b * n * n + x * n + y];
        }
      }
    }
  }
  long long sum = 0;
  for (std::size_t i = 0; i < along.size(); ++i) sum += std::llabs(v.at(1 + i) - along[i]);
  return sum;
}

}  // namespace oracle
