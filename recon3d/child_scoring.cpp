// The scoring of one parent's children, and the cost rule that picks the
// planes, the incremental scoring or a full evaluation for each.

#include "recon3d/child_scoring.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <new>

#include "support/machine_memory.h"

namespace {

// The memory the members' planes may take: kPlanesBudgetBytes, and at most
// a quarter of the machine's memory and of the address space left, so that
// the planes never take the room the run's other buffers need.
std::uint64_t planesBudget() {
  std::uint64_t budget = kPlanesBudgetBytes;
  const std::uint64_t physical = machine_memory::physical_bytes();
  if (physical > 0) budget = std::min(budget, physical / 4);
  if (const auto left = machine_memory::address_space_left()) budget = std::min(budget, *left / 4);
  return budget;
}

// The cost rule, in one place, with what it was measured on.
//
// Planes: drawing a member's planes costs about as much as one full
// evaluation, and they pay for members of many spheres, whose full and
// incremental evaluations draw them all; a column of the planes' scoring
// costs about four of a drawing's. So a member of fewer spheres draws no
// planes, and a child is scored from them only when its spheres' columns
// are few next to what a full evaluation visits (every sphere's and every
// column).
constexpr int kPlanesMinSpheres = 16;
constexpr std::int64_t kPlanesColumnCost = 4;

}  // namespace

void preparePlanes(MemberPlanesCache& cache, int n, ProjectionMode mode, int popSize) {
  cache = MemberPlanesCache{};
  try {
    cache.members = MemberPlanes::membersWithin(planesBudget(), n, mode, popSize);
    const std::size_t held = static_cast<std::size_t>(cache.members);
    cache.spheres.resize(held);
    cache.fitness.assign(held, -1);
    cache.planes.resize(held);
  } catch (const std::bad_alloc&) {
    cache = MemberPlanesCache{};
  }
}

const MemberPlanes* cachedPlanes(MemberPlanesCache& cache, const FitnessReference& reference,
                                 const Conf& member, int i, int knownFitness, ColumnCube& cube,
                                 int& fitness) {
  if (i >= cache.members) return nullptr;
  const std::size_t k = static_cast<std::size_t>(i);
  MemberPlanes& planes = cache.planes[k];
  if (!planes.valid() || cache.fitness[k] < 0 || cache.spheres[k] != member.data) {
    cache.fitness[k] = -1;
    if (!planes.build(member, cube.side(), reference.mode(), cube)) return nullptr;
    try {
      cache.spheres[k] = member.data;
    } catch (const std::bad_alloc&) {
      planes.invalidate();
      return nullptr;
    }
    cache.fitness[k] =
        knownFitness >= 0 ? knownFitness : saturatedFitness(planes.fitnessSum(reference));
  }
  // Planes drawn on another thread need this thread's scratch.
  if (!MemberPlanes::prepareScratch(cube.side(), reference.mode())) return nullptr;
  fitness = cache.fitness[k];
  return &planes;
}

bool ChildScoring::planesPay(const SphereChange& change) {
  if (parent_.nrObjects < kPlanesMinSpheres) return false;
  const int n = cube_.side();
  if (fullCost_ < 0) {
    fullCost_ = static_cast<std::int64_t>(n) * n;
    for (const Rudavi& s : parent_.data) fullCost_ += sphereColumns(s, n).area();
  }
  std::int64_t changed = 0;
  if (change.removed >= 0)
    changed += sphereColumns(parent_.data[static_cast<std::size_t>(change.removed)], n).area();
  if (change.added) changed += sphereColumns(change.sphere, n).area();
  return kPlanesColumnCost * changed < fullCost_;
}

// Incremental scoring: incrementalPays (column_cube.h) estimates the column
// visits; where it chooses incremental scoring (which also decides when the
// genetic algorithm evaluates and counts the parent's own fitness), this
// tells whether it is also faster than a full evaluation. Measured
// (bench/voxel_fitness_bench, BM_Child* against BM_MemberFull): with one
// word per column it loses to the full evaluation for parents of a few
// spheres, and in three-axis mode also for parents of 100 and 300; with more
// words it wins.
bool ChildScoring::incrementalFaster() const {
  if (cube_.wordsPerColumn() > 1) return true;
  return reference_.mode() == ProjectionMode::kZOnly && parent_.nrObjects >= kPlanesMinSpheres;
}

int ChildScoring::oneSphereFitness(const SphereChange& change) {
  DCHECK(reference_.side() == cube_.side());
  const int n = cube_.side();
  if (planesPay(change) && !planesTried_) {
    planesTried_ = true;
    planes_ = facts_.planes(planesFitness_);
  }
  if (planes_ && planesPay(change)) {
    if (parentFitness_ < 0 && incrementalPays(parent_, change, n, reference_.mode()))
      parentFitness_ = facts_.fitnessBesidePlanes(planesFitness_);
    if (planesFitness_ < INT_MAX)
      return planes_->childFitness(parent_, planesFitness_, change, reference_, cube_);
  } else if (incrementalPays(parent_, change, n, reference_.mode())) {
    if (parentFitness_ < 0) parentFitness_ = facts_.exactFitness();
    if (parentFitness_ < INT_MAX && incrementalFaster())
      return incrementalFitness(cube_, parent_, parentFitness_, change, reference_);
  }
  return kEvaluateInFull;
}
