// The scoring of a generation's offspring: each member's children through
// the one child scorer (child_scoring.h), on the run's threads, with what
// the earlier generations learnt about the members' exact fitness.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "recon3d/child_scoring.h"
#include "recon3d/generation.h"
#include "recon3d/generation_steps.h"
#include "recon3d/parallel_scoring.h"
#include "sphere3d/column_cube.h"
#include "support/evaluation_count.h"
#include "support/interrupt.h"

using namespace generation_steps;

void generation_steps::recordExact(KnownFitness& known, int member,
                                   const std::vector<Rudavi>& spheres, int fitness) {
  const std::size_t i = static_cast<std::size_t>(member);
  if (i >= known.fitness.size()) return;
  try {
    known.spheres[i] = spheres;
    known.fitness[i] = fitness;
  } catch (const std::bad_alloc&) {
    known.fitness[i] = -1;
  }
}

namespace {

// Keeps the prepared reference and the known values while the reference
// and the population size stay the same; otherwise starts afresh. Returns
// false when the memory for them cannot be had (then every offspring is
// evaluated in full against the plain array).
bool prepareKnown(SphereRunContext& run, const ProjArray& input, int popSize) {
  KnownFitness& known = run.known;
  const std::size_t members = static_cast<std::size_t>(popSize);
  if (known.reference.matches(input.values, input.size, input.mode) &&
      known.fitness.size() == members)
    return true;
  try {
    if (!known.reference.prepare(input.values, input.size, input.mode)) throw std::bad_alloc();
    known.spheres.assign(members, {});
    known.fitness.assign(members, -1);
  } catch (const std::bad_alloc&) {
    known = KnownFitness{};
    run.planes = MemberPlanesCache{};
    return false;
  }
  preparePlanes(run.planes, input.size, input.mode, popSize);
  return true;
}

// Whether the known fitness of member i is that of its present spheres.
bool knownHolds(const KnownFitness& known, const Conf& member, int i) {
  const std::size_t k = static_cast<std::size_t>(i);
  return known.fitness[k] >= 0 && known.spheres[k] == member.data;
}

// The exact fitness of member i: the known one while the member is
// unchanged, otherwise a full evaluation (counted in `evaluations`), which
// is then kept.
int memberFitness(KnownFitness& known, const Conf& member, int i, ColumnCube& cube,
                  long long& evaluations) {
  const std::size_t k = static_cast<std::size_t>(i);
  if (knownHolds(known, member, i)) return known.fitness[k];
  ++evaluations;
  const int f = fastFitness(cube, member, known.reference);
  recordExact(known, i, member.data, f);
  return f;
}

// The spheres of offspring `o`, assembled into this thread's scratch list,
// whose memory stays for the next one.
const Conf& assembled(const std::vector<Conf>& members, const OffspringOrigin& o) {
  thread_local Conf child;
  assembleOffspring(members, o, child.data);
  child.nrObjects = static_cast<int>(child.data.size());
  return child;
}

// Plans member i's offspring again into their slots of the origins, from
// the generator's state where its draws began: the same origins as the
// generation's plan.
void replanMember(SphereRunContext& run, const std::vector<Conf>& members, int i) {
  const std::size_t k = static_cast<std::size_t>(i);
  replanOffspring(run.memberStates[k], members, i, run.memberFirst[k],
                  run.origins.data() + run.memberFirst[k]);
}

// What the child scoring asks of member i: its fitness as the run knows it,
// evaluated (and counted in `evaluations`) when it is not known, and its
// planes from the run's cache.
class MemberFacts final : public ParentFacts {
 public:
  MemberFacts(SphereRunContext& run, const Conf& member, int i, ColumnCube& cube)
      : run_(run), member_(member), i_(i), cube_(cube) {}

  int exactFitness() override { return memberFitness(run_.known, member_, i_, cube_, evaluations); }
  // Without planes, the member's fitness would be asked for by the first
  // one-sphere child whose incremental scoring pays; when it was not known
  // then, it was evaluated (counted) and became known. The planes keep that
  // count and what becomes known, their fitness standing in for that
  // evaluation: the count is the search's, the same with or without planes,
  // and the planes' own pass over the member is not counted.
  int fitnessBesidePlanes(int planesFitness) override {
    if (knownHolds(run_.known, member_, i_))
      return run_.known.fitness[static_cast<std::size_t>(i_)];
    evaluation_count::note();
    ++evaluations;
    recordExact(run_.known, i_, member_.data, planesFitness);
    return planesFitness;
  }
  const MemberPlanes* planes(int& fitness) override {
    const int known =
        knownHolds(run_.known, member_, i_) ? run_.known.fitness[static_cast<std::size_t>(i_)] : -1;
    return cachedPlanes(run_.planes, run_.known.reference, member_, i_, known, cube_, fitness);
  }

  // Evaluations beyond one per offspring: the member's own.
  long long evaluations = 0;

 private:
  SphereRunContext& run_;
  const Conf& member_;
  int i_;
  ColumnCube& cube_;
};

// Scores the offspring of member i, and gives the spheres to those that can
// enter the population (strictly better than the worst member, which does
// not change while offspring are scored); the others are never assembled
// into nG. Returns the evaluations made: one per offspring, and one more
// when the member's own fitness had to be evaluated.
// nG and newfitness of the thread that runs the generation: they are kept
// per thread, and a scoring thread writes into its owner's.
struct OffspringSlots {
  std::vector<Conf>& offspring;
  std::vector<int>& fitness;
};

long long scoreMember(SphereRunContext& run, const ProjArray& input,
                      const std::vector<Conf>& members, int i, bool useKnown, bool replay,
                      ColumnCube& cube, const OffspringSlots& slots) {
  const Conf& member = members[static_cast<std::size_t>(i)];
  MemberFacts facts(run, member, i, cube);
  ChildScoring scoring(member, run.known.reference, cube, facts);
  const int first = run.memberFirst[static_cast<std::size_t>(i)];
  const int end = run.memberFirst[static_cast<std::size_t>(i) + 1];
  if (replay) replanMember(run, members, i);
  for (int k = first; k < end; ++k) {
    OffspringOrigin& o = run.origins[static_cast<std::size_t>(k)];
    settleOrigin(members, o);
    const Conf* child = nullptr;
    const auto assemble = [&]() -> const Conf& { return *(child = &assembled(members, o)); };
    const int f = useKnown ? scoring.fitness(o.oneSphere ? &o.change : nullptr, assemble)
                           : fastFitness(cube, assemble(), input.values, input.mode);
    slots.fitness[static_cast<std::size_t>(k)] = f;
    if (f < worstfitness) {
      if (!child) child = &assembled(members, o);
      slots.offspring[static_cast<std::size_t>(k)] = *child;
      if (useKnown && static_cast<std::size_t>(k) < run.knownCopies.size()) {
        std::vector<Rudavi>& copy = run.knownCopies[static_cast<std::size_t>(k)];
        try {
          copy = child->data;
        } catch (const std::bad_alloc&) {
          copy = std::vector<Rudavi>();
        }
      }
    }
  }
  return (end - first) + facts.evaluations;
}

}  // namespace

std::vector<int> knownFitnessOf(const SphereRunContext& run, const SpherePopulation& pop) {
  std::vector<int> values(pop.members.size(), -1);
  const KnownFitness& known = run.known;
  if (known.fitness.size() != pop.members.size()) return values;
  for (std::size_t i = 0; i < values.size(); ++i)
    if (known.fitness[i] >= 0 && known.spheres[i] == pop.members[i].data)
      values[i] = known.fitness[i];
  return values;
}

bool restoreKnownFitness(SphereRunContext& run, const ProjArray& input, const SpherePopulation& pop,
                         const std::vector<int>& known) {
  if (!prepareKnown(run, input, pop.size())) return false;
  try {
    for (std::size_t i = 0; i < known.size() && i < pop.members.size(); ++i) {
      run.known.fitness[i] = known[i];
      run.known.spheres[i] = known[i] >= 0 ? pop.members[i].data : std::vector<Rudavi>();
    }
  } catch (const std::bad_alloc&) {
    run.known.fitness.assign(run.known.fitness.size(), -1);
    return false;
  }
  return true;
}

// Scores nG[0 .. count-1] on the run's threads, a few members per task.
// Every value is a function of the offspring and the reference alone, so
// the thread count changes nothing but the time taken. Without any scratch
// cube the process-wide calcFitness does the work. `fullOnly` evaluates
// every offspring in full, so that each costs exactly one evaluation.
// Returns false when an offspring's spheres could not be allocated.
// `allAssembled` tells whether every offspring got its spheres (without
// scoring threads) or only those that can enter.
bool generation_steps::scoreOffspring(SphereRunContext& run, const ProjArray& input,
                                      const std::vector<Conf>& members, int count, bool fullOnly,
                                      bool replay, bool& allAssembled, bool& interrupted) {
  allAssembled = false;
  interrupted = false;
  if (run.startScoring(input.size) == 0) {
    run.retired.clear();
    if (replay)
      for (int i = 0; i < static_cast<int>(members.size()); ++i) replanMember(run, members, i);
    allAssembled = true;
    try {
      for (int k = 0; k < count; ++k) {
        Conf& child = nG[static_cast<std::size_t>(k)];
        settleOrigin(members, run.origins[static_cast<std::size_t>(k)]);
        assembleOffspring(members, run.origins[static_cast<std::size_t>(k)], child.data);
        child.nrObjects = static_cast<int>(child.data.size());
        newfitness[static_cast<std::size_t>(k)] = calcFitness(&child, input.values, input.mode);
      }
    } catch (const std::bad_alloc&) {
      return false;
    }
    run.evaluations += count;
    return true;
  }
  const int popSize = static_cast<int>(members.size());
  const bool useKnown = !fullOnly && prepareKnown(run, input, popSize);
  // A generation cut short by a signal must leave the run as before it, so
  // that its checkpoint resumes as the run never stopped would: the exact
  // fitness values it records are then taken back.
  std::vector<char> knownBefore;
  bool interruptible = true;
  try {
    if (useKnown)
      for (int i = 0; i < popSize; ++i) knownBefore.push_back(knownHolds(run.known, members[i], i));
  } catch (const std::bad_alloc&) {
    interruptible = false;
  }
  constexpr int kMembersPerTask = 4;
  const int tasks = (popSize + kMembersPerTask - 1) / kMembersPerTask;
  // What the tasks report: a failed allocation, a generation cut short. One
  // record, so that the job's closure stays as small as it was.
  struct Outcome {
    std::atomic<bool> failed{false}, cut{false};
  } outcome;
  // The scoring threads write into this thread's offspring buffers (they
  // are per thread). One capture for both, and the population size taken
  // from `members`, so that the task is no larger than it was.
  const OffspringSlots slots{nG, newfitness};
  auto score = [&](int task, ColumnCube& cube) {
    const int memberCount = static_cast<int>(members.size());
    // The lists the last replacement retired, a share per task.
    const std::size_t stride = static_cast<std::size_t>(memberCount + kMembersPerTask - 1) /
                               static_cast<std::size_t>(kMembersPerTask);
    for (std::size_t j = static_cast<std::size_t>(task); j < run.retired.size(); j += stride)
      run.retired[j] = std::vector<Rudavi>();
    const int end = std::min(memberCount, (task + 1) * kMembersPerTask);
    long long evaluations = 0;
    try {
      for (int i = task * kMembersPerTask;
           i < end && !outcome.failed.load(std::memory_order_relaxed); ++i) {
        if (interruptible && interrupt::received() != 0) {
          outcome.cut.store(true, std::memory_order_relaxed);
          break;
        }
        evaluations += scoreMember(run, input, members, i, useKnown, replay, cube, slots);
      }
    } catch (const std::bad_alloc&) {
      outcome.failed.store(true, std::memory_order_relaxed);
    }
    run.evaluations.fetch_add(evaluations, std::memory_order_relaxed);
  };
  try {
    run.pool.run(tasks, score);
  } catch (const std::bad_alloc&) {
    // The job could not be handed to the threads: nothing was scored.
    return false;
  }
  run.retired.clear();
  interrupted = outcome.cut.load();
  if (interrupted && useKnown)
    for (int i = 0; i < popSize; ++i)
      if (!knownBefore[static_cast<std::size_t>(i)])
        run.known.fitness[static_cast<std::size_t>(i)] = -1;
  return !outcome.failed.load();
}

// With an evaluation budget, a generation that could overrun it (each
// offspring may cost one evaluation, and each member one more for its exact
// fitness) keeps only the first offspring that the budget still pays for,
// frees the rest and is scored in full, one evaluation each. Returns whether
// it was cut so.
bool generation_steps::fitBudget(SphereRunContext& run, int popSize, int& count) {
  const std::int64_t left = run.evaluationsLeft();
  if (left < 0 || count + static_cast<std::int64_t>(popSize) <= left) return false;
  const int keep = static_cast<int>(std::min<std::int64_t>(count, left));
  for (int k = keep; k < count; ++k) release(nG[static_cast<std::size_t>(k)]);
  for (int i = 0; i <= popSize; ++i) {
    int& first = run.memberFirst[static_cast<std::size_t>(i)];
    first = std::min(first, keep);
  }
  count = keep;
  return true;
}
