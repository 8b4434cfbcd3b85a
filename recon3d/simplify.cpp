// Simplification of the 3D population.

#include "recon3d/simplify.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>
#include <utility>
#include <vector>

// The radius test comes first: it needs no root. With m = r_outer - r_inner
// >= 0 the integers settle most pairs without the root either: when the
// squared distance S exceeds (m + 1)^2, the rounded root is at least m + 1
// (the root rounds monotonically and m + 1 is a double), so r_inner + d is
// at least r_outer + 1; when S <= (m - 1)^2 it is at most r_outer - 1. Both
// shortcuts give the double test's answer; only the pairs in between take
// the root.
//
// Each square is below 2^64 (a difference of two 32-bit values is below
// 2^32), so it is exact in unsigned 64 bits. A sum of 2^64 or more means
// d >= 2^32, more than any m (at most 2^32 - 1): no containment, and with
// the same reasoning as above the double test says so too.
bool sphereContains(const Rudavi& outer, const Rudavi& inner) {
  if (outer.r < inner.r) return false;
  const auto square = [](std::int32_t a, std::int32_t b) {
    const std::uint64_t d =
        a > b ? std::uint64_t(std::int64_t{a} - b) : std::uint64_t(std::int64_t{b} - a);
    return d * d;
  };
  const std::uint64_t sx = square(inner.x, outer.x);
  const std::uint64_t sxy = sx + square(inner.y, outer.y);
  const std::uint64_t squares = sxy + square(inner.z, outer.z);
  if (sxy < sx || squares < sxy) return false;  // the sum passed 2^64
  const std::uint64_t m = std::uint64_t(std::int64_t{outer.r} - inner.r);
  if (m < (std::uint64_t{1} << 30)) {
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

void markEveryPair(const std::vector<Rudavi>& spheres, std::vector<std::size_t>& doomed) {
  for (std::size_t j = 0; j < spheres.size(); ++j) {
    if (deletable(spheres, j)) doomed.push_back(j);
  }
}

// Empties the list and gives it room for n indices; false when it cannot.
bool reserveList(std::vector<std::size_t>& doomed, std::size_t n) {
  doomed.clear();
  try {
    doomed.reserve(n);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Which pairs can nest. A container k of j has r_k >= r_j. With equal radii
// (m = 0) it contains j only when the two are identical (d must be 0; d = 1
// already gives r_j + 1 > r_k), so among spheres of one radius only the
// copies of an earlier sphere are deletable. With r_k > r_j, sphereContains
// says no whenever one axis distance exceeds m = r_k - r_j: then S >=
// (m + 1)^2 and, as in its shortcut, r_j + d >= r_k + 1. So k can only
// contain j when the box of k (centre +- r_k per axis) contains the box of
// j; only such pairs take sphereContains. A copy contains what its first
// copy contains, so only first copies are tried as containers.
//
// The marking therefore takes these steps: find the later copies (a hash
// table over the spheres, in index order); sort the distinct spheres by
// radius, largest first, so that the containers of a sphere lie in a prefix
// and the largest, which contain the most, come first; then test each
// sphere's box against the boxes of that prefix, a block at a time and
// without branches, and try sphereContains only where the boxes nest. The
// box ends are kept in flat arrays per axis and end, in 32 bits when every
// coordinate and radius lies within +-(2^30 - 1) (so no end overflows) and
// in 64 bits otherwise.
struct MarkingScratch {
  std::vector<std::uint32_t> slots;   // hash table: sphere index + 1, 0 for empty
  std::vector<std::uint32_t> counts;  // counting sort: per radius, then its start
  std::vector<std::uint32_t> order;   // the distinct spheres, largest radius first
  std::vector<std::uint32_t> larger;  // per distinct sphere: distinct spheres of larger radius
  // Six arrays of order.size() entries: x - r, y - r, z - r, x + r, y + r,
  // z + r of the distinct spheres in sorted order.
  std::vector<std::int32_t> ends32;
  std::vector<std::int64_t> ends64;
  std::vector<char> doomed;  // per sphere index

  // Room for n spheres; false when it cannot be had. The capacity grows in
  // powers of two from 256 spheres, so a thread soon stops allocating.
  bool fit(std::size_t n) {
    if (n <= order.capacity()) return true;
    const std::size_t room = std::bit_ceil(std::max<std::size_t>(n, 256));
    try {
      slots.reserve(2 * room);
      counts.reserve(kCountingRange * room + 1);
      order.reserve(room);
      larger.reserve(room);
      ends32.reserve(6 * room);
      ends64.reserve(6 * room);
      doomed.reserve(room);
    } catch (const std::bad_alloc&) {
      *this = MarkingScratch();
      return false;
    }
    return true;
  }

  // Radii spanning at most this many values per sphere are sorted by
  // counting; wider spans by comparison.
  static constexpr std::size_t kCountingRange = 4;
};

// One per thread, so that the scoring threads mark without sharing and
// without allocating once they have seen their largest configuration.
// Nothing in it carries from one configuration to the next.
thread_local MarkingScratch scratch;

std::uint32_t hashOf(const Rudavi& s) {
  std::uint64_t h = std::uint32_t(s.x) * 0x9E3779B97F4A7C15ull;
  h = (h ^ std::uint32_t(s.y)) * 0xC2B2AE3D27D4EB4Full;
  h = (h ^ std::uint32_t(s.z)) * 0x165667B19E3779F9ull;
  h = (h ^ std::uint32_t(s.r)) * 0x9E3779B97F4A7C15ull;
  return static_cast<std::uint32_t>(h >> 32);
}

// Marks every sphere that has an identical one of lower index, and lists
// the others (first copies) in index order in s.order.
void markCopies(const std::vector<Rudavi>& spheres, MarkingScratch& s) {
  const std::size_t size = std::bit_ceil(2 * spheres.size());
  s.slots.assign(size, 0);
  s.order.clear();
  for (std::size_t j = 0; j < spheres.size(); ++j) {
    std::size_t slot = hashOf(spheres[j]) & (size - 1);
    while (s.slots[slot] != 0 && !(spheres[s.slots[slot] - 1] == spheres[j]))
      slot = (slot + 1) & (size - 1);
    if (s.slots[slot] != 0) {
      s.doomed[j] = 1;
    } else {
      s.slots[slot] = static_cast<std::uint32_t>(j + 1);
      s.order.push_back(static_cast<std::uint32_t>(j));
    }
  }
}

// Sorts s.order by radius, largest first (the order within a radius does
// not matter), and sets s.larger.
void sortByRadius(const std::vector<Rudavi>& spheres, std::int32_t lowR, std::int32_t highR,
                  MarkingScratch& s) {
  const std::size_t m = s.order.size();
  const std::uint64_t span = std::uint64_t(std::int64_t{highR} - lowR) + 1;
  if (span <= MarkingScratch::kCountingRange * m) {
    // Counting sort: counts[i] for radius highR - i, then where it starts.
    s.counts.assign(span + 1, 0);
    for (std::uint32_t j : s.order) ++s.counts[std::uint64_t(std::int64_t{highR} - spheres[j].r)];
    std::uint32_t start = 0;
    for (std::uint32_t& c : s.counts) start += std::exchange(c, start);
    s.larger.resize(m);
    for (std::uint32_t j : s.order) {
      const std::uint64_t i = std::uint64_t(std::int64_t{highR} - spheres[j].r);
      s.larger[s.counts[i]++] = j;  // sorted sphere indices, for the moment
    }
    s.order.swap(s.larger);
  } else {
    std::sort(s.order.begin(), s.order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return spheres[a].r > spheres[b].r; });
  }
  s.larger.resize(m);
  std::uint32_t radiusStart = 0;  // the first sorted sphere of the current radius
  for (std::size_t u = 0; u < m; ++u) {
    if (u > 0 && spheres[s.order[u]].r != spheres[s.order[u - 1]].r)
      radiusStart = static_cast<std::uint32_t>(u);
    s.larger[u] = radiusStart;
  }
}

template <class T>
void fillEnds(const std::vector<Rudavi>& spheres, const std::vector<std::uint32_t>& order,
              std::vector<T>& ends) {
  const std::size_t m = order.size();
  ends.resize(6 * m);
  for (std::size_t u = 0; u < m; ++u) {
    const Rudavi& s = spheres[order[u]];
    ends[u] = T(s.x) - s.r;
    ends[m + u] = T(s.y) - s.r;
    ends[2 * m + u] = T(s.z) - s.r;
    ends[3 * m + u] = T(s.x) + s.r;
    ends[4 * m + u] = T(s.y) + s.r;
    ends[5 * m + u] = T(s.z) + s.r;
  }
}

// Whether some sphere of sorted position below `end` contains the sphere at
// sorted position u.
template <class T>
bool contained(const std::vector<Rudavi>& spheres, const MarkingScratch& s, const T* ends,
               std::size_t u) {
  constexpr std::size_t kBlock = 64;
  const std::size_t m = s.order.size();
  const T *lx = ends, *ly = lx + m, *lz = ly + m, *hx = lz + m, *hy = hx + m, *hz = hy + m;
  const T ax = lx[u], ay = ly[u], az = lz[u], bx = hx[u], by = hy[u], bz = hz[u];
  const Rudavi& inner = spheres[s.order[u]];
  const std::size_t end = s.larger[u];
  alignas(16) std::uint32_t nests[kBlock];
  std::uint32_t hit[kBlock];
  for (std::size_t k0 = 0; k0 < end; k0 += kBlock) {
    const std::size_t count = std::min(kBlock, end - k0);
    std::uint32_t any = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t k = k0 + i;
      nests[i] = (lx[k] <= ax) & (ly[k] <= ay) & (lz[k] <= az) & (hx[k] >= bx) & (hy[k] >= by) &
                 (hz[k] >= bz);
      any |= nests[i];
    }
    if (!any) continue;
    std::size_t hits = 0;  // the nesting ones, gathered without branches
    for (std::size_t i = 0; i < count; ++i) {
      hit[hits] = static_cast<std::uint32_t>(k0 + i);
      hits += nests[i];
    }
    for (std::size_t h = 0; h < hits; ++h) {
      if (sphereContains(spheres[s.order[hit[h]]], inner)) return true;
    }
  }
  return false;
}

template <class T>
void markContained(const std::vector<Rudavi>& spheres, MarkingScratch& s, std::vector<T>& ends) {
  fillEnds(spheres, s.order, ends);
  for (std::size_t u = 0; u < s.order.size(); ++u) {
    if (contained(spheres, s, ends.data(), u)) s.doomed[s.order[u]] = 1;
  }
}

}  // namespace

bool markDeletablePairwise(const Conf& conf, std::vector<std::size_t>& doomed) {
  if (!reserveList(doomed, conf.data.size())) return false;
  markEveryPair(conf.data, doomed);
  return true;
}

bool markDeletable(const Conf& conf, std::vector<std::size_t>& doomed) {
  const std::size_t n = conf.data.size();
  if (!reserveList(doomed, n)) return false;
  if (n < 2) return true;
  MarkingScratch& s = scratch;
  if (!s.fit(n)) {  // without its scratch the marking tries every pair
    markEveryPair(conf.data, doomed);
    return true;
  }
  std::int32_t low = 0, high = 0, lowR = conf.data[0].r, highR = conf.data[0].r;
  for (const Rudavi& sphere : conf.data) {
    low = std::min({low, sphere.x, sphere.y, sphere.z, sphere.r});
    high = std::max({high, sphere.x, sphere.y, sphere.z, sphere.r});
    lowR = std::min(lowR, sphere.r);
    highR = std::max(highR, sphere.r);
  }
  s.doomed.assign(n, 0);
  markCopies(conf.data, s);
  sortByRadius(conf.data, lowR, highR, s);
  constexpr std::int32_t kModerate = (1 << 30) - 1;  // box ends within +-(2^31 - 2)
  if (low >= -kModerate && high <= kModerate) {
    markContained(conf.data, s, s.ends32);
  } else {
    markContained(conf.data, s, s.ends64);
  }
  for (std::size_t j = 0; j < n; ++j) {
    if (s.doomed[j]) doomed.push_back(j);
  }
  return true;
}

namespace {

// The spheres of conf that are not doomed (ascending), in their order, in
// `kept`; empty when none or all of them are doomed (conf stays as it is).
// False when the new array cannot be allocated.
bool keptSpheres(const Conf& conf, const std::vector<std::size_t>& doomed,
                 std::vector<Rudavi>& kept) {
  const std::size_t n = conf.data.size();
  const std::size_t m = doomed.size();
  kept = std::vector<Rudavi>();
  if (m == 0 || m == n) return true;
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
  return true;
}

// Puts the new array in place; the old one is left in `kept`.
void putInPlace(Conf& conf, std::vector<Rudavi>& kept) {
  if (kept.empty()) return;
  conf.data.swap(kept);
  conf.nrObjects = static_cast<int>(conf.data.size());
}

}  // namespace

// All tests of a configuration look at its spheres before any removal. The
// rule "nothing is removed when every sphere is deletable" is kept, though
// it can no longer apply: of the spheres with the largest radius the first
// copy has no container.
//
// Each configuration's marking and new array depend on it alone, so they
// are made for all of them at once, on the scoring threads when there is a
// run to lend them, and put in place afterwards, the old arrays freed there
// too. A new array that cannot be had ends the pass as the one made in
// population order would: the configurations before the first such one are
// simplified, it and the later ones stay unchanged. When a list cannot be
// allocated (under a memory limit, a thread of the pool may find no room
// where the calling thread still has some), nothing has been changed yet
// and the pass starts again one configuration at a time on the calling
// thread, each list and array freed before the next are made. A
// configuration whose list or array cannot be allocated even then ends
// that pass: the earlier ones are simplified, it and the later ones are
// unchanged. Either pass gives the same configurations.
namespace {

enum class Marked : char { no, done, noList, noArray };

// Runs work(first, end) over the configurations, a few at a time, on the
// run's threads when it has any.
template <class Work>
void forEachRange(SphereRunContext* run, int popSize, const Work& work) {
  constexpr int kPerTask = 8;
  const int tasks = (popSize + kPerTask - 1) / kPerTask;
  const auto range = [&](int task) {
    work(task * kPerTask, std::min(popSize, (task + 1) * kPerTask));
  };
  if (run && run->startScoring(picSize) > 0) {
    try {
      run->pool.run(tasks, [&](int task, ColumnCube&) { range(task); });
      return;
    } catch (const std::bad_alloc&) {
      // The job could not be handed to the threads: this thread does it.
    }
  }
  for (int task = 0; task < tasks; ++task) range(task);
}

// The pass over all configurations at once: 1 when done, 0 after the
// message when a new array could not be allocated, -1 when a list could not
// be (nothing has changed then).
int simplifyAtOnce(SphereRunContext* run, Conf* pop, int popSize) {
  std::vector<std::vector<Rudavi>> kept;
  std::vector<Marked> marked;
  try {
    kept.resize(static_cast<std::size_t>(popSize));
    marked.assign(static_cast<std::size_t>(popSize), Marked::no);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  forEachRange(run, popSize, [&](int first, int end) {
    for (int c = first; c < end; ++c) {
      const std::size_t i = static_cast<std::size_t>(c);
      std::vector<std::size_t> doomed;
      if (!markDeletable(pop[c], doomed)) {
        marked[i] = Marked::noList;
      } else {
        marked[i] = keptSpheres(pop[c], doomed, kept[i]) ? Marked::done : Marked::noArray;
      }
    }
  });
  if (std::find(marked.begin(), marked.end(), Marked::noList) != marked.end()) return -1;
  const auto failed = std::find(marked.begin(), marked.end(), Marked::noArray);
  if (failed == marked.end()) {
    forEachRange(run, popSize, [&](int first, int end) {
      for (int c = first; c < end; ++c) {
        std::vector<Rudavi>& k = kept[static_cast<std::size_t>(c)];
        putInPlace(pop[c], k);
        k = std::vector<Rudavi>();
      }
    });
    return 1;
  }
  const int simplified = static_cast<int>(failed - marked.begin());
  for (int c = 0; c < simplified; ++c) putInPlace(pop[c], kept[static_cast<std::size_t>(c)]);
  std::fputs("Can't allocate memory for temporary data.\n", stdout);
  return 0;
}

int simplifyOneByOne(Conf* pop, int popSize) {
  for (int c = 0; c < popSize; ++c) {
    std::vector<std::size_t> doomed;
    if (!markDeletable(pop[c], doomed)) {
      std::fputs("Can't allocate memory for list of deletable items.\n", stdout);
      return 0;
    }
    std::vector<Rudavi> kept;
    if (!keptSpheres(pop[c], doomed, kept)) {
      std::fputs("Can't allocate memory for temporary data.\n", stdout);
      return 0;
    }
    putInPlace(pop[c], kept);
  }
  return 1;
}

int simplifyMarkingWith(SphereRunContext* run, Conf* pop, int popSize) {
  if (popSize <= 0) return 1;
  const int done = simplifyAtOnce(run, pop, popSize);
  // The arrays of the failed attempt are freed before the second.
  return done >= 0 ? done : simplifyOneByOne(pop, popSize);
}

}  // namespace

int simplify(Conf* pop, int popSize) { return simplifyMarkingWith(nullptr, pop, popSize); }

int simplify(SphereRunContext& run, Conf* pop, int popSize) {
  return simplifyMarkingWith(&run, pop, popSize);
}
