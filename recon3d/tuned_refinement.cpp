// The refinement of the tuned 3D search's best member: rounds of one-sphere
// trials, with the changes that touch no projection value in common taken
// at once; at the end of the run and every migration interval.

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <new>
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

// Every trial of one round, in a fixed order: per sphere, x, y, z and r by
// each step, then each centre coordinate by +-1 with the radius by +-1, then
// the sphere's removal (with at least two spheres); after the last sphere,
// a new sphere at each of the given residual peaks, with its radius as
// found and one smaller and one larger (while below the bound). Trials that
// clamping leaves unchanged are left out.
void listTrials(const Conf& c, const std::vector<Rudavi>& peaks, int bound,
                std::vector<Conf>& confs, std::vector<Trial>& trials) {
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
    if (left > 0 && static_cast<std::int64_t>(confs.size()) > left) {
      confs.resize(static_cast<std::size_t>(left));
      trials.resize(static_cast<std::size_t>(left));
    }
    const int count = static_cast<int>(confs.size());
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
// the best member: kBatchRefineRounds rounds of the refinement on it, within
// the generations' budget, in place (its fitness only falls).
bool TunedSearch::refineBestMidRun(SphereRunContext& run, const ProjArray& input,
                                   SpherePopulation& pop) {
  const std::size_t best = static_cast<std::size_t>(pop.bestitem);
  if (pop.members[best].nrObjects < kBatchRefineSpheres) return true;
  const std::int64_t left = generationEvaluationsLeft(run);
  Conf conf = pop.members[best];
  int fitness = pop.fitness[best];
  refineRounds(run, input, conf, fitness, kBatchRefineRounds, left, countBound_, false);
  if (fitness < pop.fitness[best]) {
    pop.members[best] = std::move(conf);
    pop.fitness[best] = fitness;
    pop.bestfitness = fitness;
    findIslandWorst(pop, islandOf(pop.bestitem));
  }
  return true;
}
