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

// The fitness of `spheres` against a projections file: a voxel is set when
// some sphere's box (lower end included, upper end c + r excluded, clipped to
// the cube) holds it and it lies within the radius, boundary included; each
// block of the projections holds the column counts along z.
inline long long fitness(const std::string& projections, const std::vector<Sphere>& spheres) {
  const std::vector<long long> v = numbers(projections);
  const long long n = v.at(0);
  EXPECT_EQ(static_cast<long long>(v.size()), 1 + 3 * n * n) << "a whole projections file";
  long long sum = 0;
  for (long long x = 0; x < n; ++x) {
    for (long long y = 0; y < n; ++y) {
      long long count = 0;
      for (long long z = 0; z < n; ++z) {
        bool set = false;
        for (const Sphere& s : spheres) {
          const bool in_box = x >= s.x - s.r && x < s.x + s.r && y >= s.y - s.r && y < s.y + s.r &&
                              z >= s.z - s.r && z < s.z + s.r;
          const long long d2 =
              (x - s.x) * (x - s.x) + (y - s.y) * (y - s.y) + (z - s.z) * (z - s.z);
          if (in_box && d2 <= s.r * s.r) set = true;
        }
        if (set) ++count;
      }
      for (long long b = 0; b < 3; ++b) sum += std::llabs(v.at(1 + b * n * n + x * n + y) - count);
    }
  }
  return sum;
}

}  // namespace oracle
