// The voxel cube, the drawing of a configuration into it, its
// projections and the fitness against given projections; the random
// configurations.

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "sphere3d/voxelbreed.h"
#include "support/random.h"

int picSize = 0;
std::unique_ptr<Proj[]> tmpProj;

namespace {

// The voxel cube, one byte per voxel (0 or 1), flat: voxel (x, y, z) at
// (x * N + y) * N + z, so that the column (x, y) along z is contiguous and a
// column count is a sum over N consecutive bytes. Only makeProjs writes it.
std::unique_ptr<std::uint8_t[]> picture;
int pictureSide = 0;  // picSize at the time init allocated `picture`

std::size_t voxelIndex(std::size_t n, std::size_t x, std::size_t y, std::size_t z) {
  return (x * n + y) * n + z;
}

}  // namespace

bool pictureSizeSupported(int size) { return size >= kMinPictureSize; }

std::unique_ptr<Proj[]> allocProjs(int size) {
  if (size <= 0) return nullptr;
  // size < 2^31, so 3 * size^2 < 3 * 2^62 fits the unsigned 64-bit count; the
  // byte count is only formed after the limit check.
  const std::uint64_t n = static_cast<std::uint64_t>(size);
  const std::uint64_t count = 3 * n * n;
  if (count > kMaxAllocationBytes / sizeof(Proj)) return nullptr;
  return std::unique_ptr<Proj[]>(new (std::nothrow) Proj[static_cast<std::size_t>(count)]);
}

int pictureVoxel(int x, int y, int z) {
  const int n = pictureSide;
  if (!picture || x < 0 || y < 0 || z < 0 || x >= n || y >= n || z >= n) return 0;
  return picture[voxelIndex(static_cast<std::size_t>(n), x, y, z)];
}

int init() { return init(stdgen::clock_seed()); }

int init(unsigned seed) {
  stdgen::srand(seed);

  tmpProj = allocProjs(picSize);
  if (!tmpProj) {
    std::fputs("Can't allocate memory for temporary projections.\n", stdout);
    return 0;
  }

  // The cube is N^3 bytes; N^3 can exceed 64 bits for int sizes, so it is
  // checked against the limit factor by factor.
  picture.reset();
  pictureSide = 0;
  const std::uint64_t n = static_cast<std::uint64_t>(picSize);
  const std::uint64_t limit = kMaxAllocationBytes;
  if (n * n > limit / n) {
    std::fputs("Can't allocate memory for picture.\n", stdout);
    return 0;
  }
  picture.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(n * n * n)]);
  if (!picture) {
    std::fputs("Can't allocate memory for picture.\n", stdout);
    return 0;
  }
  pictureSide = picSize;
  return 1;
}

Rudavi drawRandomSphere() {
  // Four draws, in this order. picSize / 2 - 4 rounds toward zero; for the
  // supported sizes (>= 10) it is at least 1, so r lies in 5 ... picSize / 2.
  Rudavi s;
  s.x = stdgen::rand() % picSize;
  s.y = stdgen::rand() % picSize;
  s.z = stdgen::rand() % picSize;
  s.r = stdgen::rand() % (picSize / 2 - 4) + 5;
  return s;
}

int genInitPop(Conf* population, int popSize) {
  if (!pictureSizeSupported(picSize)) return 0;
  for (int i = 0; i < popSize; ++i) {
    Conf& conf = population[i];
    const int count = stdgen::rand() % 10 + 1;
    try {
      conf.data.assign(static_cast<std::size_t>(count), Rudavi{});
    } catch (const std::bad_alloc&) {
      conf.data.clear();
      conf.nrObjects = 0;
      return 0;
    }
    conf.nrObjects = count;
    for (Rudavi& s : conf.data) s = drawRandomSphere();
  }
  return 1;
}

// Drawing. A sphere sets the voxels of its box whose squared distance from
// the centre is at most r^2. The box runs per axis from max(c - r, 0)
// inclusive to min(c + r, N) exclusive: the lower end c - r is a lattice point
// of the ball and is drawn, the upper end c + r lies at the same distance but
// is never drawn. So an inside sphere covers the closed ball's lattice points
// less (cx + r, cy, cz), (cx, cy + r, cz) and (cx, cy, cz + r); a negative or
// zero radius gives an empty box.
//
// Spheres are unconstrained records, so the box ends and the offsets are
// formed in 64 bits: inside the box |x - cx| <= |r| <= 2^31, each square is at
// most 2^62 and the sum of three fits unsigned 64 bits.
//
// Projection. Every value of proj is written: the count of set voxels in the
// column (x, y) goes to index x * N + y of each of the three blocks. This is
// the specified clear-then-add, without the separate clearing pass.
void makeProjs(const Conf* conf, Proj* proj) {
  const int n = picSize;
  const std::size_t un = static_cast<std::size_t>(n);
  std::uint8_t* cube = picture.get();
  std::memset(cube, 0, un * un * un);

  for (const Rudavi& s : conf->data) {
    const std::int64_t cx = s.x, cy = s.y, cz = s.z, r = s.r;
    const std::int64_t x0 = std::max<std::int64_t>(cx - r, 0),
                       x1 = std::min<std::int64_t>(cx + r, n);
    const std::int64_t y0 = std::max<std::int64_t>(cy - r, 0),
                       y1 = std::min<std::int64_t>(cy + r, n);
    const std::int64_t z0 = std::max<std::int64_t>(cz - r, 0),
                       z1 = std::min<std::int64_t>(cz + r, n);
    const std::uint64_t r2 = static_cast<std::uint64_t>(r * r);
    for (std::int64_t x = x0; x < x1; ++x) {
      const std::uint64_t dx2 = static_cast<std::uint64_t>((x - cx) * (x - cx));
      for (std::int64_t y = y0; y < y1; ++y) {
        const std::uint64_t dxy2 = dx2 + static_cast<std::uint64_t>((y - cy) * (y - cy));
        if (dxy2 > r2) continue;  // no z of this column can pass either
        std::uint8_t* column = cube + voxelIndex(un, x, y, 0);
        for (std::int64_t z = z0; z < z1; ++z) {
          if (dxy2 + static_cast<std::uint64_t>((z - cz) * (z - cz)) <= r2) column[z] = 1;
        }
      }
    }
  }

  const std::size_t block = un * un;
  for (std::size_t x = 0; x < un; ++x) {
    for (std::size_t y = 0; y < un; ++y) {
      const std::uint8_t* column = cube + voxelIndex(un, x, y, 0);
      Proj count = 0;
      for (std::size_t z = 0; z < un; ++z) count += column[z];
      const std::size_t i = x * un + y;
      proj[i] = count;
      proj[block + i] = count;
      proj[2 * block + i] = count;
    }
  }
}

// The specified sum is accumulated in a 32-bit int. Here each difference and
// the running sum are formed in 64 bits, which gives the same value whenever
// the 32-bit sum does not overflow; once the sum passes INT_MAX (reference
// values far outside 0 ... N from a file, or N above 894 where 3 N^3 no
// longer fits) the result saturates at INT_MAX, the worst fitness, instead of
// wrapping into a good-looking one. The check runs once per row of N values,
// so the 64-bit sum itself cannot overflow.
int calcFitness(const Conf* conf, const Proj* proj) {
  makeProjs(conf, tmpProj.get());
  const Proj* own = tmpProj.get();
  const std::size_t un = static_cast<std::size_t>(picSize);
  const std::size_t rows = 3 * un;
  std::int64_t sum = 0;
  for (std::size_t row = 0; row < rows; ++row) {
    const std::size_t base = row * un;
    for (std::size_t k = 0; k < un; ++k) {
      const std::int64_t d = static_cast<std::int64_t>(proj[base + k]) - own[base + k];
      sum += d < 0 ? -d : d;
    }
    if (sum > INT_MAX) return INT_MAX;
  }
  return static_cast<int>(sum);
}
