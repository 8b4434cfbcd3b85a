// The tuned 3D search.

#include "recon3d/tuned_search.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstddef>
#include <new>
#include <string>

#include "recon3d/operator_primitives.h"
#include "recon3d/tuned_parts.h"
#include "support/random.h"

using namespace tuned_parts;

namespace {

// The tuned operators draw from the process's sequence.
stdgen::ProcessSequence draws;

// The leading :: looks past this namespace to the version that takes a sequence; an unqualified
// call would stop at the one-argument wrapper declared here.
bool drawPasses(double probability) { return ::drawPasses(draws, probability); }

int drawSphereIndex(int n) { return ::drawSphereIndex(draws, n); }

// Takes 64-bit values, so callers must widen a coordinate before subtracting; squaring an int
// difference of 50000 would already overflow 32 bits.
std::int64_t square(std::int64_t v) { return v * v; }

}  // namespace

int drawStepScale() { return drawStepScale(draws); }

// Each axis gets its own offset from -scale to scale: with scale 2, span is 5 and the offsets run
// from -2 to 2. The draws are separate statements, which fixes their order as x, y, z for a given
// seed. The result can equal s, by zero offsets or by clamping; putChanged drops that case.
Rudavi drawMove(const Rudavi& s, int scale) {
  Rudavi t = s;
  const int span = 2 * scale + 1;
  t.x = clampCentre(s.x + stdgen::rand() % span - scale);
  t.y = clampCentre(s.y + stdgen::rand() % span - scale);
  t.z = clampCentre(s.z + stdgen::rand() % span - scale);
  return t;
}

// The step runs from 1 to scale, so scale must be at least 1 or the modulo divides by zero. The
// step is drawn before the direction, and swapping them would change a seeded run. Clamping at a
// radius limit can still cancel the change.
Rudavi drawResize(const Rudavi& s, int scale) {
  const int step = stdgen::rand() % scale + 1;
  const bool grow = stdgen::rand() % 2 == 0;
  Rudavi t = s;
  t.r = clampTunedRadius(s.r + (grow ? step : -step));
  return t;
}

// Weights run from -0.5 to 1.5 in tenths: 0 keeps the member's sphere, 1 lands on the partner's, a
// negative weight moves away from it and one above 1 goes past it.
double drawBlendWeight() { return (stdgen::rand() % 21 - 5) / 10.0; }

// Radius counts as a fourth coordinate, so a sphere of similar size can win over one with a closer
// centre. The strict comparison keeps the lowest index among equals. An empty partner also yields
// 0, so callers need a partner with at least one sphere.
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

// The result keeps the member's length and sphere order, which makeOffspring relies on when it
// compares the two index by index to see what changed.
std::vector<Rudavi> blendSpheres(const Conf& member, const Conf& partner, double w) {
  std::vector<Rudavi> out = member.data;
  // Rounds the weighted difference, halves away from zero. From 10 towards 13, weight 0.5 gives 10
  // + 2 = 12, weight -0.5 gives 10 - 2 = 8 and weight 1.5 gives 10 + 5 = 15.
  const auto towards = [w](int a, int b) {
    return a + static_cast<int>(std::lround(w * static_cast<double>(b - a)));
  };
  for (Rudavi& s : out) {
    const Rudavi& p = partner.data[static_cast<std::size_t>(nearestSphere(partner, s))];
    const std::int64_t reach = std::max(s.r, p.r);
    const std::int64_t d2 = square(std::int64_t{p.x} - s.x) + square(std::int64_t{p.y} - s.y) +
                            square(std::int64_t{p.z} - s.z);
    // A pair blends only if the centres are no further apart than the larger radius; otherwise the
    // nearest sphere is taken as no counterpart and this one stays as it is. Comparing squares
    // avoids a root.
    if (d2 > reach * reach) continue;
    s = clampSphere(
        Rudavi{towards(s.x, p.x), towards(s.y, p.y), towards(s.z, p.z), towards(s.r, p.r)});
  }
  return out;
}

// Projects the configuration with and without sphere k and compares every value of the three n by
// n projections. The cube is cleared after each projection so that one drawing does not mix with
// the next, and it is handed back cleared. k must be a valid index.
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

// Each sphere is tested against what is left after earlier removals, so of two identical spheres
// the first goes and the second is then judged without it. Testing all against the original and
// removing them together could lose both. The last remaining sphere is never removed.
int pruneInvisibleSpheres(ColumnCube& cube, Conf& conf) {
  int removed = 0;
  for (int k = 0; k < conf.nrObjects && conf.nrObjects > 1;) {
    if (sphereChangesNothing(cube, conf, k)) {
      // After a removal the next sphere slides into place k, so k advances only when a sphere is
      // kept.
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
  // One entry more than there are islands: the last holds popSize, so islandStart(j + 1) is a
  // valid end for every island. With 10 members and 4 islands the starts are 0, 2, 5, 7 and 10,
  // giving sizes 2, 3, 2 and 3.
  islandStart_.assign(static_cast<std::size_t>(k) + 1, 0);
  islandOf_.assign(static_cast<std::size_t>(popSize), 0);
  for (int j = 0; j <= k; ++j)
    islandStart_[static_cast<std::size_t>(j)] =
        static_cast<int>(static_cast<std::int64_t>(j) * popSize / k);
  for (int j = 0; j < k; ++j)
    for (int i = islandStart(j); i < islandStart(j + 1); ++i)
      islandOf_[static_cast<std::size_t>(i)] = j;
  // These zeros are placeholders. findIslandWorst or restoreState must fill both tables before an
  // offspring is compared with them.
  worstFitness_.assign(static_cast<std::size_t>(k), 0);
  worstPlace_.assign(static_cast<std::size_t>(k), 0);
}

void TunedSearch::clearOffspring() {
  offspring_.clear();
  origins_.clear();
}

// offspring_ and origins_ grow together, so entry j of one belongs to entry j of the other;
// anything that trims or clears one must do the same to the other. With oneSphere set, change
// gives the single difference from the parent: index -1 for an added sphere, false for a removed
// one.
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

// Every operator works on the unchanged parent, not on another operator's result, so one member
// can yield up to six offspring: two from crossover and one each from blend, count, move and
// resize. The order of the blocks fixes the order of the random draws, so moving one changes every
// seeded run.
void TunedSearch::makeOffspring(const SpherePopulation& pop, int i) {
  const Conf& member = pop.members[static_cast<std::size_t>(i)];
  const int n = member.nrObjects;
  const int cap = countBound_ > 0 ? countBound_
                                  : (settings_.sphereCap > 0
                                         ? std::min(settings_.sphereCap, kStartingCountBound)
                                         : kStartingCountBound);
  // A parent already above the cap may still have crossover offspring up to its own size, rather
  // than being shut out of crossover.
  const std::size_t limit = static_cast<std::size_t>(std::max(cap, n));
  const int k = islandOf(i);
  const bool hasPartner = islandStart(k + 1) - islandStart(k) > 1;

  // The draw stands first in the condition, so it is consumed even on an island of one member.
  if (drawPasses(settings_.pCross) && hasPartner) {
    const Conf& other = pop.members[static_cast<std::size_t>(drawPartner(i))];
    const int m = other.nrObjects;
    // The cuts stay below n and m, so the tails always hold at least one sphere from each parent.
    // Only the heads can be empty, when both cuts are 0, and that case is skipped. With n = 5, m =
    // 4, r1 = 2 and r2 = 3 the heads have 5 spheres and the tails 3 + 1 = 4.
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
    // index ends as the last changed position, so it names the change only when exactly one sphere
    // differs. A blend that changes nothing is dropped without costing an evaluation.
    int changed = 0, index = -1;
    for (int j = 0; j < n; ++j) {
      if (!(blended[static_cast<std::size_t>(j)] == member.data[static_cast<std::size_t>(j)])) {
        ++changed;
        index = j;
      }
    }
    if (changed == 1) {
      // Copied before the call because the vector is moved into it and the order of evaluating
      // arguments is not fixed.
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
        const int peaks = static_cast<int>(peaks_.size());
        // Each peak and the random sphere are equally likely: with 3 peaks the random sphere has
        // one chance in 4. With no peaks, pick equals peaks and nothing is drawn for the choice.
        const int pick = peaks > 0 ? stdgen::rand() % (peaks + 1) : peaks;
        spheres.push_back(pick < peaks ? peaks_[static_cast<std::size_t>(pick)]
                                       : drawRandomSphere());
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
    const Rudavi& s = member.data[static_cast<std::size_t>(index)];
    const int scale = moveScale(s, drawStepScale());
    putChanged(i, member, index, drawMove(s, scale));
  }
  if (drawPasses(settings_.pResize)) {
    const int index = drawSphereIndex(n);
    const Rudavi& s = member.data[static_cast<std::size_t>(index)];
    const int scale = resizeScale(s, drawStepScale());
    putChanged(i, member, index, drawResize(s, scale));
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

// The reference is built once and reused for as long as values, size and mode match; generation
// gives up when it cannot be built.
bool TunedSearch::prepareReference(const ProjArray& input) {
  if (reference_.matches(input.values, input.size, input.mode)) return true;
  return reference_.prepare(input.values, input.size, input.mode);
}

// fitness_[j] belongs to offspring_[j]. The parents' fitness and planes go along with the origins,
// so the offspring must be scored before any of them enters the population. generation takes a
// false result as an interruption.
bool TunedSearch::scoreOffspring(SphereRunContext& run, const SpherePopulation& pop,
                                 bool interruptible) {
  const int count = static_cast<int>(offspring_.size());
  fitness_.assign(offspring_.size(), 0);
  return scoreBatch(run, reference_, Parents{pop.members, pop.fitness, &run.planes}, offspring_,
                    origins_, count, fitness_, interruptible);
}

// The largest fitness of island k, the lowest index among equals.
void TunedSearch::findIslandWorst(const SpherePopulation& pop, int k) {
  const std::size_t kk = static_cast<std::size_t>(k);
  // Starts below any valid fitness so that an island whose members all score 0 still gets a place.
  // Lower fitness is better, so the largest is the member to replace.
  worstFitness_[kk] = -1;
  for (int i = islandStart(k); i < islandStart(k + 1); ++i) {
    const int f = pop.fitness[static_cast<std::size_t>(i)];
    if (f > worstFitness_[kk]) {
      worstFitness_[kk] = f;
      worstPlace_[kk] = i;
    }
  }
}

// Does not refresh the worst tables, so a caller that goes on using them must run findIslandWorst
// for the island. Both callers replace an island's worst only with something strictly better; even
// if that worst is the population's best, the newcomer takes over and bestitem stays right.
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
      // The member is passed by value, so the source island keeps its own copy. As the islands are
      // handled in order, a newcomer to island 1 can be that island's best in the next step and
      // travel on to island 2.
      enter(pop, worstPlace_[static_cast<std::size_t>(to)],
            pop.members[static_cast<std::size_t>(best)], f);
      // The next comparisons need the new worst; in the last step the target is island 0.
      findIslandWorst(pop, to);
    }
  }
}

// Every kResidualInterval generations: the noise estimated again with the
// best member's residual and the residual's peaks found for insertion; every
// migration interval, the count bound raised by a fifth (at least 2) when
// the best member sits at it with material missing and its fitness fell by
// less than a tenth since the last such look.
bool TunedSearch::lookAtResidual(const ProjArray& input, const SpherePopulation& pop) {
  const int n = input.size;
  if (inputNoise_ < 0) inputNoise_ = inputNoise(input.values, n, input.mode);
  const int hard = settings_.sphereCap > 0 ? settings_.sphereCap : INT_MAX;
  if (countBound_ < 0) countBound_ = std::min(hard, kStartingCountBound);
  const Conf& best = pop.members[static_cast<std::size_t>(pop.bestitem)];
  drawn_.resize(3 * static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
  makeProjs(&best, drawn_.data(), input.mode);
  // A known noise level overrides both estimates. Otherwise the smaller one counts, so a residual
  // still full of misplaced material cannot raise the estimate above what the input alone gives.
  noise_ = noiseModel(settings_.knownNoise >= 0
                          ? settings_.knownNoise
                          : std::min(inputNoise_, residualNoise(input.values, drawn_.data(), n)),
                      n, input.mode);
  // With a mean noise of 0.3 the threshold stays at 2, with 1.5 it rises to 6.
  const double least = std::max(2.0, 4 * noise_.meanAbsolute);
  peaks_.clear();
  if (settings_.peakInsertion)
    peaks_ = residualPeaks(input.values, drawn_.data(), n, input.mode, 16, least, pictureVoxel);
  // This is reached only on generations that are multiples of kResidualInterval, so a growth look
  // needs a multiple of both intervals.
  if (generations_ % settings_.migrationInterval != 0) return true;
  // Growth only once the best member, at the bound, has nearly stopped
  // improving: a search still on its way would otherwise grow its members
  // before it has placed the spheres it has.
  const bool stalled = lastLookFitness_ >= 0 && pop.bestfitness >= 0.9 * lastLookFitness_;
  lastLookFitness_ = pop.bestfitness;
  // One sphere short of the bound already counts as being at it. A bound of 40 grows to 48 and a
  // bound of 5 to 7, never past the hard limit.
  if (stalled && best.nrObjects >= countBound_ - 1 && countBound_ < hard &&
      pop.bestfitness > noise_.expectedFitness * 1.2 + noise_.lambda)
    countBound_ = static_cast<int>(
        std::min<std::int64_t>(hard, std::int64_t{countBound_} + std::max(2, countBound_ / 5)));
  return true;
}

// The text opens with a comma so that it can follow other fields on a line. The noise values are
// those of the last look at the residual, while the fitness is current.
std::string TunedSearch::logExtra(const SpherePopulation& pop) const {
  char text[64];
  const Conf& best = pop.members[static_cast<std::size_t>(pop.bestitem)];
  std::snprintf(text, sizeof text, ",%.3f,%.1f", noise_.meanAbsolute,
                countCriterion(noise_, pop.bestfitness, best.nrObjects));
  return text;
}

std::vector<std::string> TunedSearch::endNotes(const ProjArray& input, const SpherePopulation& pop,
                                               bool limitReached) const {
  std::vector<std::string> notes;
  const Conf& best = pop.members[static_cast<std::size_t>(pop.bestitem)];
  char text[200];
  if (settings_.sphereCap > 0 && best.nrObjects >= settings_.sphereCap) {
    std::snprintf(text, sizeof text,
                  "the result holds %d spheres, the bound set by -c; the data may need more",
                  best.nrObjects);
    notes.push_back(text);
  }
  int atFloor = 0, atCeiling = 0;
  for (const Rudavi& s : best.data) {
    atFloor += s.r <= kTunedRadiusFloor;
    atCeiling += s.r >= input.size - 1;
  }
  if (atFloor > 0) {
    std::snprintf(text, sizeof text,
                  "%d %s of the result %s radius %d, the smallest the search makes", atFloor,
                  atFloor == 1 ? "sphere" : "spheres", atFloor == 1 ? "has" : "have",
                  kTunedRadiusFloor);
    notes.push_back(text);
  }
  if (atCeiling > 0) {
    std::snprintf(text, sizeof text,
                  "%d %s of the result %s radius %d, the largest the search makes", atCeiling,
                  atCeiling == 1 ? "sphere" : "spheres", atCeiling == 1 ? "has" : "have",
                  input.size - 1);
    notes.push_back(text);
  }
  // The same threshold that lookAtResidual uses for growth, so both agree on when material counts
  // as missing.
  if (limitReached && pop.bestfitness > noise_.expectedFitness * 1.2 + noise_.lambda) {
    std::snprintf(text, sizeof text,
                  "the run ended at its limit with best fitness %d, above the %.0f the estimated "
                  "noise (%.3f per value) explains: material may be missing or misplaced",
                  pop.bestfitness, noise_.expectedFitness, noise_.meanAbsolute);
    notes.push_back(text);
  }
  if (input.mode == ProjectionMode::kZOnly) {
    Conf mirror = best;
    // Mirrors within 0 to size - 1: with size 64, z = 10 becomes 53. The work is done on a copy,
    // so the result itself is untouched.
    for (Rudavi& s : mirror.data) s.z = input.size - 1 - s.z;
    const int f = calcFitness(&mirror, input.values, input.mode);
    std::snprintf(text, sizeof text,
                  "z-only data leave depth undetermined: the result mirrored in z scores %d, the "
                  "result %d",
                  f, pop.bestfitness);
    notes.push_back(text);
  }
  return notes;
}

// Returns false when the generation cannot be carried out, and true with interrupted_ set when
// scoring was cut short. Preparation, offspring and scoring all come before the first change to
// the population, so an interruption has no members to undo.
bool TunedSearch::generation(SphereRunContext& run, const ProjArray& input, SpherePopulation& pop) {
  const int popSize = pop.size();
  interrupted_ = false;
  // What a generation cut short by a signal gives back, so that the run
  // stands as before it and its checkpoint resumes as the run never
  // stopped would: the generator's state and what the look at the
  // residual changes.
  const std::uint32_t drawsBefore = stdgen::state();
  const int boundBefore = countBound_, lookBefore = lastLookFitness_;
  const NoiseModel noiseBefore = noise_;
  std::vector<Rudavi> peaksBefore;
  try {
    // Copied inside the try because the allocation can fail.
    peaksBefore = peaks_;
    if (!prepareReference(input)) return false;
    if (planesFor_ != popSize) {
      preparePlanes(run.planes, input.size, input.mode, popSize);
      planesFor_ = popSize;
    }
    if (static_cast<int>(islandOf_.size()) != popSize) layIslands(popSize);
    // Only generation 0 fills the tables from scratch; later generations keep them current after
    // each replacement, and a resumed run gets them from restoreState.
    if (generations_ == 0)
      for (int k = 0; k < islandCount(); ++k) findIslandWorst(pop, k);
    if (generations_ % kResidualInterval == 0 && !lookAtResidual(input, pop)) return false;
    clearOffspring();
    for (int i = 0; i < popSize; ++i) makeOffspring(pop, i);
    const std::int64_t left = generationEvaluationsLeft(run);
    // Drops offspring from the end, so the last members' offspring go first. With nothing left the
    // batch is empty and the generation still counts.
    if (left >= 0 && static_cast<std::int64_t>(offspring_.size()) > left) {
      offspring_.resize(static_cast<std::size_t>(left));
      origins_.resize(static_cast<std::size_t>(left));
    }
    interrupted_ = !scoreOffspring(run, pop);
  } catch (const std::bad_alloc&) {
    clearOffspring();
    return false;
  }
  if (interrupted_) {
    clearOffspring();
    stdgen::set_state(drawsBefore);
    countBound_ = boundBefore;
    lastLookFitness_ = lookBefore;
    noise_ = noiseBefore;
    peaks_ = std::move(peaksBefore);
    return true;
  }
  for (std::size_t j = 0; j < offspring_.size(); ++j) {
    const int k = islandOf(origins_[j].member);
    const std::size_t kk = static_cast<std::size_t>(k);
    // An offspring replaces its island's worst member, not its parent. With worst values 90 and
    // 80, an offspring of 85 replaces the 90, and the refreshed worst of 85 then lets one of 82
    // replace it in turn.
    if (fitness_[j] < worstFitness_[kk]) {
      enter(pop, worstPlace_[kk], std::move(offspring_[j]), fitness_[j]);
      findIslandWorst(pop, k);
    }
  }
  clearOffspring();
  ++generations_;
  if (generations_ % settings_.migrationInterval == 0) {
    // Restarting comes before migration so that a freshly drawn island can receive its neighbour's
    // best at once. Refinement follows both and works on the population they leave.
    if (settings_.restartAfter > 0 && !restartStagnant(run, pop)) return false;
    migrate(pop);
    try {
      refineBestMidRun(run, input, pop);
    } catch (const std::bad_alloc&) {
      return false;
    }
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
    // INT_MAX makes the first real fitness count as an improvement, so counting starts one
    // migration later; a restarted island is reset the same way.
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
    // The count is raised before the test for the population's best, so an island shielded by
    // holding it keeps counting and can restart as soon as the best lies elsewhere.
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
      // Members whose replacement is cut off here keep their old spheres and fitness.
      offspring_.resize(static_cast<std::size_t>(left));
      origins_.resize(static_cast<std::size_t>(left));
    }
    // Not cut short by a signal: the generation it ends is whole already
    // (a few members at most).
    scoreOffspring(run, pop, false);
    // Replacements go to the members they were drawn for, whether or not they score better; a
    // restart is meant to give up the old ones.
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

// generations, islands k, then k worst fitness values, k worst places, and
// the number m (0 before the first migration, else k) of the stagnation
// entries, m last bests and m counts; then what the last look at the
// residual left: the count bound, the fitness at the last growth look, the
// noise model's three values (their bits) and the p residual peaks (p, then
// x y z r each).
std::vector<std::int64_t> TunedSearch::saveState() const {
  std::vector<std::int64_t> v{generations_, static_cast<std::int64_t>(worstFitness_.size())};
  v.insert(v.end(), worstFitness_.begin(), worstFitness_.end());
  v.insert(v.end(), worstPlace_.begin(), worstPlace_.end());
  v.push_back(static_cast<std::int64_t>(lastBest_.size()));
  v.insert(v.end(), lastBest_.begin(), lastBest_.end());
  v.insert(v.end(), stagnant_.begin(), stagnant_.end());
  v.push_back(countBound_);
  v.push_back(lastLookFitness_);
  // Storing the bits brings each double back exactly, where rounding could make a resumed run take
  // a different course.
  for (const double d : {noise_.meanAbsolute, noise_.lambda, noise_.expectedFitness})
    v.push_back(std::bit_cast<std::int64_t>(d));
  v.push_back(static_cast<std::int64_t>(peaks_.size()));
  for (const Rudavi& p : peaks_) v.insert(v.end(), {p.x, p.y, p.z, p.r});
  return v;
}

// The tail saveState writes after the islands' entries, from v[at] on.
bool TunedSearch::restoreLook(const std::vector<std::int64_t>& v, std::size_t at) {
  if (v.size() < at + 6) return false;
  const std::int64_t bound = v[at], look = v[at + 1], peaks = v[at + 5];
  // Dividing the remaining length bounds the peak count before it is multiplied by 4, so a huge
  // count cannot wrap around. The exact size test then rejects leftovers: with at = 3 and 2 peaks
  // the length must be 17, while 18 passes the division but fails here.
  if (bound < -1 || bound > INT_MAX || look < -1 || look > INT_MAX || peaks < 0 ||
      static_cast<std::uint64_t>(peaks) != (v.size() - at - 6) / 4 ||
      v.size() != at + 6 + 4 * static_cast<std::size_t>(peaks))
    return false;
  NoiseModel noise;
  noise.meanAbsolute = std::bit_cast<double>(v[at + 2]);
  noise.lambda = std::bit_cast<double>(v[at + 3]);
  noise.expectedFitness = std::bit_cast<double>(v[at + 4]);
  for (const double d : {noise.meanAbsolute, noise.lambda, noise.expectedFitness})
    if (!std::isfinite(d)) return false;
  std::vector<Rudavi> found;
  for (std::size_t j = at + 6; j < v.size(); j += 4) {
    for (std::size_t q = j; q < j + 4; ++q)
      if (v[q] < INT_MIN || v[q] > INT_MAX) return false;
    found.push_back(Rudavi{static_cast<int>(v[j]), static_cast<int>(v[j + 1]),
                           static_cast<int>(v[j + 2]), static_cast<int>(v[j + 3])});
  }
  countBound_ = static_cast<int>(bound);
  lastLookFitness_ = static_cast<int>(look);
  noise_ = noise;
  peaks_ = std::move(found);
  return true;
}

// The islands and their tables are filled while the checks go on, so after a false return the
// search may be partly overwritten and must not be run.
bool TunedSearch::restoreState(const std::vector<std::int64_t>& v, int popSize) {
  if (popSize < 1 || v.size() < 3) return false;
  // Before the first generation the islands are not laid yet: the search
  // stands as constructed.
  if (v[0] == 0 && v[1] == 0 && v[2] == 0)
    return generations_ == 0 && islandOf_.empty() && restoreLook(v, 3);
  layIslands(popSize);
  const std::size_t k = static_cast<std::size_t>(islandCount());
  if (v[0] < 0 || v[0] > INT_MAX || v[1] != static_cast<std::int64_t>(k)) return false;
  if (v.size() < 3 + 2 * k) return false;
  // With k = 2 and m = 2, the worst values sit at 2 and 3, the places at 4 and 5, m at 6, the last
  // bests at 7 and 8, the counts at 9 and 10, and the residual's part starts at 11.
  const std::int64_t m = v[2 + 2 * k];
  if ((m != 0 && m != static_cast<std::int64_t>(k)) ||
      v.size() < 3 + 2 * k + 2 * static_cast<std::size_t>(m))
    return false;
  const auto within = [&](std::size_t at, std::int64_t lo, std::int64_t hi) {
    return v[at] >= lo && v[at] <= hi;
  };
  for (std::size_t j = 0; j < k; ++j) {
    if (!within(2 + j, -1, INT_MAX)) return false;
    // Each worst place must lie inside its own island, since it is later used as an index to
    // overwrite a member.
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
  if (!restoreLook(v, 3 + 2 * k + 2 * static_cast<std::size_t>(m))) return false;
  generations_ = static_cast<int>(v[0]);
  return true;
}
