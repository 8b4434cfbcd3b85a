#pragma once
// The steps of one generation of the 3D genetic algorithm (generation.h), in
// the order it runs them, each in its own file: the operators
// (offspring_operators.cpp), the scoring of the offspring
// (offspring_scoring.cpp), the replacement (replacement.cpp) and the
// generation step that calls them (generation.cpp). What they share is
// declared here; nothing outside recon3d includes it.

#include <cstdint>
#include <vector>

#include "recon3d/generation.h"
#include "recon3d/population.h"
#include "recon3d/run_context.h"
#include "sphere3d/voxelbreed.h"

namespace generation_steps {

// Frees an offspring slot.
inline void release(Conf& slot) { slot = Conf{}; }

// Plans member i's offspring again into origin[0], origin[1], ... (their
// slots from k on), drawing from a sequence started at `state`, the
// generator's state where the member's draws began: the same origins as the
// generation's plan. Returns the index after the last offspring.
int replanOffspring(std::uint32_t state, const std::vector<Conf>& members, int i, int k,
                    OffspringOrigin* origin);

// Keeps `fitness` as the exact fitness of `spheres` in member's entry of
// `known` (none when the copy cannot be allocated).
void recordExact(KnownFitness& known, int member, const std::vector<Rudavi>& spheres, int fitness);

// Cuts a generation that could overrun the evaluation budget (see
// offspring_scoring.cpp); returns whether it was cut.
bool fitBudget(SphereRunContext& run, int popSize, int& count);

// Scores nG[0 .. count-1] on the run's threads (offspring_scoring.cpp);
// `interrupted` tells that a signal or the time limit stopped it first.
bool scoreOffspring(SphereRunContext& run, const ProjArray& input, const std::vector<Conf>& members,
                    int count, bool fullOnly, bool replay, bool& allAssembled, bool& interrupted);

// The offspring that can enter, moved to the front (replacement.cpp).
int keepCandidates(int count, bool allAssembled, std::vector<std::vector<Rudavi>>& copies);

// The replacement phase with the run's known copies and retired lists
// (replacement.cpp).
void replaceWorstWith(int nrOffsp, SpherePopulation& pop, KnownFitness* known,
                      std::vector<std::vector<Rudavi>>* copies,
                      std::vector<std::vector<Rudavi>>* retired);

}  // namespace generation_steps
