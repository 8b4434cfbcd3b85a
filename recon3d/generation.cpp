// The generation step of the 3D reconstruction.

#include "recon3d/generation.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>

#include "recon3d/allocation.h"
#include "recon3d/child_scoring.h"
#include "recon3d/parallel_scoring.h"
#include "sphere3d/column_cube.h"
#include "support/evaluation_count.h"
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
// `draws` is the sequence the draws come from (stdgen::ProcessSequence or a
// stdgen::Sequence), here and in the operators below.
template <class Draws>
bool drawPasses(Draws& draws, double probability) {
  const double u = draws.rand() / static_cast<double>(stdgen::kRandMax);
  return probability > u;
}

// A shift of -15 ... +15: one draw.
template <class Draws>
int drawShift(Draws& draws) {
  return draws.rand() % 31 - 15;
}

// The sphere an operator changes: an index draw only when there is a choice.
template <class Draws>
int drawSphereIndex(Draws& draws, int n) {
  return n > 1 ? draws.rand() % n : 0;
}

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

template <class Draws>
int planOffspringFrom(Draws& draws, const std::vector<Conf>& members, int i, int k,
                      OffspringOrigin* origin);

// Plans member i's offspring again into their slots of the origins, from
// the generator's state where its draws began: the same origins as the
// generation's plan.
void replanMember(SphereRunContext& run, const std::vector<Conf>& members, int i) {
  const std::size_t k = static_cast<std::size_t>(i);
  stdgen::Sequence draws(run.memberStates[k]);
  planOffspringFrom(draws, members, i, run.memberFirst[k], run.origins.data() + run.memberFirst[k]);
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
long long scoreMember(SphereRunContext& run, const ProjArray& input,
                      const std::vector<Conf>& members, int i, bool useKnown, bool replay,
                      ColumnCube& cube) {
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
    newfitness[static_cast<std::size_t>(k)] = f;
    if (f < worstfitness) {
      if (!child) child = &assembled(members, o);
      nG[static_cast<std::size_t>(k)] = *child;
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

// Scores nG[0 .. count-1] on the run's threads, a few members per task.
// Every value is a function of the offspring and the reference alone, so
// the thread count changes nothing but the time taken. Without any scratch
// cube the process-wide calcFitness does the work. `fullOnly` evaluates
// every offspring in full, so that each costs exactly one evaluation.
// Returns false when an offspring's spheres could not be allocated.
// `allAssembled` tells whether every offspring got its spheres (without
// scoring threads) or only those that can enter.
bool scoreOffspring(SphereRunContext& run, const ProjArray& input, const std::vector<Conf>& members,
                    int count, bool fullOnly, bool replay, bool& allAssembled) {
  allAssembled = false;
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
  constexpr int kMembersPerTask = 4;
  const int tasks = (popSize + kMembersPerTask - 1) / kMembersPerTask;
  std::atomic<bool> failed{false};
  auto score = [&](int task, ColumnCube& cube) {
    // The lists the last replacement retired, a share per task.
    const std::size_t stride = static_cast<std::size_t>(popSize + kMembersPerTask - 1) /
                               static_cast<std::size_t>(kMembersPerTask);
    for (std::size_t j = static_cast<std::size_t>(task); j < run.retired.size(); j += stride)
      run.retired[j] = std::vector<Rudavi>();
    const int end = std::min(popSize, (task + 1) * kMembersPerTask);
    long long evaluations = 0;
    try {
      for (int i = task * kMembersPerTask; i < end && !failed.load(std::memory_order_relaxed); ++i)
        evaluations += scoreMember(run, input, members, i, useKnown, replay, cube);
    } catch (const std::bad_alloc&) {
      failed.store(true, std::memory_order_relaxed);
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
  return !failed.load();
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

namespace {

// Where one member's offspring go: the next free slots of nG and their
// origins. The plan of a generation records the origins alone; the spheres
// are assembled from them later, where they are needed.
class OffspringSlots {
 public:
  OffspringSlots(int member, int k, OffspringOrigin* origin)
      : member_(member), k_(k), origin_(origin) {}

  void put(OffspringOrigin o) {
    o.member = member_;
    *origin_++ = o;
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
template <class Draws>
void crossover(Draws& draws, const std::vector<Conf>& members, int i, OffspringSlots& out) {
  const int popSize = static_cast<int>(members.size());
  const Conf& member = members[static_cast<std::size_t>(i)];
  const int n = member.nrObjects;
  int partner;
  do {
    partner = draws.rand() % popSize;
  } while (partner == i);
  const Conf& other = members[static_cast<std::size_t>(partner)];
  const int m = other.nrObjects;
  const int r1 = draws.rand() % n;
  const int r2 = draws.rand() % m;
  if (r1 + r2 == 0) return;
  OffspringOrigin child;
  child.partner = partner;
  child.cut = r1;
  child.partnerCut = r2;
  child.keepAlways = true;
  out.put(child);
  child.keepAlways = false;
  out.put(child);
}

// Sphere-count mutation, after its test passed: a second test with 0.5
// decides the direction. Insertion appends a random sphere (four draws, as
// genInitPop draws them); removal draws the index of the sphere to drop,
// only when at least two are there, so no configuration becomes empty.
template <class Draws>
void changeSphereCount(Draws& draws, const Conf& member, OffspringSlots& out) {
  const int n = member.nrObjects;
  if (drawPasses(draws, 0.5)) {
    const Rudavi added = drawRandomSphere(draws);
    out.put(OffspringOrigin{0, false, true, SphereChange{-1, true, added}});
  } else if (n >= 2) {
    const int gone = draws.rand() % n;
    out.put(OffspringOrigin{0, false, true, SphereChange{gone, false, {}}});
  }
}

// One sphere of the member, its index drawn when there is a choice, to be
// changed by `count` shifts drawn after it (settleOrigin applies them).
template <class Draws>
void changeOneSphere(Draws& draws, const Conf& member, OffspringSlots& out,
                     OffspringOrigin::Shift shift, int count) {
  OffspringOrigin o{0, false, true,
                    SphereChange{drawSphereIndex(draws, member.nrObjects), true, {}}};
  o.shift = shift;
  for (int j = 0; j < count; ++j) o.shifts[j] = static_cast<std::int8_t>(drawShift(draws));
  out.put(o);
}

// Move mutation, after its test passed: x, y and z, in this order, each
// shifted by -15 ... +15, then clamped into the cube.
template <class Draws>
void moveSphere(Draws& draws, const Conf& member, OffspringSlots& out) {
  changeOneSphere(draws, member, out, OffspringOrigin::Shift::move, 3);
}

// Resize mutation, after its test passed: the radius shifted by -15 ... +15;
// at most 4 becomes 5, and then at least picSize becomes picSize - 1.
template <class Draws>
void resizeSphere(Draws& draws, const Conf& member, OffspringSlots& out) {
  changeOneSphere(draws, member, out, OffspringOrigin::Shift::resize, 1);
}

// The sphere a move or resize makes, as the operators change it.
Rudavi shiftedSphere(const std::vector<Conf>& members, const OffspringOrigin& o) {
  const Conf& member = members[static_cast<std::size_t>(o.member)];
  Rudavi s = member.data[static_cast<std::size_t>(o.change.removed)];
  if (o.shift == OffspringOrigin::Shift::move) {
    s.x = clampToCube(s.x + o.shifts[0]);
    s.y = clampToCube(s.y + o.shifts[1]);
    s.z = clampToCube(s.z + o.shifts[2]);
  } else {
    s.r += o.shifts[0];
    if (s.r <= 4) s.r = 5;
    if (s.r >= picSize) s.r = picSize - 1;
  }
  return s;
}

// Each operator's probability test is drawn whether or not an earlier one
// passed; a lone member has no partner, so its crossover test is drawn and
// nothing else.
template <class Draws>
int planOffspringFrom(Draws& draws, const std::vector<Conf>& members, int i, int k,
                      OffspringOrigin* origin) {
  const Conf& member = members[static_cast<std::size_t>(i)];
  OffspringSlots out(i, k, origin);
  if (drawPasses(draws, pos_CO) && members.size() > 1) crossover(draws, members, i, out);
  if (drawPasses(draws, pos_m_nr)) changeSphereCount(draws, member, out);
  if (drawPasses(draws, pos_m_move)) moveSphere(draws, member, out);
  if (drawPasses(draws, pos_m_size)) resizeSphere(draws, member, out);
  return out.end();
}

}  // namespace

int planOffspring(const std::vector<Conf>& members, int i, int k, OffspringOrigin* origin) {
  stdgen::ProcessSequence draws;
  return planOffspringFrom(draws, members, i, k, origin);
}

void settleOrigin(const std::vector<Conf>& members, OffspringOrigin& o) {
  if (o.shift == OffspringOrigin::Shift::none) return;
  o.change.sphere = shiftedSphere(members, o);
  o.shift = OffspringOrigin::Shift::none;
}

void assembleOffspring(const std::vector<Conf>& members, const OffspringOrigin& o,
                       std::vector<Rudavi>& spheres) {
  const Conf& member = members[static_cast<std::size_t>(o.member)];
  const auto first = member.data.begin();
  spheres.clear();
  if (!o.oneSphere) {
    const Conf& other = members[static_cast<std::size_t>(o.partner)];
    const auto otherFirst = other.data.begin();
    if (o.keepAlways) {
      spheres.insert(spheres.end(), first, first + o.cut);
      spheres.insert(spheres.end(), otherFirst, otherFirst + o.partnerCut);
    } else {
      spheres.insert(spheres.end(), first + o.cut, member.data.end());
      spheres.insert(spheres.end(), otherFirst + o.partnerCut, other.data.end());
    }
    return;
  }
  const SphereChange& c = o.change;
  if (c.removed < 0) {
    spheres.insert(spheres.end(), member.data.begin(), member.data.end());
    spheres.push_back(c.sphere);
  } else if (!c.added) {
    spheres.insert(spheres.end(), first, first + c.removed);
    spheres.insert(spheres.end(), first + c.removed + 1, member.data.end());
  } else {
    spheres.insert(spheres.end(), member.data.begin(), member.data.end());
    spheres[static_cast<std::size_t>(c.removed)] = c.sphere;
  }
}

int makeOffspring(const std::vector<Conf>& members, int i, int k, OffspringOrigin* origin) {
  const int end = planOffspring(members, i, k, origin);
  for (int j = k; j < end; ++j) {
    settleOrigin(members, origin[j - k]);
    std::vector<Rudavi> spheres;
    assembleOffspring(members, origin[j - k], spheres);
    setSpheres(nG[static_cast<std::size_t>(j)], std::move(spheres));
  }
  return end;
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

namespace {

// keepBetter for a scored generation: moves the offspring strictly better
// than the worst member (which has not changed since they were scored) to
// the front, in order, and returns their count. Only they hold spheres,
// unless `allAssembled`, when the others are freed here. keepBetter also
// keeps crossover child A whatever its fitness, to no effect: an offspring
// no better than the worst member never enters. Reading the fitness alone
// spares the origins and the empty slots.
int keepCandidates(int count, bool allAssembled, std::vector<std::vector<Rudavi>>& copies) {
  int kept = 0;
  for (int k = 0; k < count; ++k) {
    const std::size_t from = static_cast<std::size_t>(k);
    if (newfitness[from] < worstfitness) {
      const std::size_t to = static_cast<std::size_t>(kept);
      if (to != from) {
        nG[to] = std::move(nG[from]);
        newfitness[to] = newfitness[from];
        if (from < copies.size()) copies[to] = std::move(copies[from]);
      }
      ++kept;
    } else if (allAssembled) {
      release(nG[from]);
    }
  }
  return kept;
}

}  // namespace

void findWorstMember(const SpherePopulation& pop) {
  worstfitness = 0;
  for (int j = 0; j < pop.size(); ++j) {
    if (pop.fitness[static_cast<std::size_t>(j)] > worstfitness) {
      worstfitness = pop.fitness[static_cast<std::size_t>(j)];
      worstplace = j;
    }
  }
}

namespace {

// The population's fitness in a tournament tree: each node holds the index
// of the worst member below it, the lower index among equal values, so the
// root is the member findWorstMember finds when its fitness is above 0.
class WorstTree {
 public:
  // Over fitness[0 .. n-1].
  WorstTree(const std::vector<int>& fitness, int n) : fitness_(fitness) {
    leaves_ = 1;
    while (leaves_ < n) leaves_ *= 2;
    node_.assign(2 * static_cast<std::size_t>(leaves_), -1);
    for (int j = 0; j < n; ++j) node_[static_cast<std::size_t>(leaves_ + j)] = j;
    for (int v = leaves_ - 1; v >= 1; --v) node_[v] = better(node_[2 * v], node_[2 * v + 1]);
  }
  // After fitness[j] changed.
  void update(int j) {
    for (std::size_t v = static_cast<std::size_t>(leaves_ + j) / 2; v >= 1; v /= 2)
      node_[v] = better(node_[2 * v], node_[2 * v + 1]);
  }
  // As findWorstMember sets them.
  void find() const {
    worstfitness = 0;
    const int j = node_[1];
    if (j >= 0 && fitness_[static_cast<std::size_t>(j)] > 0) {
      worstfitness = fitness_[static_cast<std::size_t>(j)];
      worstplace = j;
    }
  }

 private:
  int better(int a, int b) const {
    if (a < 0) return b;
    if (b < 0) return a;
    return fitness_[static_cast<std::size_t>(b)] > fitness_[static_cast<std::size_t>(a)] ? b : a;
  }
  const std::vector<int>& fitness_;
  std::vector<int> node_;
  int leaves_ = 1;
};

}  // namespace

namespace {

// Hands `spheres` to the next generation's scoring threads to free, or frees
// it when there is no room for it (or no list).
void retire(std::vector<std::vector<Rudavi>>* retired, std::vector<Rudavi>& spheres) {
  if (retired && spheres.capacity() > 0 && retired->size() < retired->capacity()) {
    retired->push_back(std::move(spheres));
  } else {
    spheres = std::vector<Rudavi>();
  }
}

// replaceWorst; with `copies` (knownCopies), an entering offspring's copy
// becomes its known entry instead of a copy made here, and with `retired`
// the sphere lists let go are retired instead of freed.
void replaceWorstWith(int nrOffsp, SpherePopulation& pop, KnownFitness* known,
                      std::vector<std::vector<Rudavi>>* copies,
                      std::vector<std::vector<Rudavi>>* retired) {
  std::unique_ptr<WorstTree> tree;
  for (int k = 0; k < nrOffsp; ++k) {
    Conf& offspring = nG[static_cast<std::size_t>(k)];
    std::vector<Rudavi>* copy =
        copies && static_cast<std::size_t>(k) < copies->size() ? &(*copies)[k] : nullptr;
    const int f = newfitness[static_cast<std::size_t>(k)];
    if (f < worstfitness) {
      const std::size_t place = static_cast<std::size_t>(worstplace);
      if (known && copy && !copy->empty() && place < known->fitness.size()) {
        known->spheres[place].swap(*copy);
        known->fitness[place] = f;
      } else if (known) {
        recordExact(*known, worstplace, offspring.data, f);
      }
      retire(retired, pop.members[place].data);
      pop.members[place] = std::move(offspring);
      pop.fitness[place] = f;
      if (f < pop.bestfitness) {
        pop.bestfitness = f;
        pop.bestitem = worstplace;
      }
      if (!tree) {
        try {
          tree = std::make_unique<WorstTree>(pop.fitness, pop.size());
        } catch (const std::bad_alloc&) {
        }
      } else {
        tree->update(worstplace);
      }
      if (tree) {
        tree->find();
      } else {
        findWorstMember(pop);
      }
    }
    retire(retired, offspring.data);
    release(offspring);
    if (copy) retire(retired, *copy);
  }
}

}  // namespace

// An entering offspring takes the worst member's place (the member's old
// spheres are freed by the move), and the worst member is searched again.
// worstfitness can only fall here, so every later offspring must beat the
// worst member as it stands after the earlier replacements. The search is
// findWorstMember's, kept in a tournament tree when one can be had.
void replaceWorst(int nrOffsp, SpherePopulation& pop, KnownFitness* known) {
  replaceWorstWith(nrOffsp, pop, known, nullptr, nullptr);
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
      (run.memberFirst.size() != members + 1 && !allocateElements(run.memberFirst, members + 1)) ||
      (run.memberStates.size() != members && !allocateElements(run.memberStates, members))) {
    std::fputs("Can't allocate memory for nG.\n", stdout);
    return false;
  }
  // The known copies and the retired lists only spare the replacing thread
  // work: without room for them the generation does without.
  try {
    if (run.knownCopies.size() != slots) run.knownCopies = std::vector<std::vector<Rudavi>>(slots);
    if (run.retired.capacity() < 2 * slots) run.retired.reserve(2 * slots);
  } catch (const std::bad_alloc&) {
    run.knownCopies = std::vector<std::vector<Rudavi>>();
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

  // Without an evaluation budget (which may cut the generation short) the
  // threads that score a member plan its offspring again from the
  // generator's state at its first draw, so that the origins are written
  // where they are read; here the draws are made only to count the
  // offspring and to move the process's generator on past them.
  const bool replay = run.evaluationBudget <= 0;
  int count = 0;
  OffspringOrigin scratch[5];
  for (int i = 0; i < popSize; ++i) {
    run.memberFirst[static_cast<std::size_t>(i)] = count;
    if (replay) {
      run.memberStates[static_cast<std::size_t>(i)] = stdgen::state();
      count += planOffspring(pop.members, i, 0, scratch);
    } else {
      count = planOffspring(pop.members, i, count, run.origins.data() + count);
    }
  }
  run.memberFirst[static_cast<std::size_t>(popSize)] = count;

  const bool fullOnly = fitBudget(run, popSize, count);
  // A generation that fails to allocate an offspring's spheres leaves
  // nothing behind, its evaluations included.
  const long long evaluationsBefore = run.evaluations.load();
  bool allAssembled = false;
  if (!scoreOffspring(run, input, pop.members, count, fullOnly, replay, allAssembled)) {
    for (int k = 0; k < count; ++k) {
      release(nG[static_cast<std::size_t>(k)]);
      if (static_cast<std::size_t>(k) < run.knownCopies.size())
        run.knownCopies[static_cast<std::size_t>(k)] = std::vector<Rudavi>();
    }
    run.evaluations.store(evaluationsBefore);
    return 0;
  }
  replaceWorstWith(keepCandidates(count, allAssembled, run.knownCopies), pop, &run.known,
                   &run.knownCopies, &run.retired);
  return 1;
}

void releaseOffspringBuffers() {
  nG = std::vector<Conf>();
  newfitness = std::vector<int>();
}
