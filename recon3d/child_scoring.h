#pragma once
// How a 3D child is scored. Both searches (the genetic algorithm of
// generation.h and the tuned search of tuned_search.h) score every child
// through ChildScoring, one object per parent. A child that differs from its
// parent by one sphere can be scored three ways: from the parent's planes
// (sphere3d/member_planes.h), incrementally from the parent's exact fitness
// (sphere3d/column_cube.h), or by a full evaluation. All three give exactly
// calcFitness; which one runs is decided by the one cost rule in
// child_scoring.cpp, and it changes only the time taken.

#include <cstdint>
#include <vector>

#include "sphere3d/column_cube.h"
#include "sphere3d/member_planes.h"
#include "sphere3d/voxelbreed.h"
#include "support/check.h"

// The members' planes, from which their one-sphere children are scored:
// planes[i] were drawn from the sphere list spheres[i], whose exact fitness
// is fitness[i]. An entry counts only while member i still has those
// spheres, and is written only by the thread that scores member i. Members
// from `members` on hold none: the planes of all members would not fit the
// memory budget.
struct MemberPlanesCache {
  std::vector<std::vector<Rudavi>> spheres;
  std::vector<int> fitness;
  std::vector<MemberPlanes> planes;
  int members = 0;
};

// Sizes the cache afresh for popSize members of side n in `mode`, within the
// planes' memory budget; empty when even that cannot be had.
void preparePlanes(MemberPlanesCache& cache, int n, ProjectionMode mode, int popSize);

// The planes of member i, drawn afresh unless they were drawn from its
// present spheres; null when member i holds none or they cannot be drawn.
// `knownFitness` is the member's exact fitness when the caller knows it, -1
// otherwise (then the planes give it). `fitness` receives the member's exact
// fitness.
const MemberPlanes* cachedPlanes(MemberPlanesCache& cache, const FitnessReference& reference,
                                 const Conf& member, int i, int knownFitness, ColumnCube& cube,
                                 int& fitness);

// What the scoring may ask of a child's parent. Each search keeps the
// parent's fitness and planes its own way: the genetic algorithm in the
// run's known values, counting the evaluations it makes for them; the tuned
// search in its population, where every fitness is exact.
class ParentFacts {
 public:
  virtual ~ParentFacts() = default;
  // The parent's exact fitness; asked for at most once, by the first child
  // whose incremental scoring pays and that no planes score.
  virtual int exactFitness() = 0;
  // The parent's exact fitness when a child whose incremental scoring pays
  // is scored from the planes, which gave `planesFitness` for the parent.
  virtual int fitnessBesidePlanes(int planesFitness) = 0;
  // The parent's planes; asked for at most once; null when it has none.
  // `fitness` receives the parent's fitness.
  virtual const MemberPlanes* planes(int& fitness) = 0;
};

// The children of one parent, scored against `reference` with this thread's
// scratch `cube`.
class ChildScoring {
 public:
  ChildScoring(const Conf& parent, const FitnessReference& reference, ColumnCube& cube,
               ParentFacts& facts)
      : parent_(parent), reference_(reference), cube_(cube), facts_(facts) {}

  // The fitness of the child that differs from the parent by `change`, from
  // the planes or incrementally; kEvaluateInFull when the cost rule (or a
  // saturated parent fitness) leaves it to a full evaluation. The
  // reference's side must be the cube's.
  static constexpr int kEvaluateInFull = -1;
  int oneSphereFitness(const SphereChange& change);
  // A full evaluation of the child.
  int fullFitness(const Conf& child) const {
    DCHECK(reference_.side() == cube_.side());
    return fastFitness(cube_, child, reference_);
  }

  // The child's fitness: `change` when it differs from the parent by that
  // sphere alone, null otherwise; assemble() gives the child's spheres, and
  // is called only when the child is evaluated in full.
  template <class Assemble>
  int fitness(const SphereChange* change, Assemble&& assemble) {
    if (change) {
      const int f = oneSphereFitness(*change);
      if (f != kEvaluateInFull) return f;
    }
    return fullFitness(assemble());
  }

 private:
  bool planesPay(const SphereChange& change);
  bool incrementalFaster() const;

  const Conf& parent_;
  const FitnessReference& reference_;
  ColumnCube& cube_;
  ParentFacts& facts_;
  int parentFitness_ = -1;  // -1: not asked for yet
  const MemberPlanes* planes_ = nullptr;
  int planesFitness_ = -1;
  bool planesTried_ = false;
  std::int64_t fullCost_ = -1;  // -1: not formed yet
};
