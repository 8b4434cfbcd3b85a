#pragma once
// The population of the 3D reconstruction: its members, their fitness and
// its best member. Its worst member is kept where the generation step keeps
// it, in the process-wide worstfitness and worstplace (generation.h), and
// findWorstMember searches it.

#include <climits>
#include <vector>

#include "sphere3d/voxelbreed.h"

struct SpherePopulation {
  // Every member has at least one sphere.
  std::vector<Conf> members;
  // fitness[j]: members[j]'s fitness when it was scored or entered. The
  // simplification does not rescore: no removal it makes changes a drawing.
  std::vector<int> fitness;
  // The lowest fitness so far and the member that reached it. Lowered only
  // when an entering offspring is strictly better.
  int bestfitness = INT_MAX;
  int bestitem = -1;

  int size() const { return static_cast<int>(members.size()); }
};
