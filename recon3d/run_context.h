#pragma once
// What one 3D reconstruction run owns beside its population: its settings
// for the search and what scores for it. Nothing here is shared between
// runs, so two runs can live in one process. The values the generation step
// shares with the programs' other steps (picSize, the voxel picture and
// tmpProj, the operator probabilities, the worst member and the offspring
// buffers nG and newfitness) are kept per thread and declared in
// sphere3d/voxelbreed.h and recon3d/generation.h.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "recon3d/child_scoring.h"
#include "recon3d/parallel_scoring.h"
#include "sphere3d/column_cube.h"
#include "sphere3d/member_planes.h"
#include "sphere3d/voxelbreed.h"

// How an offspring was made: enough to build its spheres again from the
// members as they stood when it was made (assembleOffspring, generation.h).
struct OffspringOrigin {
  int member = 0;           // the member it was made from
  bool keepAlways = false;  // crossover child A: kept whatever its fitness
  bool oneSphere = false;   // differs from the member by `change` alone
  SphereChange change;
  // A move or a resize records its draws here, and change.sphere is the
  // member's sphere change.removed as they change it only once `settled`
  // (settleOrigin, generation.h): so planning reads no sphere.
  enum class Shift : std::uint8_t { none, move, resize };
  Shift shift = Shift::none;
  std::int8_t shifts[3] = {0, 0, 0};  // x, y, z for a move; r for a resize
  // Crossover: the partner, and the cuts of the member and of the partner.
  // Child A (keepAlways) is both heads, child B both tails.
  int partner = -1;
  int cut = 0, partnerCut = 0;
};

// The exact fitness of members as they stood when scored, against
// `reference` (prepared once, while the input projections stay the same):
// spheres[i] is the sphere list whose fitness is fitness[i], -1 when none is
// known. The entries are keyed by the spheres themselves, so a member
// changed by the simplification (which does not rescore) or by a caller
// simply has no entry; the population's fitness array is never trusted.
// Entry i is written only while member i is scored (by the one thread that
// scores it) or when an offspring enters at i.
struct KnownFitness {
  FitnessReference reference;
  std::vector<std::vector<Rudavi>> spheres;
  std::vector<int> fitness;
};

struct SphereRunContext {
  // Threads that score offspring and mark spheres for the simplification
  // (at least 1 is used), and the kernels of their cubes. Any choice gives
  // the same results; only the time taken differs.
  int scoringThreads = 1;
  Kernels kernels = Kernels::fastest;

  // The scoring threads with their scratch cubes: started by the first
  // generation or simplification that needs them, stopped with the context.
  ScoringPool pool;

  // The origin of every offspring of the generation in progress (origins[k]
  // for nG[k], room for five per member) and, per member, the index of its
  // first offspring (popSize + 1 entries). Sized with nG.
  std::vector<OffspringOrigin> origins;
  std::vector<int> memberFirst;
  // Per member, the standard generator's state where its draws begin, when
  // the scoring threads plan its offspring again from it (generation.cpp).
  std::vector<std::uint32_t> memberStates;
  // Each offspring that can enter gets a second copy of its spheres from the
  // thread that scores it, for `known` (knownCopies[k] for nG[k]; empty when
  // it could not be made). Sized with nG; empty between generations.
  std::vector<std::vector<Rudavi>> knownCopies;
  // Sphere lists the replacement lets go, freed by the next generation's
  // scoring threads instead of one by one on the replacing thread. Room is
  // reserved with nG; a list that finds none is freed at once.
  std::vector<std::vector<Rudavi>> retired;

  // What the earlier generations learnt about the members' exact fitness.
  KnownFitness known;
  MemberPlanesCache planes;

  // The fitness evaluations made for this run so far: each full or
  // incremental evaluation of a member or an offspring counts once, a
  // fitness taken from `known` does not. The scoring threads add to it.
  std::atomic<long long> evaluations{0};
  // -b: the run ends once `evaluations` reaches this; 0 for no limit. The
  // generation that reaches it scores only as many offspring as are left.
  std::int64_t evaluationBudget = 0;

  // The evaluations left before the budget, or -1 when there is none.
  std::int64_t evaluationsLeft() const {
    return evaluationBudget > 0 ? std::max<std::int64_t>(0, evaluationBudget - evaluations.load())
                                : -1;
  }

  // Starts the pool for cubes of side n with this run's threads and kernels.
  // Returns the threads it could set up, 0 when not even one cube.
  int startScoring(int n) { return pool.start(std::max(1, scoringThreads), n, kernels); }
};
