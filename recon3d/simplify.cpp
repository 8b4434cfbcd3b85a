// Simplification of the 3D population.

#include "recon3d/simplify.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>
#include <vector>

// The radius test comes first: it needs no root. With m = r_outer - r_inner
// >= 0 the integers settle most pairs without the root either: when the
// squared distance S exceeds (m + 1)^2, the rounded root is at least m + 1
// (the root rounds monotonically and m + 1 is a double), so r_inner + d is
// at least r_outer + 1; when S <= (m - 1)^2 it is at most r_outer - 1. Both
// shortcuts give the double test's answer; only the pairs in between take
// the root.
bool sphereContains(const Rudavi& outer, const Rudavi& inner) {
  if (outer.r < inner.r) return false;
  // Squares in 64 bits: the same integers as in 32 bits for every centre the
  // operators make.
  const std::int64_t dx = std::int64_t{inner.x} - outer.x;
  const std::int64_t dy = std::int64_t{inner.y} - outer.y;
  const std::int64_t dz = std::int64_t{inner.z} - outer.z;
  const std::int64_t squares = dx * dx + dy * dy + dz * dz;
  const std::int64_t m = std::int64_t{outer.r} - inner.r;
  if (m < (std::int64_t{1} << 30) && squares >= 0) {
    if (squares > (m + 1) * (m + 1)) return false;
    if (m >= 1 && squares <= (m - 1) * (m - 1)) return true;
  }
  const double d = std::sqrt(static_cast<double>(squares));
  return outer.r >= inner.r + d;
}

namespace {

// Sphere j is deletable when another sphere k contains it. Identical spheres
// contain each other; of those only the later copies are deletable, the
// first stays (it may still be deletable because a bigger sphere holds it).
// So removing every deletable sphere keeps the drawing: each removed sphere
// has a container, and following containers ends at a sphere that stays.
bool deletable(const std::vector<Rudavi>& spheres, std::size_t j) {
  for (std::size_t k = 0; k < spheres.size(); ++k) {
    if (k == j || !sphereContains(spheres[k], spheres[j])) continue;
    if (k > j && spheres[k] == spheres[j]) continue;  // j is the first copy
    return true;
  }
  return false;
}

// The deletable spheres of one configuration, ascending; false when the
// list (room for n indices) cannot be allocated.
bool markDeletable(const Conf& conf, std::vector<std::size_t>& doomed) {
  const std::size_t n = conf.data.size();
  try {
    doomed.reserve(n);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (std::size_t j = 0; j < n; ++j) {
    if (deletable(conf.data, j)) doomed.push_back(j);
  }
  return true;
}

// Removes the spheres `doomed` (ascending) from conf, keeping the order of
// the others; nothing when none or all of them are doomed. False when the
// new sphere array cannot be allocated (conf is unchanged then).
bool removeDeletable(Conf& conf, const std::vector<std::size_t>& doomed) {
  const std::size_t n = conf.data.size();
  const std::size_t m = doomed.size();
  if (m == 0 || m == n) return true;
  std::vector<Rudavi> kept;
  try {
    kept.reserve(n - m);
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::size_t next = 0;
  for (std::size_t j = 0; j < n; ++j) {
    if (next < m && doomed[next] == j) {
      ++next;
    } else {
      kept.push_back(conf.data[j]);
    }
  }
  conf.data = std::move(kept);
  conf.nrObjects = static_cast<int>(conf.data.size());
  return true;
}

}  // namespace

// All tests of a configuration look at its spheres before any removal. The
// rule "nothing is removed when every sphere is deletable" is kept, though
// it can no longer apply: of the spheres with the largest radius the first
// copy has no container.
//
// The marking only reads its own configuration, so it runs for all of them
// at once, on the scoring threads when there is a run to lend them; the
// removals then run in population order. When a list cannot be allocated
// there (under a memory limit, a thread of the pool may find no room where
// the calling thread still has some), nothing has been removed yet and the
// pass starts again one configuration at a time on the calling thread,
// each list freed before the next is made. A configuration whose list
// cannot be allocated even then ends that pass: the earlier ones are
// simplified, it and the later ones are unchanged. Either pass gives the
// same configurations.
namespace {

// Marks every configuration first, on the run's threads when it has any;
// false when a list could not be allocated (then nothing is removed).
bool markAll(SphereRunContext* run, Conf* pop, int popSize,
             std::vector<std::vector<std::size_t>>& lists) {
  std::vector<char> marked;
  try {
    lists.resize(static_cast<std::size_t>(popSize));
    marked.assign(static_cast<std::size_t>(popSize), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  constexpr int kPerTask = 8;
  const auto markRange = [&](int task) {
    const int end = std::min(popSize, (task + 1) * kPerTask);
    for (int c = task * kPerTask; c < end; ++c) {
      const std::size_t i = static_cast<std::size_t>(c);
      marked[i] = markDeletable(pop[c], lists[i]) ? 1 : 0;
    }
  };
  const int tasks = (popSize + kPerTask - 1) / kPerTask;
  if (run && run->startScoring(picSize) > 0) {
    run->pool.run(tasks, [&](int task, ColumnCube&) { markRange(task); });
  } else {
    for (int task = 0; task < tasks; ++task) markRange(task);
  }
  return std::find(marked.begin(), marked.end(), 0) == marked.end();
}

int removeMarked(Conf* pop, int popSize, const std::vector<std::vector<std::size_t>>& lists) {
  for (int c = 0; c < popSize; ++c) {
    if (!removeDeletable(pop[c], lists[static_cast<std::size_t>(c)])) {
      std::fputs("Can't allocate memory for temporary data.\n", stdout);
      return 0;
    }
  }
  return 1;
}

int simplifyOneByOne(Conf* pop, int popSize) {
  for (int c = 0; c < popSize; ++c) {
    std::vector<std::size_t> doomed;
    if (!markDeletable(pop[c], doomed)) {
      std::fputs("Can't allocate memory for list of deletable items.\n", stdout);
      return 0;
    }
    if (!removeDeletable(pop[c], doomed)) {
      std::fputs("Can't allocate memory for temporary data.\n", stdout);
      return 0;
    }
  }
  return 1;
}

int simplifyMarkingWith(SphereRunContext* run, Conf* pop, int popSize) {
  if (popSize <= 0) return 1;
  {
    std::vector<std::vector<std::size_t>> lists;
    if (markAll(run, pop, popSize, lists)) return removeMarked(pop, popSize, lists);
  }  // the lists of the failed attempt are freed before the second
  return simplifyOneByOne(pop, popSize);
}

}  // namespace

int simplify(Conf* pop, int popSize) { return simplifyMarkingWith(nullptr, pop, popSize); }

int simplify(SphereRunContext& run, Conf* pop, int popSize) {
  return simplifyMarkingWith(&run, pop, popSize);
}
