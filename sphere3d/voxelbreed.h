#pragma once
// The 3D sphere model shared by voxelbreed and spherecast: sphere
// configurations, the voxel cube they are drawn into, their projections and
// fitness, and the two text file formats.

#include <cstdint>
#include <memory>
#include <vector>

// One projection value: a count of set voxels in one column.
using Proj = std::int32_t;

// One sphere. Not constrained: a sphere may reach outside the cube, and only
// its part inside is drawn.
struct Rudavi {
  std::int32_t x;
  std::int32_t y;
  std::int32_t z;
  std::int32_t r;
};

// One configuration. Invariant: data.size() == nrObjects. The configuration
// owns its spheres; moving a Conf hands them over.
struct Conf {
  std::int32_t nrObjects = 0;
  std::vector<Rudavi> data;
};

// Side of the cube and of each projection block. Set by readInput
// (voxelbreed) or by the command line (spherecast) before init; never changed
// after init.
extern int picSize;

// Scratch projections of calcFitness: 3 * picSize^2 values, allocated by init.
extern std::unique_ptr<Proj[]> tmpProj;

// The voxel cube after the last makeProjs / calcFitness: 0 or 1.
int pictureVoxel(int x, int y, int z);

// Seeds the standard generator (with the clock in whole seconds, or with
// `seed`) and allocates tmpProj and the voxel cube. Returns 1, or 0 after
// printing the failure's message.
int init();
int init(unsigned seed);

// Fills population[0 .. popSize-1] with fresh random configurations.
// Returns 1, or 0 when a configuration's spheres cannot be allocated.
int genInitPop(Conf* population, int popSize);

// Redraws the cube from conf and writes its 3 * picSize^2 projections.
void makeProjs(const Conf* conf, Proj* proj);

// Sum of |proj[i] - projections of conf| over all 3 * picSize^2 values.
int calcFitness(const Conf* conf, const Proj* proj);

// Reads a projections file; sets picSize from it. Returns the values, or
// null after printing the failure's message.
std::unique_ptr<Proj[]> readInput(const char* fileName);

// Write the projections / configuration file formats. Return 1, or 0 after
// printing "Can't open output file.\n".
int writeProjs(const char* filename, const Proj* p);
int writeConf(const char* filename, const Conf* conf);
