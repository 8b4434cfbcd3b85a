// The generation step of the 3D reconstruction.

#include "recon3d/generation.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>

#include "recon3d/allocation.h"
#include "recon3d/parallel_scoring.h"
#include "sphere3d/column_cube.h"
#include "support/machine_memory.h"
#include "support/random.h"

double pos_CO = 0;
double pos_m_nr = 0;
double pos_m_move = 0;
double pos_m_size = 0;
int worstfitness = 0;
int worstplace = 0;
std::vector<Conf> nG;
std::vector<int> newfitness;

namespace {

// One probability test: draws u = rand() / 32767 and passes when the
// probability is strictly greater. So P <= 0 never passes, P = 1 passes
// unless the draw is 32767, and P > 1 always passes.
bool drawPasses(double probability) {
  const double u = stdgen::rand() / static_cast<double>(stdgen::kRandMax);
  return probability > u;
}

// A shift of -15 ... +15: one draw.
int drawShift() { return stdgen::rand() % 31 - 15; }

// The sphere an operator changes: an index draw only when there is a choice.
int drawSphereIndex(int n) { return n > 1 ? stdgen::rand() % n : 0; }

int clampToCube(int c) {
  if (c < 0) return 0;
  if (c >= picSize) return picSize - 1;
  return c;
}

void release(Conf& slot) { slot = Conf{}; }

void setSpheres(Conf& slot, std::vector<Rudavi> spheres) {
  slot.nrObjects = static_cast<int>(spheres.size());
  slot.data = std::move(spheres);
}

void recordExact(KnownFitness& known, int member, const std::vector<Rudavi>& spheres, int fitness) {
  const std::size_t i = static_cast<std::size_t>(member);
  if (i >= known.fitness.size()) return;
  try {
    known.spheres[i] = spheres;
    known.fitness[i] = fitness;
  } catch (const std::bad_alloc&) {
    known.fitness[i] = -1;
  }
}

// The memory the members' planes may take: 2 GiB, and at most a quarter of
// the machine's memory and of the address space left, so that the planes
// never take the room the run's other buffers need.
std::uint64_t planesBudget() {
  std::uint64_t budget = std::uint64_t{2} << 30;
  const std::uint64_t physical = machine_memory::physical_bytes();
  if (physical > 0) budget = std::min(budget, physical / 4);
  if (const auto left = machine_memory::address_space_left()) budget = std::min(budget, *left / 4);
  return budget;
}

void preparePlanes(MemberPlanesCache& cache, const ProjArray& input, int popSize) {
  const std::size_t members = static_cast<std::size_t>(popSize);
  const std::uint64_t each = MemberPlanes::bytesFor(input.size, input.mode);
  cache = MemberPlanesCache{};
  try {
    cache.members = static_cast<int>(std::min<std::uint64_t>(members, planesBudget() / each));
    const std::size_t held = static_cast<std::size_t>(cache.members);
    cache.spheres.resize(held);
    cache.fitness.assign(held, -1);
    cache.planes.resize(held);
  } catch (const std::bad_alloc&) {
    cache = MemberPlanesCache{};
  }
}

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
  preparePlanes(run.planes, input, popSize);
  return true;
}

// Whether the known fitness of member i is that of its present spheres.
bool knownHolds(const KnownFitness& known, const Conf& member, int i) {
  const std::size_t k = static_cast<std::size_t>(i);
  return known.fitness[k] >= 0 && known.spheres[k] == member.data;
}

// The planes of member i, drawn afresh unless they were drawn from its
// present spheres; null when member i holds none or they cannot be drawn.
// `fitness` receives the member's exact fitness.
const MemberPlanes* memberPlanes(SphereRunContext& run, const Conf& member, int i, ColumnCube& cube,
                                 int& fitness) {
  MemberPlanesCache& cache = run.planes;
  if (i >= cache.members) return nullptr;
  const std::size_t k = static_cast<std::size_t>(i);
  MemberPlanes& planes = cache.planes[k];
  if (!planes.valid() || cache.fitness[k] < 0 || cache.spheres[k] != member.data) {
    cache.fitness[k] = -1;
    if (!planes.build(member, cube.side(), run.known.reference.mode(), cube)) return nullptr;
    try {
      cache.spheres[k] = member.data;
    } catch (const std::bad_alloc&) {
      planes.invalidate();
      return nullptr;
    }
    cache.fitness[k] = knownHolds(run.known, member, i)
                           ? run.known.fitness[k]
                           : saturatedFitness(planes.fitnessSum(run.known.reference));
  }
  fitness = cache.fitness[k];
  return &planes;
}

// The exact fitness of member i: the known one while the member is
// unchanged, otherwise a full evaluation (counted in `evaluations`), which
// is then kept.
int memberFitness(KnownFitness& known, const Conf& member, int i, ColumnCube& cube,
                  long long& evaluations) {
  const std::size_t k = static_cast<std::size_t>(i);
  if (known.fitness[k] >= 0 && known.spheres[k] == member.data) return known.fitness[k];
  ++evaluations;
  const int f = fastFitness(cube, member, known.reference);
  recordExact(known, i, member.data, f);
  return f;
}

// Scores the offspring of member i. An offspring that differs from the
// member by one sphere is scored from the member's planes when it has them,
// else from the member's exact fitness when that is cheaper (small spheres
// next to the cube); every other one, and every one whose member's fitness
// is saturated, is evaluated in full. All give exactly calcFitness.
//
// Returns the evaluations made: one per offspring, and one more when the
// member's own fitness had to be evaluated, which is when it was not known
// and one of its one-sphere children would be scored from it were there
// no planes. The planes do not change that count, nor what becomes known:
// the member's fitness found with its planes is recorded just then.
long long scoreMember(SphereRunContext& run, const ProjArray& input, const Conf& member, int i,
                      bool useKnown, ColumnCube& cube) {
  long long evaluations = 0;
  int parent = -1;  // -1: not asked for yet
  const MemberPlanes* planes = nullptr;
  int planesFitness = -1;
  bool planesTried = false;
  for (int k = run.memberFirst[static_cast<std::size_t>(i)];
       k < run.memberFirst[static_cast<std::size_t>(i) + 1]; ++k) {
    const OffspringOrigin& o = run.origins[static_cast<std::size_t>(k)];
    const Conf& offspring = nG[static_cast<std::size_t>(k)];
    int& f = newfitness[static_cast<std::size_t>(k)];
    ++evaluations;
    if (!useKnown) {
      f = fastFitness(cube, offspring, input.values, input.mode);
      continue;
    }
    if (o.oneSphere) {
      if (!planesTried) {
        planesTried = true;
        planes = memberPlanes(run, member, i, cube, planesFitness);
      }
      if (planes) {
        if (parent < 0) {
          if (knownHolds(run.known, member, i)) {
            parent = run.known.fitness[static_cast<std::size_t>(i)];
          } else if (incrementalPays(member, o.change, cube.side(), input.mode)) {
            ++evaluations;
            parent = planesFitness;
            recordExact(run.known, i, member.data, parent);
          }
        }
        if (planesFitness < INT_MAX) {
          f = planes->childFitness(member, planesFitness, o.change, run.known.reference, cube);
          continue;
        }
      } else if (incrementalPays(member, o.change, cube.side(), input.mode)) {
        if (parent < 0) parent = memberFitness(run.known, member, i, cube, evaluations);
        if (parent < INT_MAX) {
          f = incrementalFitness(cube, member, parent, o.change, run.known.reference);
          continue;
        }
      }
    }
    f = fastFitness(cube, offspring, run.known.reference);
  }
  return evaluations;
}

// Scores nG[0 .. count-1] on the run's threads, a few members per task.
// Every value is a function of the offspring and the reference alone, so
// the thread count changes nothing but the time taken. Without any scratch
// cube the process-wide calcFitness does the work. `fullOnly` evaluates
// every offspring in full, so that each costs exactly one evaluation.
void scoreOffspring(SphereRunContext& run, const ProjArray& input, const std::vector<Conf>& members,
                    int count, bool fullOnly) {
  if (run.startScoring(input.size) == 0) {
    for (int k = 0; k < count; ++k)
      newfitness[static_cast<std::size_t>(k)] =
          calcFitness(&nG[static_cast<std::size_t>(k)], input.values, input.mode);
    run.evaluations += count;
    return;
  }
  const int popSize = static_cast<int>(members.size());
  const bool useKnown = !fullOnly && prepareKnown(run, input, popSize);
  constexpr int kMembersPerTask = 4;
  const int tasks = (popSize + kMembersPerTask - 1) / kMembersPerTask;
  run.pool.run(tasks, [&](int task, ColumnCube& cube) {
    const int end = std::min(popSize, (task + 1) * kMembersPerTask);
    long long evaluations = 0;
    for (int i = task * kMembersPerTask; i < end; ++i)
      evaluations +=
          scoreMember(run, input, members[static_cast<std::size_t>(i)], i, useKnown, cube);
    run.evaluations.fetch_add(evaluations, std::memory_order_relaxed);
  });
}

// With an evaluation budget, a generation that could overrun it (each
// offspring may cost one evaluation, and each member one more for its exact
// fitness) keeps only the first offspring that the budget still pays for,
// frees the rest and is scored in full, one evaluation each. Returns whether
// it was cut so.
bool fitBudget(SphereRunContext& run, int popSize, int& count) {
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

}  // namespace

namespace {

// Where one member's offspring go: the next free slots of nG, their origins
// beside them.
class OffspringSlots {
 public:
  OffspringSlots(int member, int k, OffspringOrigin* origin)
      : member_(member), k_(k), origin_(origin) {}

  void put(std::vector<Rudavi> spheres, bool keepAlways, bool oneSphere,
           const SphereChange& change) {
    setSpheres(nG[static_cast<std::size_t>(k_)], std::move(spheres));
    *origin_++ = OffspringOrigin{member_, keepAlways, oneSphere, change};
    ++k_;
  }
  // The index after the last offspring put.
  int end() const { return k_; }

 private:
  int member_;
  int k_;
  OffspringOrigin* origin_;
};

// Crossover of member i, after its test passed: the partner is drawn until
// it differs from i, then the cut points r1 = rand() % n and r2 = rand() % m.
// Child A takes both heads (r1 + r2 spheres), child B both tails
// ((n - r1) + (m - r2) >= 2 spheres); A is kept whatever its fitness. Both
// cuts at 0 make no child.
void crossover(const std::vector<Conf>& members, int i, OffspringSlots& out) {
  const int popSize = static_cast<int>(members.size());
  const Conf& member = members[static_cast<std::size_t>(i)];
  const int n = member.nrObjects;
  int partner;
  do {
    partner = stdgen::rand() % popSize;
  } while (partner == i);
  const Conf& other = members[static_cast<std::size_t>(partner)];
  const int m = other.nrObjects;
  const int r1 = stdgen::rand() % n;
  const int r2 = stdgen::rand() % m;
  if (r1 + r2 == 0) return;
  const auto first = member.data.begin();
  const auto otherFirst = other.data.begin();
  std::vector<Rudavi> heads;
  heads.reserve(static_cast<std::size_t>(r1 + r2));
  heads.insert(heads.end(), first, first + r1);
  heads.insert(heads.end(), otherFirst, otherFirst + r2);
  std::vector<Rudavi> tails;
  tails.reserve(static_cast<std::size_t>((n - r1) + (m - r2)));
  tails.insert(tails.end(), first + r1, member.data.end());
  tails.insert(tails.end(), otherFirst + r2, other.data.end());
  out.put(std::move(heads), true, false, {});
  out.put(std::move(tails), false, false, {});
}

// Sphere-count mutation, after its test passed: a second test with 0.5
// decides the direction. Insertion appends a random sphere (four draws, as
// genInitPop draws them); removal draws the index of the sphere to drop,
// only when at least two are there, so no configuration becomes empty.
void changeSphereCount(const Conf& member, OffspringSlots& out) {
  const int n = member.nrObjects;
  if (drawPasses(0.5)) {
    std::vector<Rudavi> spheres;
    spheres.reserve(static_cast<std::size_t>(n) + 1);
    spheres = member.data;
    spheres.push_back(drawRandomSphere());
    const Rudavi added = spheres.back();
    out.put(std::move(spheres), false, true, SphereChange{-1, true, added});
  } else if (n >= 2) {
    const int gone = stdgen::rand() % n;
    const auto first = member.data.begin();
    std::vector<Rudavi> spheres;
    spheres.reserve(static_cast<std::size_t>(n) - 1);
    spheres.insert(spheres.end(), first, first + gone);
    spheres.insert(spheres.end(), first + gone + 1, member.data.end());
    out.put(std::move(spheres), false, true, SphereChange{gone, false, {}});
  }
}

// A copy of the member in which one sphere, its index drawn when there is a
// choice, is changed by `change` (which makes the change's own draws).
template <class Change>
void changeOneSphere(const Conf& member, OffspringSlots& out, Change change) {
  std::vector<Rudavi> spheres = member.data;
  const int index = drawSphereIndex(member.nrObjects);
  Rudavi& s = spheres[static_cast<std::size_t>(index)];
  change(s);
  const Rudavi changed = s;
  out.put(std::move(spheres), false, true, SphereChange{index, true, changed});
}

// Move mutation, after its test passed: x, y and z, in this order, each
// shifted by -15 ... +15, then clamped into the cube.
void moveSphere(const Conf& member, OffspringSlots& out) {
  changeOneSphere(member, out, [](Rudavi& s) {
    s.x = clampToCube(s.x + drawShift());
    s.y = clampToCube(s.y + drawShift());
    s.z = clampToCube(s.z + drawShift());
  });
}

// Resize mutation, after its test passed: the radius shifted by -15 ... +15;
// at most 4 becomes 5, and then at least picSize becomes picSize - 1.
void resizeSphere(const Conf& member, OffspringSlots& out) {
  changeOneSphere(member, out, [](Rudavi& s) {
    s.r += drawShift();
    if (s.r <= 4) s.r = 5;
    if (s.r >= picSize) s.r = picSize - 1;
  });
}

}  // namespace

// Each operator's probability test is drawn whether or not an earlier one
// passed; a lone member has no partner, so its crossover test is drawn and
// nothing else.
int makeOffspring(const std::vector<Conf>& members, int i, int k, OffspringOrigin* origin) {
  const Conf& member = members[static_cast<std::size_t>(i)];
  OffspringSlots out(i, k, origin);
  if (drawPasses(pos_CO) && members.size() > 1) crossover(members, i, out);
  if (drawPasses(pos_m_nr)) changeSphereCount(member, out);
  if (drawPasses(pos_m_move)) moveSphere(member, out);
  if (drawPasses(pos_m_size)) resizeSphere(member, out);
  return out.end();
}

// worstfitness does not change while offspring are made, so the test here
// is the one each offspring would have met when it was made.
int keepBetter(int first, int end, const OffspringOrigin* origin) {
  int kept = first;
  for (int k = first; k < end; ++k) {
    const std::size_t from = static_cast<std::size_t>(k);
    if (origin[k - first].keepAlways || newfitness[from] < worstfitness) {
      const std::size_t to = static_cast<std::size_t>(kept);
      if (to != from) {
        nG[to] = std::move(nG[from]);
        newfitness[to] = newfitness[from];
      }
      ++kept;
    }
  }
  for (int k = kept; k < end; ++k) release(nG[static_cast<std::size_t>(k)]);
  return kept;
}

void findWorstMember(const SpherePopulation& pop) {
  worstfitness = 0;
  for (int j = 0; j < pop.size(); ++j) {
    if (pop.fitness[static_cast<std::size_t>(j)] > worstfitness) {
      worstfitness = pop.fitness[static_cast<std::size_t>(j)];
      worstplace = j;
    }
  }
}

// An entering offspring takes the worst member's place (the member's old
// spheres are freed by the move), and the worst member is searched again.
// worstfitness can only fall here, so every later offspring must beat the
// worst member as it stands after the earlier replacements.
void replaceWorst(int nrOffsp, SpherePopulation& pop, KnownFitness* known) {
  for (int k = 0; k < nrOffsp; ++k) {
    Conf& offspring = nG[static_cast<std::size_t>(k)];
    const int f = newfitness[static_cast<std::size_t>(k)];
    if (f < worstfitness) {
      const std::size_t place = static_cast<std::size_t>(worstplace);
      if (known) recordExact(*known, worstplace, offspring.data, f);
      pop.members[place] = std::move(offspring);
      pop.fitness[place] = f;
      if (f < pop.bestfitness) {
        pop.bestfitness = f;
        pop.bestitem = worstplace;
      }
      findWorstMember(pop);
    }
    release(offspring);
  }
}

namespace {

// The buffers of one generation: nG and newfitness (process-wide), the
// origins with the run. Each is sized again only when popSize changes.
bool sizeOffspringBuffers(SphereRunContext& run, int popSize) {
  // 6 * popSize is formed in size_t: popSize < 2^31, so it cannot overflow.
  const std::size_t slots = 6 * static_cast<std::size_t>(popSize);
  if (nG.size() != slots) {
    newfitness = std::vector<int>();
    run.origins = std::vector<OffspringOrigin>();
    if (!allocateElements(nG, slots)) {
      std::fputs("Can't allocate memory for nG.\n", stdout);
      return false;
    }
  }
  if (newfitness.size() != slots && !allocateElements(newfitness, slots)) {
    std::fputs("Can't allocate memory for newfitness.\n", stdout);
    return false;
  }
  // The origins belong with the offspring buffer.
  const std::size_t members = static_cast<std::size_t>(popSize);
  if ((run.origins.size() != 5 * members && !allocateElements(run.origins, 5 * members)) ||
      (run.memberFirst.size() != members + 1 && !allocateElements(run.memberFirst, members + 1))) {
    std::fputs("Can't allocate memory for nG.\n", stdout);
    return false;
  }
  return true;
}

}  // namespace

// Within one generation no draw depends on a fitness value: the operators
// test only the probabilities, and worstfitness, the one value the keep
// rule compares with, does not change before the replacement phase. So all
// offspring are made first, with every draw in its order; then they are
// scored, in parallel; then the keep rule and the replacement run in order.
// The outcome is that of scoring each offspring as it is made.
int nextGeneration(SphereRunContext& run, const ProjArray& input, SpherePopulation& pop) {
  const int popSize = pop.size();
  if (!sizeOffspringBuffers(run, popSize)) return 0;

  int count = 0;
  for (int i = 0; i < popSize; ++i) {
    run.memberFirst[static_cast<std::size_t>(i)] = count;
    try {
      count = makeOffspring(pop.members, i, count, run.origins.data() + count);
    } catch (const std::bad_alloc&) {
      for (int k = 0; k < count + 5; ++k) release(nG[static_cast<std::size_t>(k)]);
      return 0;
    }
  }
  run.memberFirst[static_cast<std::size_t>(popSize)] = count;

  const bool fullOnly = fitBudget(run, popSize, count);
  scoreOffspring(run, input, pop.members, count, fullOnly);
  const int kept = keepBetter(0, count, run.origins.data());
  replaceWorst(kept, pop, &run.known);
  return 1;
}

void releaseOffspringBuffers() {
  nG = std::vector<Conf>();
  newfitness = std::vector<int>();
}
