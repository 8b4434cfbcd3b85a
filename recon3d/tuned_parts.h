#pragma once
// What the pieces of the tuned 3D search share: the tuned radius rule and the
// batch scoring of configurations on the run's threads. The search's
// generations and operators (tuned_search.cpp), the noise model and the
// residual peaks (tuned_noise.cpp) and the refinement of the best member
// (tuned_refinement.cpp) use it; nothing outside recon3d includes it.

#include <atomic>
#include <cstddef>
#include <vector>

#include "recon3d/child_scoring.h"
#include "recon3d/operator_primitives.h"
#include "recon3d/run_context.h"
#include "recon3d/tuned_search.h"
#include "support/interrupt.h"

namespace tuned_parts {

// The tuned radius rule: below the floor becomes the floor, then at least
// picSize becomes picSize - 1 (the genetic algorithm's clampRadius keeps 5).
inline int clampTunedRadius(int r) {
  if (r < kTunedRadiusFloor) r = kTunedRadiusFloor;
  if (r >= picSize) r = picSize - 1;
  return r;
}

inline Rudavi clampSphere(Rudavi s) {
  return Rudavi{clampCentre(s.x), clampCentre(s.y), clampCentre(s.z), clampTunedRadius(s.r)};
}

// What one batch of configurations is scored against: the parents the
// one-sphere changes are taken from, with their exact fitness, and the
// parents' planes when they are the population's members.
struct Parents {
  const std::vector<Conf>& confs;
  const std::vector<int>& fitness;
  MemberPlanesCache* planes = nullptr;
};

// What the child scoring asks of a parent: its fitness is exact already, so
// nothing is evaluated for it; its planes come from the run's cache.
class ExactParent final : public ParentFacts {
 public:
  ExactParent(const Parents& parents, const FitnessReference& ref, int member, ColumnCube& cube)
      : parents_(parents),
        ref_(ref),
        member_(member),
        cube_(cube),
        fitness_(parents.fitness[static_cast<std::size_t>(member)]) {}
  int exactFitness() override { return fitness_; }
  int fitnessBesidePlanes(int) override { return fitness_; }
  const MemberPlanes* planes(int& fitness) override {
    if (!parents_.planes) return nullptr;
    return cachedPlanes(*parents_.planes, ref_, parents_.confs[static_cast<std::size_t>(member_)],
                        member_, fitness_, cube_, fitness);
  }

 private:
  const Parents& parents_;
  const FitnessReference& ref_;
  int member_;
  ColumnCube& cube_;
  int fitness_;
};

// The first configuration of each scoring task: a few configurations per
// task, and with the parents' planes never one parent's children on two
// tasks (a cache entry is written by the one thread that scores its member).
template <class Origin>
std::vector<int> taskStarts(const std::vector<Origin>& origins, int count, bool byParent) {
  constexpr int kPerTask = 8;
  std::vector<int> starts;
  for (int k = 0; k < count; ++k) {
    const std::size_t kk = static_cast<std::size_t>(k);
    if (starts.empty() || (k - starts.back() >= kPerTask &&
                           (!byParent || origins[kk].member != origins[kk - 1].member)))
      starts.push_back(k);
  }
  starts.push_back(count);
  return starts;
}

// Scores confs[0 .. count-1] on the run's threads, a few per task, into
// fitness[k], each through the child scoring of its parent. Every value
// equals calcFitness, so the thread count changes nothing. Counts one
// evaluation per configuration. Returns false when SIGINT, SIGTERM or the
// time limit (support/interrupt.h) stopped it (only when `interruptible`):
// the tasks not yet begun are left out, their fitness values unset, and the
// batch counts no evaluation, so the caller drops it.
template <class Origin>
bool scoreBatch(SphereRunContext& run, const FitnessReference& ref, const Parents& parents,
                const std::vector<Conf>& confs, const std::vector<Origin>& origins, int count,
                std::vector<int>& fitness, bool interruptible = true) {
  const int n = ref.side();
  run.evaluations += count;
  if (run.startScoring(n) == 0) {
    for (int k = 0; k < count; ++k)
      fitness[static_cast<std::size_t>(k)] =
          calcFitness(&confs[static_cast<std::size_t>(k)], ref.values(), ref.mode());
    return true;
  }
  const std::vector<int> starts = taskStarts(origins, count, parents.planes != nullptr);
  std::atomic<bool> cut{false};
  run.pool.run(static_cast<int>(starts.size()) - 1, [&](int task, ColumnCube& cube) {
    if (interruptible && interrupt::received() != 0) {
      cut.store(true, std::memory_order_relaxed);
      return;
    }
    const int end = starts[static_cast<std::size_t>(task) + 1];
    for (int k = starts[static_cast<std::size_t>(task)]; k < end;) {
      const int m = origins[static_cast<std::size_t>(k)].member;
      ExactParent facts(parents, ref, m, cube);
      ChildScoring scoring(parents.confs[static_cast<std::size_t>(m)], ref, cube, facts);
      for (; k < end && origins[static_cast<std::size_t>(k)].member == m; ++k) {
        const std::size_t kk = static_cast<std::size_t>(k);
        const Origin& o = origins[kk];
        fitness[kk] = scoring.fitness(o.oneSphere ? &o.change : nullptr,
                                      [&]() -> const Conf& { return confs[kk]; });
      }
    }
  });
  if (!cut.load()) return true;
  run.evaluations -= count;
  return false;
}

}  // namespace tuned_parts
