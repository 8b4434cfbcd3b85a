#pragma once
// What the 3D end-to-end tests read from the programs' files: integers,
// spheres, and their fitness against a projections file by the plain voxel
// oracle of test_support, which shares nothing with the programs.

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "test_support/voxel_oracle_3d.h"

namespace sphere_files {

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

// The fitness of `spheres` against a projections file, by the plain voxel
// oracle of test_support (the drawing rule voxel by voxel): z only, each
// block of the projections holds the column counts along z at x * n + y;
// three-axis, block 0 the counts along z at x * n + y, block 1 along y at
// x * n + z, block 2 along x at y * n + z. Only the size and the 3 n^2
// values that follow it are read.
inline long long fitness(const std::string& projections, const std::vector<Sphere>& spheres,
                         Views views = Views::kZOnly) {
  const std::vector<long long> v = numbers(projections);
  const long long n = v.at(0);
  EXPECT_EQ(static_cast<long long>(v.size()), 1 + 3 * n * n) << "a whole projections file";
  std::vector<Rudavi> drawn;
  for (const Sphere& s : spheres) {
    const Rudavi r{static_cast<std::int32_t>(s.x), static_cast<std::int32_t>(s.y),
                   static_cast<std::int32_t>(s.z), static_cast<std::int32_t>(s.r)};
    EXPECT_TRUE(r.x == s.x && r.y == s.y && r.z == s.z && r.r == s.r)
        << "a sphere the programs can write: " << s.x << " " << s.y << " " << s.z << " " << s.r;
    drawn.push_back(r);
  }
  return test_support::oracleFitness(
      confOf(drawn), std::vector<long long>(v.begin() + 1, v.end()), static_cast<int>(n),
      views == Views::kThreeAxis ? ProjectionMode::kThreeAxis : ProjectionMode::kZOnly);
}

}  // namespace sphere_files
