// The voxel cube, the drawing of a configuration into it, its
// projections and the fitness against given projections; the random
// configurations.

#include <climits>
#include <cstdio>
#include <new>
#include <string>

#include "sphere3d/voxel_picture.h"
#include "sphere3d/voxelbreed.h"
#include "support/evaluation_count.h"
#include "support/random.h"

thread_local constinit int picSize = 0;
thread_local std::unique_ptr<Proj[]> tmpProj;
thread_local VoxelPicture picture;

bool pictureSizeSupported(int size) { return size >= kMinPictureSize; }

std::string pictureSizeTooSmallText(int size) {
  return "picture size " + std::to_string(size) + " is below " + std::to_string(kMinPictureSize) +
         ", the smallest the random spheres fit (their radii run from 5 to N/2)";
}

namespace {

// "12.0 GB": a byte count for people, in decimal units; beyond 1000 GB
// in powers of ten ("4.8e+19 bytes").
std::string bytesForPeople(double bytes) {
  char text[32];
  if (bytes >= 1e12) {
    std::snprintf(text, sizeof text, "%.3g bytes", bytes);
  } else if (bytes >= 1e9) {
    std::snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
  } else {
    std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
  }
  return text;
}

// The end of a memory reason: over the model's limit, or refused.
std::string memoryVerdict(double bytes) {
  if (bytes > static_cast<double>(kMaxAllocationBytes)) {
    return "more than the 16 GiB one array may take";
  }
  return "which the system refused";
}

}  // namespace

// The counts are formed in double: 3 size^2 and size^3 overflow 64 bits for
// the largest int sizes, and the text needs three digits at most.
std::string projectionsMemoryText(int size) {
  const double n = size;
  const double bytes = 3 * n * n * sizeof(Proj);
  const std::string side = std::to_string(size);
  return "picture size " + side + " needs 3 x " + side + "^2 projection values (" +
         bytesForPeople(bytes) + "), " + memoryVerdict(bytes);
}

std::string cubeMemoryText(int size) {
  const double n = size;
  const double voxels = n * n * n;
  const std::string side = std::to_string(size);
  return "picture size " + side + " needs a cube of " + side + "^3 voxels (" +
         bytesForPeople(voxels) + " as bytes), " + memoryVerdict(voxels);
}

std::unique_ptr<Proj[]> allocProjs(int size) {
  if (size <= 0) return nullptr;
  // size < 2^31, so 3 * size^2 < 3 * 2^62 fits the unsigned 64-bit count; the
  // byte count is only formed after the limit check.
  const std::uint64_t n = static_cast<std::uint64_t>(size);
  const std::uint64_t count = 3 * n * n;
  if (count > kMaxAllocationBytes / sizeof(Proj)) return nullptr;
  return std::unique_ptr<Proj[]>(new (std::nothrow) Proj[static_cast<std::size_t>(count)]);
}

int pictureVoxel(int x, int y, int z) { return picture.voxel(x, y, z); }

int init() { return init(stdgen::clock_seed()); }

int init(unsigned seed) {
  stdgen::srand(seed);

  tmpProj = allocProjs(picSize);
  if (!tmpProj) {
    std::fputs("Can't allocate memory for temporary projections.\n", stdout);
    return 0;
  }

  if (!picture.allocate(picSize)) {
    std::fputs("Can't allocate memory for picture.\n", stdout);
    return 0;
  }
  return 1;
}

// The cube is refused beyond the model's limit as a cube of N^3 one-byte
// voxels, whatever its representation, so that the sizes a run accepts do
// not depend on how compactly the voxels are kept. N^3 can exceed 64 bits
// for int sizes, so it is checked factor by factor. The bit columns
// themselves take N^2 ceil(N / 64) words.
bool VoxelPicture::allocate(int n) {
  scoredPending_ = drawn_ = false;
  cube_.release();
  const std::uint64_t un = static_cast<std::uint64_t>(n);
  return un * un <= kMaxAllocationBytes / un && cube_.allocate(n);
}

void VoxelPicture::forgetDrawing() {
  if (drawn_) cube_.clear();
  drawn_ = false;
  scoredPending_ = false;
}

int VoxelPicture::voxel(int x, int y, int z) {
  if (scoredPending_) {
    cube_.draw(lastScored_);
    scoredPending_ = false;
    drawn_ = true;
  }
  return cube_.voxel(x, y, z);
}

Rudavi drawRandomSphere() {
  stdgen::ProcessSequence draws;
  return drawRandomSphere(draws);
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

// Drawing: a sphere sets the voxels of its box whose squared distance from
// the centre is at most r^2. The box runs per axis from max(c - r, 0)
// inclusive to min(c + r, N) exclusive: the lower end c - r is a lattice
// point of the ball and is drawn, the upper end c + r lies at the same
// distance but is never drawn. So an inside sphere covers the closed ball's
// lattice points less (cx + r, cy, cz), (cx, cy + r, cz) and (cx, cy, cz + r);
// a negative or zero radius gives an empty box. column_cube.cpp draws it one
// bit column at a time.
//
// Projection: every value of proj is written, the count of set voxels in the
// column (x, y) at index x * N + y of each of the three blocks. This is the
// clear-then-add of the projections without a separate clearing pass. In
// three-axis mode blocks 1 and 2 count along y and x instead
// (projection_mode.h); the cube then holds the drawing as in z-only mode.
void VoxelPicture::drawAndProject(const Conf& conf, Proj* proj, ProjectionMode mode) {
  forgetDrawing();
  ::drawAndProject(cube_, conf, proj, mode);
  drawn_ = true;
}

void makeProjs(const Conf* conf, Proj* proj) { makeProjs(conf, proj, ProjectionMode::kZOnly); }

void makeProjs(const Conf* conf, Proj* proj, ProjectionMode mode) {
  picture.drawAndProject(*conf, proj, mode);
}

// The sum is accumulated in 64 bits and is exact (column_cube.h); the 32-bit
// result is that sum whenever it fits an int. A sum beyond INT_MAX (reference
// values far outside 0 ... N from a file, or N above 894 where 3 N^3 no
// longer fits) saturates at INT_MAX, the worst fitness, instead of wrapping
// into a good-looking one. The counting pass writes tmpProj and clears the
// cube in one go.
int VoxelPicture::score(const Conf& conf, const Proj* ref, Proj* proj, ProjectionMode mode) {
  forgetDrawing();
  const int fitness = saturatedFitness(fitnessSum(cube_, conf, ref, proj, mode));
  try {
    lastScored_.data.assign(conf.data.begin(), conf.data.end());
    scoredPending_ = true;
  } catch (const std::bad_alloc&) {
    // No room to remember the spheres: the drawing is kept in the cube
    // instead, so the evaluation still cannot fail.
    cube_.draw(conf);
    drawn_ = true;
  }
  return fitness;
}

int calcFitness(const Conf* conf, const Proj* proj) {
  return calcFitness(conf, proj, ProjectionMode::kZOnly);
}

int calcFitness(const Conf* conf, const Proj* proj, ProjectionMode mode) {
  evaluation_count::note();
  return picture.score(*conf, proj, tmpProj.get(), mode);
}
