// The plain evaluators. Both draw by the rule itself: for every voxel of the
// clipped box (upper end exclusive), set it when its squared distance from
// the centre is at most r^2. Offsets and squares are formed in 64 bits so
// that any sphere record, however far outside, is drawn without overflow.

#include "sphere3d/plain_evaluator.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

using i64 = std::int64_t;
using u64 = std::uint64_t;

struct Box {
  i64 x0, x1, y0, y1, z0, z1;
};

Box clippedBox(const Rudavi& s, int n) {
  const i64 cx = s.x, cy = s.y, cz = s.z, r = s.r;
  return Box{std::max<i64>(cx - r, 0), std::min<i64>(cx + r, n), std::max<i64>(cy - r, 0),
             std::min<i64>(cy + r, n), std::max<i64>(cz - r, 0), std::min<i64>(cz + r, n)};
}

bool inside(const Rudavi& s, i64 x, i64 y, i64 z) {
  const i64 dx = x - s.x, dy = y - s.y, dz = z - s.z, r = s.r;
  return u64(dx * dx) + u64(dy * dy) + u64(dz * dz) <= u64(r * r);
}

// The sum of absolute differences in 64 bits, saturated at INT_MAX like
// calcFitness.
int absoluteSum(const Proj* ref, const Proj* own, std::size_t count) {
  i64 sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const i64 d = static_cast<i64>(ref[i]) - own[i];
    sum += d < 0 ? -d : d;
  }
  return sum > INT_MAX ? INT_MAX : static_cast<int>(sum);
}

}  // namespace

PlainPointerCube::PlainPointerCube(int n)
    : n_(n), picture_(new int**[n]), scratch_(3 * static_cast<std::size_t>(n) * n) {
  for (int x = 0; x < n; ++x) {
    picture_[x] = new int*[n];
    for (int y = 0; y < n; ++y) picture_[x][y] = new int[n];
  }
}

PlainPointerCube::~PlainPointerCube() {
  for (int x = 0; x < n_; ++x) {
    for (int y = 0; y < n_; ++y) delete[] picture_[x][y];
    delete[] picture_[x];
  }
  delete[] picture_;
}

void PlainPointerCube::makeProjs(const Conf& conf, Proj* proj, ProjectionMode mode) {
  const int n = n_;
  const std::size_t block = static_cast<std::size_t>(n) * n;
  for (int x = 0; x < n; ++x)
    for (int y = 0; y < n; ++y)
      for (int z = 0; z < n; ++z) picture_[x][y][z] = 0;
  for (std::size_t i = 0; i < 3 * block; ++i) proj[i] = 0;
  for (const Rudavi& s : conf.data) {
    const Box b = clippedBox(s, n);
    for (i64 x = b.x0; x < b.x1; ++x)
      for (i64 y = b.y0; y < b.y1; ++y)
        for (i64 z = b.z0; z < b.z1; ++z)
          if (inside(s, x, y, z)) picture_[x][y][z] = 1;
  }
  if (mode == ProjectionMode::kThreeAxis) {
    // Along z at x * n + y, along y at x * n + z, along x at y * n + z.
    for (int x = 0; x < n; ++x)
      for (int y = 0; y < n; ++y)
        for (int z = 0; z < n; ++z) {
          const Proj v = picture_[x][y][z];
          proj[static_cast<std::size_t>(x) * n + y] += v;
          proj[block + static_cast<std::size_t>(x) * n + z] += v;
          proj[2 * block + static_cast<std::size_t>(y) * n + z] += v;
        }
    return;
  }
  for (int x = 0; x < n; ++x)
    for (int y = 0; y < n; ++y) {
      Proj count = 0;
      for (int z = 0; z < n; ++z) count += picture_[x][y][z];
      const std::size_t i = static_cast<std::size_t>(x) * n + y;
      proj[i] += count;
      proj[block + i] += count;
      proj[2 * block + i] += count;
    }
}

int PlainPointerCube::calcFitness(const Conf& conf, const Proj* ref, ProjectionMode mode) {
  makeProjs(conf, scratch_.data(), mode);
  return absoluteSum(ref, scratch_.data(), scratch_.size());
}

PlainFlatCube::PlainFlatCube(int n)
    : n_(n),
      cube_(static_cast<std::size_t>(n) * n * n),
      scratch_(3 * static_cast<std::size_t>(n) * n) {}

int PlainFlatCube::voxel(int x, int y, int z) const {
  return cube_[(static_cast<std::size_t>(x) * n_ + y) * n_ + z];
}

void PlainFlatCube::makeProjs(const Conf& conf, Proj* proj, ProjectionMode mode) {
  const std::size_t n = static_cast<std::size_t>(n_);
  std::memset(cube_.data(), 0, cube_.size());
  for (const Rudavi& s : conf.data) {
    const Box b = clippedBox(s, n_);
    for (i64 x = b.x0; x < b.x1; ++x)
      for (i64 y = b.y0; y < b.y1; ++y) {
        // A column whose (x, y) already lies outside the ball has no voxel
        // of it.
        if (!inside(s, x, y, s.z)) continue;
        std::uint8_t* column = cube_.data() + (static_cast<std::size_t>(x) * n + y) * n;
        for (i64 z = b.z0; z < b.z1; ++z)
          if (inside(s, x, y, z)) column[z] = 1;
      }
  }
  const std::size_t block = n * n;
  if (mode == ProjectionMode::kThreeAxis) {
    // Along z at x * n + y, along y at x * n + z, along x at y * n + z: the
    // lines along y and x are summed column by column, z fastest.
    std::fill(proj, proj + 3 * block, 0);
    for (std::size_t x = 0; x < n; ++x)
      for (std::size_t y = 0; y < n; ++y) {
        const std::uint8_t* column = cube_.data() + (x * n + y) * n;
        Proj* alongY = proj + block + x * n;
        Proj* alongX = proj + 2 * block + y * n;
        Proj count = 0;
        for (std::size_t z = 0; z < n; ++z) {
          count += column[z];
          alongY[z] += column[z];
          alongX[z] += column[z];
        }
        proj[x * n + y] = count;
      }
    return;
  }
  for (std::size_t i = 0; i < block; ++i) {
    const std::uint8_t* column = cube_.data() + i * n;
    Proj count = 0;
    for (std::size_t z = 0; z < n; ++z) count += column[z];
    proj[i] = count;
    proj[block + i] = count;
    proj[2 * block + i] = count;
  }
}

int PlainFlatCube::calcFitness(const Conf& conf, const Proj* ref, ProjectionMode mode) {
  makeProjs(conf, scratch_.data(), mode);
  return absoluteSum(ref, scratch_.data(), scratch_.size());
}
