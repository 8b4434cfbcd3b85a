// The refinement of the tuned 3D search's best member: rounds of one-sphere
// trials, with the changes that touch no projection value in common taken
// at once; at the end of the run and every migration interval.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <vector>

#include "recon3d/tuned_parts.h"
#include "recon3d/tuned_search.h"

using namespace tuned_parts;

namespace {

// The voxels a trial's change can touch: the union of the cubes around the
// replaced and the new sphere, one voxel wider on each side.
struct ChangeBox {
  int lo[3] = {INT_MAX, INT_MAX, INT_MAX};
  int hi[3] = {INT_MIN, INT_MIN, INT_MIN};
  void cover(const Rudavi& s) {
    const int centre[3] = {s.x, s.y, s.z};
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], centre[a] - s.r - 1);
      hi[a] = std::max(hi[a], centre[a] + s.r + 1);
    }
  }
};

ChangeBox changeBox(const Conf& c, const SphereChange& change) {
  ChangeBox box;
  if (change.removed >= 0) box.cover(c.data[static_cast<std::size_t>(change.removed)]);
  if (change.added) box.cover(change.sphere);
  return box;
}

// Whether two changes touch no projection value in common: their boxes'
// shadows are apart in every view. The z view sees x and y; with three
// views the others see x and z, y and z, so at least two axes must be apart.
bool apartInEveryView(const ChangeBox& a, const ChangeBox& b, ProjectionMode mode) {
  bool apart[3];
  for (int k = 0; k < 3; ++k) apart[k] = a.hi[k] < b.lo[k] || b.hi[k] < a.lo[k];
  if (mode == ProjectionMode::kZOnly) return apart[0] || apart[1];
  return (apart[0] || apart[1]) && (apart[0] || apart[2]) && (apart[1] || apart[2]);
}

}  // namespace

bool changesApart(const Conf& c, const SphereChange& a, const SphereChange& b,
                  ProjectionMode mode) {
  return apartInEveryView(changeBox(c, a), changeBox(c, b), mode);
}

namespace {

// One trial change of the refinement.
struct Trial {
  int member = 0;  // always 0: the one configuration refined
  bool oneSphere = true;
  SphereChange change;
};

constexpr int kRefineSteps[] = {1, -1, 2, -2, 4, -4};

// The trials that change sphere k of c alone, in a fixed order: x, y, z and
// r by each of `steps`, then each centre coordinate by +-1 with the radius
// by +-1; add(spheres, change) takes each. Trials that clamping leaves
// unchanged are left out.
template <class Add>
void sphereTrials(const Conf& c, int k, std::span<const int> steps, const Add& add) {
  const Rudavi& s = c.data[static_cast<std::size_t>(k)];
  for (int axis = 0; axis < 4; ++axis) {
    for (const int step : steps) {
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
}

// Appends a trial of `spheres`, one change from the refined configuration.
void addTrial(std::vector<Rudavi> spheres, const SphereChange& change, std::vector<Conf>& confs,
              std::vector<Trial>& trials) {
  Conf t;
  t.nrObjects = static_cast<int>(spheres.size());
  t.data = std::move(spheres);
  confs.push_back(std::move(t));
  trials.push_back(Trial{0, true, change});
}

// Keeps the first `left` trials when left is positive (what the budget has
// room for); returns how many are kept.
int keepWithin(std::int64_t left, std::vector<Conf>& confs, std::vector<Trial>& trials) {
  if (left > 0 && static_cast<std::int64_t>(confs.size()) > left) {
    confs.resize(static_cast<std::size_t>(left));
    trials.resize(static_cast<std::size_t>(left));
  }
  return static_cast<int>(confs.size());
}

// Every trial of one round, in a fixed order: per sphere, its sphereTrials
// by kRefineSteps, then its removal (with at least two spheres); after the
// last sphere, a new sphere at each of the given residual peaks, with its
// radius as found and one smaller and one larger (while below the bound).
void listTrials(const Conf& c, const std::vector<Rudavi>& peaks, int bound,
                std::vector<Conf>& confs, std::vector<Trial>& trials) {
  confs.clear();
  trials.clear();
  const auto add = [&](std::vector<Rudavi> spheres, const SphereChange& change) {
    addTrial(std::move(spheres), change, confs, trials);
  };
  for (int k = 0; k < c.nrObjects; ++k) {
    sphereTrials(c, k, kRefineSteps, add);
    if (c.nrObjects >= 2) {
      std::vector<Rudavi> spheres = c.data;
      spheres.erase(spheres.begin() + k);
      add(std::move(spheres), SphereChange{k, false, {}});
    }
  }
  if (c.nrObjects >= bound) return;
  for (const Rudavi& p : peaks) {
    for (const int dr : {0, -1, 1}) {
      const Rudavi t = clampSphere(Rudavi{p.x, p.y, p.z, p.r + dr});
      if (dr != 0 && t.r == p.r) continue;
      std::vector<Rudavi> spheres = c.data;
      spheres.push_back(t);
      add(std::move(spheres), SphereChange{-1, true, t});
    }
  }
}

// The residual peaks the refinement tries per round.
constexpr int kRefinePeaks = 4;

// Changes that touch no projection value in common change the fitness by
// the sum of what each changes alone. Of the trials whose criterion is below
// `current`, each sphere's best (and each insertion) is taken, largest gain
// first, when it is apart in every view from all taken before it and keeps
// the count within `bound`. Returns the configuration with all the taken
// changes, or an empty one when fewer than two are taken (then the round's
// best trial alone is as good).
Conf combineApartTrials(const Conf& c, const std::vector<Trial>& trials,
                        const std::vector<double>& criterion, double current, int bound,
                        ProjectionMode mode) {
  const int count = static_cast<int>(trials.size());
  // The best trial of each replaced or removed sphere; insertions each alone.
  std::vector<int> bestOf(static_cast<std::size_t>(c.nrObjects), -1);
  std::vector<int> candidates;
  for (int k = 0; k < count; ++k) {
    const std::size_t kk = static_cast<std::size_t>(k);
    if (!(criterion[kk] < current)) continue;
    const int j = trials[kk].change.removed;
    if (j < 0) {
      candidates.push_back(k);
    } else if (bestOf[static_cast<std::size_t>(j)] < 0 ||
               criterion[kk] <
                   criterion[static_cast<std::size_t>(bestOf[static_cast<std::size_t>(j)])]) {
      bestOf[static_cast<std::size_t>(j)] = k;
    }
  }
  for (const int k : bestOf)
    if (k >= 0) candidates.push_back(k);
  std::stable_sort(candidates.begin(), candidates.end(), [&](int a, int b) {
    return criterion[static_cast<std::size_t>(a)] < criterion[static_cast<std::size_t>(b)];
  });
  std::vector<ChangeBox> taken;
  std::vector<int> chosen;
  int spheres = c.nrObjects;
  for (const int k : candidates) {
    const SphereChange& change = trials[static_cast<std::size_t>(k)].change;
    const int after = spheres + (change.removed < 0 ? 1 : 0) - (change.added ? 0 : 1);
    if (after > bound || after < 1) continue;
    const ChangeBox box = changeBox(c, change);
    bool apart = true;
    for (const ChangeBox& t : taken) apart = apart && apartInEveryView(box, t, mode);
    if (!apart) continue;
    taken.push_back(box);
    chosen.push_back(k);
    spheres = after;
  }
  Conf combined;
  if (chosen.size() < 2) return combined;
  std::vector<Rudavi> kept = c.data;
  std::vector<bool> gone(kept.size(), false);
  std::vector<Rudavi> added;
  for (const int k : chosen) {
    const SphereChange& change = trials[static_cast<std::size_t>(k)].change;
    if (change.removed < 0) {
      added.push_back(change.sphere);
    } else if (change.added) {
      kept[static_cast<std::size_t>(change.removed)] = change.sphere;
    } else {
      gone[static_cast<std::size_t>(change.removed)] = true;
    }
  }
  for (std::size_t j = 0; j < kept.size(); ++j)
    if (!gone[j]) combined.data.push_back(kept[j]);
  combined.data.insert(combined.data.end(), added.begin(), added.end());
  combined.nrObjects = static_cast<int>(combined.data.size());
  return combined;
}

// The round's changes that touch no projection value in common, all at once
// (combineApartTrials), scored as one more evaluation: taken into current
// when its criterion is below `lowest`, the round's best trial alone.
bool takeApartTrials(SphereRunContext& run, const FitnessReference& ref, const NoiseModel& noise,
                     std::vector<Conf>& current, std::vector<int>& currentFitness,
                     const std::vector<Trial>& trials, const std::vector<double>& criterion,
                     double lowest, int bound, bool interruptible) {
  if (run.evaluationsLeft() == 0) return false;
  const double now = countCriterion(noise, currentFitness[0], current[0].nrObjects);
  std::vector<Conf> combined{
      combineApartTrials(current[0], trials, criterion, now, bound, ref.mode())};
  if (combined[0].nrObjects == 0) return false;
  const std::vector<Trial> whole{Trial{0, false, {}}};
  std::vector<int> fitness(1, 0);
  if (!scoreBatch(run, ref, Parents{current, currentFitness}, combined, whole, 1, fitness,
                  interruptible))
    return false;
  if (!(countCriterion(noise, fitness[0], combined[0].nrObjects) < lowest)) return false;
  current[0] = std::move(combined[0]);
  currentFitness[0] = fitness[0];
  return true;
}

// The evaluations a step may still use: the run's budget and, when `limit`
// is not -1, what is left of `limit` since `start`; -1: no limit.
std::int64_t evaluationsLeft(const SphereRunContext& run, std::int64_t start, std::int64_t limit) {
  std::int64_t left = run.evaluationsLeft();
  if (limit >= 0) {
    const std::int64_t mine = std::max<std::int64_t>(0, limit - (run.evaluations - start));
    left = left < 0 ? mine : std::min(left, mine);
  }
  return left;
}

// Scores confs (each a whole configuration, not one change from a parent)
// as one batch; false when the run's budget cannot pay them all or a
// signal cut them short.
bool scoreWhole(SphereRunContext& run, const FitnessReference& ref, const std::vector<Conf>& confs,
                std::vector<int>& fitness, std::int64_t left, bool interruptible) {
  const int count = static_cast<int>(confs.size());
  if (count == 0 || (left >= 0 && left < count)) return false;
  const std::vector<Trial> whole(confs.size(), Trial{0, false, {}});
  const std::vector<Conf> parent{confs[0]};
  const std::vector<int> parentFitness{0};  // not read: no trial is a one-sphere change
  fitness.assign(confs.size(), 0);
  return scoreBatch(run, ref, Parents{parent, parentFitness}, confs, whole, count, fitness,
                    interruptible);
}

// The largest step of an escape's descent: a sphere put at a residual peak
// or around a group starts with a rough centre and radius.
constexpr int kEscapeLargestStep = 8;

// A pattern search on sphere k of current[0] alone: at step s (from
// kEscapeLargestStep, halved down to 1), the 80 trials that change each of
// x, y, z and r by -s, 0 or +s (not all 0); the one of lowest fitness is
// taken when it is below the current one's (the count stays, so the
// criterion follows the fitness), else s is halved; until no trial at step
// 1 is lower or the evaluations (evaluationsLeft) run out. A sphere whose
// centre and radius are both off moves along the diagonal that one axis at
// a time cannot take without first losing fit. False when a signal cut a
// round short; current[0] is then as the last whole round left it.
bool descendSphere(SphereRunContext& run, const FitnessReference& ref, std::vector<Conf>& current,
                   std::vector<int>& currentFitness, int k, std::int64_t start, std::int64_t limit,
                   bool interruptible) {
  std::vector<Conf> confs;
  std::vector<Trial> trials;
  std::vector<int> fitness;
  for (int step = kEscapeLargestStep; step >= 1 && currentFitness[0] > 0;) {
    const std::int64_t left = evaluationsLeft(run, start, limit);
    if (left == 0) break;
    confs.clear();
    trials.clear();
    const Rudavi& s = current[0].data[static_cast<std::size_t>(k)];
    for (int d = 0; d < 81; ++d) {
      const int dx = d % 3 - 1, dy = d / 3 % 3 - 1, dz = d / 9 % 3 - 1, dr = d / 27 - 1;
      const Rudavi t =
          clampSphere(Rudavi{s.x + dx * step, s.y + dy * step, s.z + dz * step, s.r + dr * step});
      if (t == s) continue;
      std::vector<Rudavi> spheres = current[0].data;
      spheres[static_cast<std::size_t>(k)] = t;
      addTrial(std::move(spheres), SphereChange{k, true, t}, confs, trials);
    }
    const int count = keepWithin(left, confs, trials);
    if (count == 0) break;
    fitness.assign(confs.size(), 0);
    if (!scoreBatch(run, ref, Parents{current, currentFitness}, confs, trials, count, fitness,
                    interruptible))
      return false;
    int chosen = -1;
    for (int j = 0; j < count; ++j)
      if (fitness[static_cast<std::size_t>(j)] <
          (chosen < 0 ? currentFitness[0] : fitness[static_cast<std::size_t>(chosen)]))
        chosen = j;
    if (chosen < 0) {
      step /= 2;
      continue;
    }
    current[0] = std::move(confs[static_cast<std::size_t>(chosen)]);
    currentFitness[0] = fitness[static_cast<std::size_t>(chosen)];
  }
  return true;
}

// The sphere around a group of c's spheres: centred at the mean of their
// centres, with the radius that reaches the farthest point of each (the
// start of one sphere that takes the place of several).
Rudavi enclosingSphere(const Conf& c, const std::vector<int>& group) {
  double centre[3] = {0, 0, 0};
  for (const int j : group) {
    const Rudavi& s = c.data[static_cast<std::size_t>(j)];
    centre[0] += s.x;
    centre[1] += s.y;
    centre[2] += s.z;
  }
  const double count = static_cast<double>(group.size());
  Rudavi e{static_cast<int>(std::lround(centre[0] / count)),
           static_cast<int>(std::lround(centre[1] / count)),
           static_cast<int>(std::lround(centre[2] / count)), 0};
  double reach = 0;
  for (const int j : group) {
    const Rudavi& s = c.data[static_cast<std::size_t>(j)];
    const double dx = s.x - e.x, dy = s.y - e.y, dz = s.z - e.z;
    reach = std::max(reach, std::sqrt(dx * dx + dy * dy + dz * dz) + s.r);
  }
  e.r = static_cast<int>(std::lround(reach));
  return clampSphere(e);
}

// The sphere groups an escape takes out: each sphere alone, then each
// sphere together with the spheres no larger whose centres lie inside it
// (small spheres patching one object), when that is more than the sphere
// alone; never every sphere, and no group twice. Indices ascending.
std::vector<std::vector<int>> escapeGroups(const Conf& c) {
  std::vector<std::vector<int>> groups;
  const int n = c.nrObjects;
  if (n < 2) return groups;
  for (int k = 0; k < n; ++k) groups.push_back({k});
  for (int k = 0; k < n; ++k) {
    const Rudavi& s = c.data[static_cast<std::size_t>(k)];
    std::vector<int> g;
    for (int j = 0; j < n; ++j) {
      const Rudavi& t = c.data[static_cast<std::size_t>(j)];
      const std::int64_t dx = t.x - s.x, dy = t.y - s.y, dz = t.z - s.z;
      if (j == k || (t.r <= s.r && dx * dx + dy * dy + dz * dz < std::int64_t{s.r} * s.r))
        g.push_back(j);
    }
    if (g.size() < 2 || static_cast<int>(g.size()) >= n) continue;
    if (std::find(groups.begin(), groups.end(), g) == groups.end()) groups.push_back(std::move(g));
  }
  return groups;
}

// An escape from a local optimum of the refinement's rounds, where one
// sphere sits misplaced among overlapping ones or several small spheres
// patch what one sphere explains: no single change nor batch of apart
// changes lowers the criterion there, but taking a group of spheres out and
// fitting one new sphere to what is then missing can. The groups
// (escapeGroups) are scored without their spheres, and tried in the order
// of that fitness, lowest first: one sphere at the strongest peak of the
// residual without the group (residualPeaks) and, for a group of several,
// one around the group (enclosingSphere), each fitted alone
// (descendSphere). The first result whose count criterion is below conf's,
// and whose fitness is not above conf's unless fitnessMayRise, replaces
// conf. Within `limit` evaluations (-1: the run's budget); no draws.
bool escapeLocalOptimum(SphereRunContext& run, const FitnessReference& ref, const NoiseModel& noise,
                        const ProjArray& input, std::vector<Proj>& drawn, Conf& conf,
                        int& confFitness, std::int64_t limit, bool fitnessMayRise,
                        bool interruptible) {
  const std::int64_t start = run.evaluations;
  const std::vector<std::vector<int>> groups = escapeGroups(conf);
  std::vector<Conf> without;
  for (const std::vector<int>& g : groups) {
    Conf c;
    for (int j = 0; j < conf.nrObjects; ++j)
      if (!std::binary_search(g.begin(), g.end(), j))
        c.data.push_back(conf.data[static_cast<std::size_t>(j)]);
    c.nrObjects = static_cast<int>(c.data.size());
    without.push_back(std::move(c));
  }
  std::vector<int> withoutFitness;
  if (!scoreWhole(run, ref, without, withoutFitness, evaluationsLeft(run, start, limit),
                  interruptible))
    return false;
  std::vector<int> order(groups.size());
  for (std::size_t g = 0; g < order.size(); ++g) order[g] = static_cast<int>(g);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return withoutFitness[static_cast<std::size_t>(a)] <
           withoutFitness[static_cast<std::size_t>(b)];
  });
  const int n = input.size;
  const double now = countCriterion(noise, confFitness, conf.nrObjects);
  drawn.resize(3 * static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
  for (const int g : order) {
    const std::vector<int>& group = groups[static_cast<std::size_t>(g)];
    const Conf& rest = without[static_cast<std::size_t>(g)];
    makeProjs(&rest, drawn.data(), input.mode);
    std::vector<Rudavi> starts = residualPeaks(input.values, drawn.data(), n, input.mode, 1,
                                               std::max(2.0, 4 * noise.meanAbsolute), pictureVoxel);
    if (group.size() >= 2) starts.push_back(enclosingSphere(conf, group));
    for (const Rudavi& first : starts) {
      std::vector<Conf> current{rest};
      current[0].data.push_back(first);
      current[0].nrObjects = static_cast<int>(current[0].data.size());
      std::vector<int> currentFitness;
      if (!scoreWhole(run, ref, current, currentFitness, evaluationsLeft(run, start, limit),
                      interruptible))
        return false;
      if (!descendSphere(run, ref, current, currentFitness, current[0].nrObjects - 1, start, limit,
                         interruptible))
        return false;
      if (countCriterion(noise, currentFitness[0], current[0].nrObjects) < now &&
          (fitnessMayRise || currentFitness[0] <= confFitness)) {
        conf = std::move(current[0]);
        confFitness = currentFitness[0];
        return true;
      }
    }
  }
  return false;
}

// Whether a fitness is above what the noise explains, so that an escape may
// find a better fit: on noisy data a fit within the noise moves between
// equally good optima, and an escape taken there led a run (noise1, case
// 3001, seed 102) to a worse end.
bool aboveTheNoise(const NoiseModel& noise, int fitness) {
  return fitness > 0 && fitness > 1.2 * noise.expectedFitness;
}

}  // namespace

// Rounds of trials on conf (fitness exact), at most maxRounds (-1: until no
// trial lowers the criterion) and within `evaluations` (-1: the run's
// budget): each round scores every trial and takes the one with the lowest
// count criterion when it is strictly below the current one's (a change of
// the fit, a removal that costs less fitness than a sphere's price, or an
// insertion that gains more), or the round's changes that touch no
// projection value in common, all at once, when they do better still.
// With `interruptible`, a round cut short by a signal or the time limit is
// dropped and conf stays as the last whole round left it; the rounds within
// a generation are not cut, so that a checkpoint taken at the interrupt
// holds a generation's whole state.
bool TunedSearch::refineRounds(SphereRunContext& run, const ProjArray& input, Conf& conf,
                               int& confFitness, int maxRounds, std::int64_t evaluations, int bound,
                               bool interruptible) {
  const int n = input.size;
  std::vector<Conf> current{conf};
  std::vector<int> currentFitness{confFitness};
  std::vector<Conf> confs;
  std::vector<Trial> trials;
  std::vector<int> fitness;
  std::vector<double> criterion;
  std::vector<Rudavi> peaks;
  const std::int64_t start = run.evaluations;
  drawn_.resize(3 * static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
  for (int round = 0; maxRounds < 0 || round < maxRounds; ++round) {
    std::int64_t left = run.evaluationsLeft();
    if (evaluations >= 0) {
      const std::int64_t mine = std::max<std::int64_t>(0, evaluations - (run.evaluations - start));
      left = left < 0 ? mine : std::min(left, mine);
    }
    if (left == 0 || currentFitness[0] == 0) break;
    makeProjs(&current[0], drawn_.data(), input.mode);
    peaks = residualPeaks(input.values, drawn_.data(), n, input.mode, kRefinePeaks,
                          std::max(2.0, 4 * noise_.meanAbsolute), pictureVoxel);
    listTrials(current[0], peaks, bound, confs, trials);
    const int count = keepWithin(left, confs, trials);
    if (count == 0) break;
    fitness.assign(confs.size(), 0);
    if (!scoreBatch(run, reference_, Parents{current, currentFitness}, confs, trials, count,
                    fitness, interruptible))
      break;
    int chosen = -1;
    double lowest = countCriterion(noise_, currentFitness[0], current[0].nrObjects);
    criterion.assign(confs.size(), 0);
    for (int k = 0; k < count; ++k) {
      const std::size_t kk = static_cast<std::size_t>(k);
      criterion[kk] = countCriterion(noise_, fitness[kk], confs[kk].nrObjects);
      if (criterion[kk] < lowest) {
        lowest = criterion[kk];
        chosen = k;
      }
    }
    if (chosen < 0) break;
    if (evaluations >= 0 && run.evaluations - start >= evaluations) {
      // No evaluation left for the batch: the best trial alone.
    } else if (takeApartTrials(run, reference_, noise_, current, currentFitness, trials, criterion,
                               lowest, bound, interruptible)) {
      continue;
    }
    current[0] = std::move(confs[static_cast<std::size_t>(chosen)]);
    currentFitness[0] = fitness[static_cast<std::size_t>(chosen)];
  }
  conf = std::move(current[0]);
  confFitness = currentFitness[0];
  return true;
}

bool TunedSearch::refineBest(SphereRunContext& run, const ProjArray& input, SpherePopulation& pop) {
  const std::size_t best = static_cast<std::size_t>(pop.bestitem);
  try {
    if (!prepareReference(input)) return false;
    if (!lookAtResidual(input, pop)) return false;
    const int hard = settings_.sphereCap > 0 ? settings_.sphereCap : INT_MAX;
    Conf conf = pop.members[best];
    int fitness = pop.fitness[best];
    refineRounds(run, input, conf, fitness, -1, -1, hard, true);
    while (
        aboveTheNoise(noise_, fitness) &&
        escapeLocalOptimum(run, reference_, noise_, input, drawn_, conf, fitness, -1, true, true))
      refineRounds(run, input, conf, fitness, -1, -1, hard, true);
    ColumnCube cube;
    if (cube.allocate(input.size)) pruneInvisibleSpheres(cube, conf);
    pop.members[best] = std::move(conf);
    pop.fitness[best] = fitness;
    pop.bestfitness = fitness;
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Every migration interval, with at least kBatchRefineSpheres spheres in
// the best member: kBatchRefineRounds rounds of the refinement on it; and
// when the island of the best has gone 2, 4, 8, ... migrations in a row
// without improving (restartStagnant counts them; the best's island never
// restarts) and its fitness is above what the noise explains, an escape
// from its local optimum that does not raise its fitness: tried ever more
// rarely while it fails. Within the generations' budget, in place
// (its fitness only falls).
bool TunedSearch::refineBestMidRun(SphereRunContext& run, const ProjArray& input,
                                   SpherePopulation& pop) {
  const std::size_t best = static_cast<std::size_t>(pop.bestitem);
  const bool many = pop.members[best].nrObjects >= kBatchRefineSpheres;
  const std::size_t island = static_cast<std::size_t>(islandOf(pop.bestitem));
  const int stagnant = island < stagnant_.size() ? stagnant_[island] : 0;
  const bool stalled =
      aboveTheNoise(noise_, pop.fitness[best]) && stagnant >= 2 && (stagnant & (stagnant - 1)) == 0;
  if (!many && !stalled) return true;
  const std::int64_t left = generationEvaluationsLeft(run);
  const std::int64_t start = run.evaluations;
  Conf conf = pop.members[best];
  int fitness = pop.fitness[best];
  if (many) refineRounds(run, input, conf, fitness, kBatchRefineRounds, left, countBound_, false);
  bool escaped = false;
  if (stalled) {
    const std::int64_t rest =
        left < 0 ? -1 : std::max<std::int64_t>(0, left - (run.evaluations - start));
    escaped = escapeLocalOptimum(run, reference_, noise_, input, drawn_, conf, fitness, rest, false,
                                 false);
  }
  if (fitness < pop.fitness[best] || escaped) {
    pop.members[best] = std::move(conf);
    pop.fitness[best] = fitness;
    pop.bestfitness = fitness;
    findIslandWorst(pop, islandOf(pop.bestitem));
  }
  return true;
}
