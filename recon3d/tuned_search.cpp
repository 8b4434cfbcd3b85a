// The tuned 3D search.

#include "recon3d/tuned_search.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstddef>
#include <new>

#include "recon3d/child_scoring.h"
#include "recon3d/operator_primitives.h"
#include "support/random.h"

namespace {

// The tuned operators draw from the process's sequence.
stdgen::ProcessSequence draws;

bool drawPasses(double probability) { return ::drawPasses(draws, probability); }

int drawSphereIndex(int n) { return ::drawSphereIndex(draws, n); }

Rudavi clampSphere(Rudavi s) {
  return Rudavi{clampCentre(s.x), clampCentre(s.y), clampCentre(s.z), clampRadius(s.r)};
}

std::int64_t square(std::int64_t v) { return v * v; }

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
// evaluation per configuration.
template <class Origin>
void scoreBatch(SphereRunContext& run, const FitnessReference& ref, const Parents& parents,
                const std::vector<Conf>& confs, const std::vector<Origin>& origins, int count,
                std::vector<int>& fitness) {
  const int n = ref.side();
  run.evaluations += count;
  if (run.startScoring(n) == 0) {
    for (int k = 0; k < count; ++k)
      fitness[static_cast<std::size_t>(k)] =
          calcFitness(&confs[static_cast<std::size_t>(k)], ref.values(), ref.mode());
    return;
  }
  const std::vector<int> starts = taskStarts(origins, count, parents.planes != nullptr);
  run.pool.run(static_cast<int>(starts.size()) - 1, [&](int task, ColumnCube& cube) {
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
}

}  // namespace

int drawStepScale() { return drawStepScale(draws); }

Rudavi drawMove(const Rudavi& s, int scale) {
  Rudavi t = s;
  const int span = 2 * scale + 1;
  t.x = clampCentre(s.x + stdgen::rand() % span - scale);
  t.y = clampCentre(s.y + stdgen::rand() % span - scale);
  t.z = clampCentre(s.z + stdgen::rand() % span - scale);
  return t;
}

Rudavi drawResize(const Rudavi& s, int scale) {
  const int step = stdgen::rand() % scale + 1;
  const bool grow = stdgen::rand() % 2 == 0;
  Rudavi t = s;
  t.r = clampRadius(s.r + (grow ? step : -step));
  return t;
}

double drawBlendWeight() { return (stdgen::rand() % 21 - 5) / 10.0; }

int nearestSphere(const Conf& partner, const Rudavi& s) {
  int best = 0;
  std::int64_t bestDistance = -1;
  for (std::size_t k = 0; k < partner.data.size(); ++k) {
    const Rudavi& p = partner.data[k];
    const std::int64_t d = square(std::int64_t{p.x} - s.x) + square(std::int64_t{p.y} - s.y) +
                           square(std::int64_t{p.z} - s.z) + square(std::int64_t{p.r} - s.r);
    if (bestDistance < 0 || d < bestDistance) {
      bestDistance = d;
      best = static_cast<int>(k);
    }
  }
  return best;
}

std::vector<Rudavi> blendSpheres(const Conf& member, const Conf& partner, double w) {
  std::vector<Rudavi> out = member.data;
  const auto towards = [w](int a, int b) {
    return a + static_cast<int>(std::lround(w * static_cast<double>(b - a)));
  };
  for (Rudavi& s : out) {
    const Rudavi& p = partner.data[static_cast<std::size_t>(nearestSphere(partner, s))];
    const std::int64_t reach = std::max(s.r, p.r);
    const std::int64_t d2 = square(std::int64_t{p.x} - s.x) + square(std::int64_t{p.y} - s.y) +
                            square(std::int64_t{p.z} - s.z);
    if (d2 > reach * reach) continue;
    s = clampSphere(
        Rudavi{towards(s.x, p.x), towards(s.y, p.y), towards(s.z, p.z), towards(s.r, p.r)});
  }
  return out;
}

bool sphereChangesNothing(ColumnCube& cube, const Conf& conf, int k) {
  const int n = cube.side();
  const std::size_t values = 3 * static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  std::vector<Proj> with(values), without(values);
  cube.draw(conf);
  cube.project(with.data());
  cube.clear();
  Conf rest;
  rest.data = conf.data;
  rest.data.erase(rest.data.begin() + k);
  rest.nrObjects = static_cast<int>(rest.data.size());
  cube.draw(rest);
  cube.project(without.data());
  cube.clear();
  return with == without;
}

int pruneInvisibleSpheres(ColumnCube& cube, Conf& conf) {
  int removed = 0;
  for (int k = 0; k < conf.nrObjects && conf.nrObjects > 1;) {
    if (sphereChangesNothing(cube, conf, k)) {
      conf.data.erase(conf.data.begin() + k);
      conf.nrObjects = static_cast<int>(conf.data.size());
      ++removed;
    } else {
      ++k;
    }
  }
  return removed;
}

// ---------------------------------------------------------------------------

std::int64_t TunedSearch::generationEvaluationsLeft(const SphereRunContext& run) const {
  if (run.evaluationBudget <= 0) return -1;
  const auto reserve = static_cast<std::int64_t>(
      std::floor(static_cast<double>(run.evaluationBudget) * settings_.refineShare));
  return std::max<std::int64_t>(0, run.evaluationBudget - reserve - run.evaluations);
}

// Islands of nearly equal size, the first ones one larger; never more
// islands than members.
void TunedSearch::layIslands(int popSize) {
  const int k = std::max(1, std::min(settings_.islands, popSize));
  islandStart_.assign(static_cast<std::size_t>(k) + 1, 0);
  islandOf_.assign(static_cast<std::size_t>(popSize), 0);
  for (int j = 0; j <= k; ++j)
    islandStart_[static_cast<std::size_t>(j)] =
        static_cast<int>(static_cast<std::int64_t>(j) * popSize / k);
  for (int j = 0; j < k; ++j)
    for (int i = islandStart(j); i < islandStart(j + 1); ++i)
      islandOf_[static_cast<std::size_t>(i)] = j;
  worstFitness_.assign(static_cast<std::size_t>(k), 0);
  worstPlace_.assign(static_cast<std::size_t>(k), 0);
}

void TunedSearch::clearOffspring() {
  offspring_.clear();
  origins_.clear();
}

void TunedSearch::put(int member, std::vector<Rudavi> spheres, bool oneSphere,
                      const SphereChange& change) {
  Conf c;
  c.nrObjects = static_cast<int>(spheres.size());
  c.data = std::move(spheres);
  offspring_.push_back(std::move(c));
  origins_.push_back(Origin{member, oneSphere, change});
}

// A partner from i's island other than i, drawn until it differs.
int TunedSearch::drawPartner(int i) {
  const int k = islandOf(i);
  const int first = islandStart(k);
  const int size = islandStart(k + 1) - first;
  int partner;
  do {
    partner = first + stdgen::rand() % size;
  } while (partner == i);
  return partner;
}

void TunedSearch::makeOffspring(const SpherePopulation& pop, int i) {
  const Conf& member = pop.members[static_cast<std::size_t>(i)];
  const int n = member.nrObjects;
  const int cap = settings_.sphereCap;
  const std::size_t limit = static_cast<std::size_t>(std::max(cap, n));
  const int k = islandOf(i);
  const bool hasPartner = islandStart(k + 1) - islandStart(k) > 1;

  if (drawPasses(settings_.pCross) && hasPartner) {
    const Conf& other = pop.members[static_cast<std::size_t>(drawPartner(i))];
    const int m = other.nrObjects;
    const int r1 = stdgen::rand() % n;
    const int r2 = stdgen::rand() % m;
    if (r1 + r2 != 0) {
      std::vector<Rudavi> heads(member.data.begin(), member.data.begin() + r1);
      heads.insert(heads.end(), other.data.begin(), other.data.begin() + r2);
      std::vector<Rudavi> tails(member.data.begin() + r1, member.data.end());
      tails.insert(tails.end(), other.data.begin() + r2, other.data.end());
      if (heads.size() <= limit) put(i, std::move(heads), false, {});
      if (tails.size() <= limit) put(i, std::move(tails), false, {});
    }
  }
  if (drawPasses(settings_.pBlend) && hasPartner) {
    const Conf& other = pop.members[static_cast<std::size_t>(drawPartner(i))];
    const double w = drawBlendWeight();
    std::vector<Rudavi> blended = blendSpheres(member, other, w);
    int changed = 0, index = -1;
    for (int j = 0; j < n; ++j) {
      if (!(blended[static_cast<std::size_t>(j)] == member.data[static_cast<std::size_t>(j)])) {
        ++changed;
        index = j;
      }
    }
    if (changed == 1) {
      const Rudavi s = blended[static_cast<std::size_t>(index)];
      put(i, std::move(blended), true, SphereChange{index, true, s});
    } else if (changed > 1) {
      put(i, std::move(blended), false, {});
    }
  }
  if (drawPasses(settings_.pCount)) {
    if (drawPasses(0.5)) {
      if (n < cap) {
        std::vector<Rudavi> spheres = member.data;
        spheres.push_back(drawRandomSphere());
        const Rudavi added = spheres.back();
        put(i, std::move(spheres), true, SphereChange{-1, true, added});
      }
    } else if (n >= 2) {
      const int gone = stdgen::rand() % n;
      std::vector<Rudavi> spheres = member.data;
      spheres.erase(spheres.begin() + gone);
      put(i, std::move(spheres), true, SphereChange{gone, false, {}});
    }
  }
  if (drawPasses(settings_.pMove)) {
    const int index = drawSphereIndex(n);
    const int scale = drawStepScale();
    putChanged(i, member, index, drawMove(member.data[static_cast<std::size_t>(index)], scale));
  }
  if (drawPasses(settings_.pResize)) {
    const int index = drawSphereIndex(n);
    const int scale = drawStepScale();
    putChanged(i, member, index, drawResize(member.data[static_cast<std::size_t>(index)], scale));
  }
}

// Member i with sphere `index` changed to `changed`; nothing when the change
// leaves it as it was.
void TunedSearch::putChanged(int i, const Conf& member, int index, const Rudavi& changed) {
  if (changed == member.data[static_cast<std::size_t>(index)]) return;
  std::vector<Rudavi> spheres = member.data;
  spheres[static_cast<std::size_t>(index)] = changed;
  put(i, std::move(spheres), true, SphereChange{index, true, changed});
}

bool TunedSearch::prepareReference(const ProjArray& input) {
  if (reference_.matches(input.values, input.size, input.mode)) return true;
  return reference_.prepare(input.values, input.size, input.mode);
}

void TunedSearch::scoreOffspring(SphereRunContext& run, const SpherePopulation& pop) {
  const int count = static_cast<int>(offspring_.size());
  fitness_.assign(offspring_.size(), 0);
  scoreBatch(run, reference_, Parents{pop.members, pop.fitness, &run.planes}, offspring_, origins_,
             count, fitness_);
}

// The largest fitness of island k, the lowest index among equals.
void TunedSearch::findIslandWorst(const SpherePopulation& pop, int k) {
  const std::size_t kk = static_cast<std::size_t>(k);
  worstFitness_[kk] = -1;
  for (int i = islandStart(k); i < islandStart(k + 1); ++i) {
    const int f = pop.fitness[static_cast<std::size_t>(i)];
    if (f > worstFitness_[kk]) {
      worstFitness_[kk] = f;
      worstPlace_[kk] = i;
    }
  }
}

void TunedSearch::enter(SpherePopulation& pop, int place, Conf conf, int fitness) {
  const std::size_t p = static_cast<std::size_t>(place);
  pop.members[p] = std::move(conf);
  pop.fitness[p] = fitness;
  if (fitness < pop.bestfitness) {
    pop.bestfitness = fitness;
    pop.bestitem = place;
  }
}

// Each island's best (the lowest index among equals) over the next island's
// worst, when strictly better, island 0 first.
void TunedSearch::migrate(SpherePopulation& pop) {
  const int k = islandCount();
  if (k < 2) return;
  for (int from = 0; from < k; ++from) {
    int best = islandStart(from);
    for (int i = best + 1; i < islandStart(from + 1); ++i)
      if (pop.fitness[static_cast<std::size_t>(i)] < pop.fitness[static_cast<std::size_t>(best)])
        best = i;
    const int to = (from + 1) % k;
    const int f = pop.fitness[static_cast<std::size_t>(best)];
    if (f < worstFitness_[static_cast<std::size_t>(to)]) {
      enter(pop, worstPlace_[static_cast<std::size_t>(to)],
            pop.members[static_cast<std::size_t>(best)], f);
      findIslandWorst(pop, to);
    }
  }
}

bool TunedSearch::generation(SphereRunContext& run, const ProjArray& input, SpherePopulation& pop) {
  const int popSize = pop.size();
  try {
    if (!prepareReference(input)) return false;
    if (planesFor_ != popSize) {
      preparePlanes(run.planes, input.size, input.mode, popSize);
      planesFor_ = popSize;
    }
    if (static_cast<int>(islandOf_.size()) != popSize) layIslands(popSize);
    if (generations_ == 0)
      for (int k = 0; k < islandCount(); ++k) findIslandWorst(pop, k);
    clearOffspring();
    for (int i = 0; i < popSize; ++i) makeOffspring(pop, i);
    const std::int64_t left = generationEvaluationsLeft(run);
    if (left >= 0 && static_cast<std::int64_t>(offspring_.size()) > left) {
      offspring_.resize(static_cast<std::size_t>(left));
      origins_.resize(static_cast<std::size_t>(left));
    }
    scoreOffspring(run, pop);
  } catch (const std::bad_alloc&) {
    clearOffspring();
    return false;
  }
  for (std::size_t j = 0; j < offspring_.size(); ++j) {
    const int k = islandOf(origins_[j].member);
    const std::size_t kk = static_cast<std::size_t>(k);
    if (fitness_[j] < worstFitness_[kk]) {
      enter(pop, worstPlace_[kk], std::move(offspring_[j]), fitness_[j]);
      findIslandWorst(pop, k);
    }
  }
  clearOffspring();
  ++generations_;
  if (generations_ % settings_.migrationInterval == 0) {
    if (settings_.restartAfter > 0 && !restartStagnant(run, pop)) return false;
    migrate(pop);
  }
  return true;
}

// An island whose best has not improved over restartAfter migrations in a
// row starts afresh: every member but its best is drawn anew (as genInitPop
// draws them, in member order) and scored. The island holding the
// population's best never restarts.
bool TunedSearch::restartStagnant(SphereRunContext& run, SpherePopulation& pop) {
  const int k = islandCount();
  if (k < 2) return true;
  if (static_cast<int>(lastBest_.size()) != k) {
    lastBest_.assign(static_cast<std::size_t>(k), INT_MAX);
    stagnant_.assign(static_cast<std::size_t>(k), 0);
  }
  for (int j = 0; j < k; ++j) {
    int best = islandStart(j);
    for (int i = best + 1; i < islandStart(j + 1); ++i)
      if (pop.fitness[static_cast<std::size_t>(i)] < pop.fitness[static_cast<std::size_t>(best)])
        best = i;
    const std::size_t jj = static_cast<std::size_t>(j);
    const int f = pop.fitness[static_cast<std::size_t>(best)];
    if (f < lastBest_[jj]) {
      lastBest_[jj] = f;
      stagnant_[jj] = 0;
      continue;
    }
    if (++stagnant_[jj] < settings_.restartAfter || best == pop.bestitem) continue;
    stagnant_[jj] = 0;
    lastBest_[jj] = INT_MAX;
    clearOffspring();
    for (int i = islandStart(j); i < islandStart(j + 1); ++i) {
      if (i == best) continue;
      Conf c;
      if (!genInitPop(&c, 1)) return false;
      offspring_.push_back(std::move(c));
      origins_.push_back(Origin{i, false, {}});
    }
    const std::int64_t left = generationEvaluationsLeft(run);
    if (left >= 0 && static_cast<std::int64_t>(offspring_.size()) > left) {
      offspring_.resize(static_cast<std::size_t>(left));
      origins_.resize(static_cast<std::size_t>(left));
    }
    scoreOffspring(run, pop);
    for (std::size_t o = 0; o < offspring_.size(); ++o) {
      const std::size_t place = static_cast<std::size_t>(origins_[o].member);
      pop.members[place] = std::move(offspring_[o]);
      pop.fitness[place] = fitness_[o];
    }
    clearOffspring();
    findIslandWorst(pop, j);
  }
  return true;
}

namespace {

// One trial change of the refinement.
struct Trial {
  int member = 0;  // always 0: the one configuration refined
  bool oneSphere = true;
  SphereChange change;
};

constexpr int kRefineSteps[] = {1, -1, 2, -2, 4, -4};

// Every trial of one round, in a fixed order: per sphere, x, y, z and r by
// each step, then each centre coordinate by +-1 with the radius by +-1, then
// the sphere's removal (with at least two spheres). Trials that clamping
// leaves unchanged are left out.
void listTrials(const Conf& c, std::vector<Conf>& confs, std::vector<Trial>& trials) {
  confs.clear();
  trials.clear();
  const auto add = [&](std::vector<Rudavi> spheres, const SphereChange& change) {
    Conf t;
    t.nrObjects = static_cast<int>(spheres.size());
    t.data = std::move(spheres);
    confs.push_back(std::move(t));
    trials.push_back(Trial{0, true, change});
  };
  for (int k = 0; k < c.nrObjects; ++k) {
    const Rudavi& s = c.data[static_cast<std::size_t>(k)];
    for (int axis = 0; axis < 4; ++axis) {
      for (const int step : kRefineSteps) {
        Rudavi t = s;
        int* field[] = {&t.x, &t.y, &t.z, &t.r};
        *field[axis] += step;
        t = clampSphere(t);
        if (t == s) continue;
        std::vector<Rudavi> spheres = c.data;
        spheres[static_cast<std::size_t>(k)] = t;
        add(std::move(spheres), SphereChange{k, true, t});
      }
    }
    // One centre coordinate and the radius together: a sphere that is off by
    // one voxel and one in size is no better after either change alone.
    for (int axis = 0; axis < 3; ++axis) {
      for (const int step : {1, -1}) {
        for (const int grow : {1, -1}) {
          Rudavi t = s;
          int* field[] = {&t.x, &t.y, &t.z};
          *field[axis] += step;
          t.r += grow;
          t = clampSphere(t);
          if (t == s) continue;
          std::vector<Rudavi> spheres = c.data;
          spheres[static_cast<std::size_t>(k)] = t;
          add(std::move(spheres), SphereChange{k, true, t});
        }
      }
    }
    if (c.nrObjects >= 2) {
      std::vector<Rudavi> spheres = c.data;
      spheres.erase(spheres.begin() + k);
      add(std::move(spheres), SphereChange{k, false, {}});
    }
  }
}

}  // namespace

bool TunedSearch::refineBest(SphereRunContext& run, const ProjArray& input, SpherePopulation& pop) {
  const std::size_t best = static_cast<std::size_t>(pop.bestitem);
  try {
    if (!prepareReference(input)) return false;
    std::vector<Conf> current{pop.members[best]};
    std::vector<int> currentFitness{pop.fitness[best]};
    std::vector<Conf> confs;
    std::vector<Trial> trials;
    std::vector<int> fitness;
    for (;;) {
      const std::int64_t left = run.evaluationsLeft();
      if (left == 0 || currentFitness[0] == 0) break;
      listTrials(current[0], confs, trials);
      if (left > 0 && static_cast<std::int64_t>(confs.size()) > left) {
        confs.resize(static_cast<std::size_t>(left));
        trials.resize(static_cast<std::size_t>(left));
      }
      const int count = static_cast<int>(confs.size());
      if (count == 0) break;
      fitness.assign(confs.size(), 0);
      scoreBatch(run, reference_, Parents{current, currentFitness}, confs, trials, count, fitness);
      int chosen = -1;
      for (int k = 0; k < count; ++k)
        if (fitness[static_cast<std::size_t>(k)] < currentFitness[0] &&
            (chosen < 0 ||
             fitness[static_cast<std::size_t>(k)] < fitness[static_cast<std::size_t>(chosen)]))
          chosen = k;
      if (chosen < 0) {
        for (int k = 0; k < count && chosen < 0; ++k)
          if (!trials[static_cast<std::size_t>(k)].change.added &&
              fitness[static_cast<std::size_t>(k)] == currentFitness[0])
            chosen = k;
      }
      if (chosen < 0) break;
      current[0] = std::move(confs[static_cast<std::size_t>(chosen)]);
      currentFitness[0] = fitness[static_cast<std::size_t>(chosen)];
    }
    ColumnCube cube;
    if (cube.allocate(input.size)) pruneInvisibleSpheres(cube, current[0]);
    pop.members[best] = std::move(current[0]);
    pop.fitness[best] = currentFitness[0];
    pop.bestfitness = currentFitness[0];
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// generations, islands k, then k worst fitness values, k worst places, and
// the number m (0 before the first migration, else k) of the stagnation
// entries, m last bests and m counts.
std::vector<std::int64_t> TunedSearch::saveState() const {
  std::vector<std::int64_t> v{generations_, static_cast<std::int64_t>(worstFitness_.size())};
  v.insert(v.end(), worstFitness_.begin(), worstFitness_.end());
  v.insert(v.end(), worstPlace_.begin(), worstPlace_.end());
  v.push_back(static_cast<std::int64_t>(lastBest_.size()));
  v.insert(v.end(), lastBest_.begin(), lastBest_.end());
  v.insert(v.end(), stagnant_.begin(), stagnant_.end());
  return v;
}

bool TunedSearch::restoreState(const std::vector<std::int64_t>& v, int popSize) {
  if (popSize < 1 || v.size() < 3) return false;
  // Before the first generation the islands are not laid yet: the search
  // stands as constructed.
  if (v == std::vector<std::int64_t>{0, 0, 0}) return generations_ == 0 && islandOf_.empty();
  layIslands(popSize);
  const std::size_t k = static_cast<std::size_t>(islandCount());
  if (v[0] < 0 || v[0] > INT_MAX || v[1] != static_cast<std::int64_t>(k)) return false;
  if (v.size() < 3 + 2 * k) return false;
  const std::int64_t m = v[2 + 2 * k];
  if ((m != 0 && m != static_cast<std::int64_t>(k)) ||
      v.size() != 3 + 2 * k + 2 * static_cast<std::size_t>(m))
    return false;
  const auto within = [&](std::size_t at, std::int64_t lo, std::int64_t hi) {
    return v[at] >= lo && v[at] <= hi;
  };
  for (std::size_t j = 0; j < k; ++j) {
    if (!within(2 + j, -1, INT_MAX)) return false;
    if (!within(2 + k + j, islandStart(static_cast<int>(j)),
                islandStart(static_cast<int>(j) + 1) - 1))
      return false;
    worstFitness_[j] = static_cast<int>(v[2 + j]);
    worstPlace_[j] = static_cast<int>(v[2 + k + j]);
  }
  lastBest_.assign(static_cast<std::size_t>(m), 0);
  stagnant_.assign(static_cast<std::size_t>(m), 0);
  for (std::size_t j = 0; j < static_cast<std::size_t>(m); ++j) {
    if (!within(3 + 2 * k + j, 0, INT_MAX) || !within(3 + 3 * k + j, 0, INT_MAX)) return false;
    lastBest_[j] = static_cast<int>(v[3 + 2 * k + j]);
    stagnant_[j] = static_cast<int>(v[3 + 3 * k + j]);
  }
  generations_ = static_cast<int>(v[0]);
  return true;
}
