#pragma once
// The generation step of the 3D reconstruction in its plain form, the
// reference of the tests: every offspring is scored with calcFitness as soon
// as it is made, member after member, and the keep rule applies at once;
// then the replacement phase. nextGeneration makes all offspring first,
// scores them on several threads and incrementally where that pays, and
// must end in the same state.

#include <new>
#include <vector>

#include "recon3d/generation.h"

namespace serial_generation {

// Runs the four operators on member i, drawing from the standard generator;
// kept offspring go to nG[nrOffsp], nG[nrOffsp + 1], ... with their fitness
// in newfitness. The buffers must hold at least nrOffsp + 5 slots. Returns
// the new count of kept offspring, or -1 when an offspring's spheres cannot
// be allocated (the slots from nrOffsp on are empty again then).
inline int breedMember(const ProjArray& input, const std::vector<Conf>& members, int i,
                       int nrOffsp) {
  OffspringOrigin origin[5];
  int end;
  try {
    end = makeOffspring(members, i, nrOffsp, origin);
  } catch (const std::bad_alloc&) {
    for (int k = nrOffsp; k < nrOffsp + 5; ++k) nG[static_cast<std::size_t>(k)] = Conf{};
    return -1;
  }
  for (int k = nrOffsp; k < end; ++k)
    newfitness[static_cast<std::size_t>(k)] =
        calcFitness(&nG[static_cast<std::size_t>(k)], input.values, input.mode);
  return keepBetter(nrOffsp, end, origin);
}

// The replacement phase over nG[0 .. nrOffsp-1], in order; empties every slot.
inline void admitOffspring(int nrOffsp, SpherePopulation& pop) {
  replaceWorst(nrOffsp, pop, nullptr);
}

// Makes the offspring buffers fresh for a population of popSize.
inline void makeBuffers(int popSize) {
  nG.assign(6 * static_cast<std::size_t>(popSize), Conf{});
  newfitness.assign(6 * static_cast<std::size_t>(popSize), 0);
}

// One whole generation in the plain form. Returns false when an offspring's
// spheres cannot be allocated.
inline bool generation(const ProjArray& input, SpherePopulation& pop) {
  makeBuffers(pop.size());
  int kept = 0;
  for (int i = 0; i < pop.size(); ++i) {
    kept = breedMember(input, pop.members, i, kept);
    if (kept < 0) return false;
  }
  admitOffspring(kept, pop);
  return true;
}

}  // namespace serial_generation
