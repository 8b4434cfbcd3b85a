#pragma once
// How many scoring threads a 3D run can afford. Each thread scores in a
// voxel cube of its own, (N^2 + 2N) ceil(N / 64) words: 1.02 GB at N = 2000,
// so that the default thread count alone may ask for more memory than the
// machine has. Before anything large is allocated the run's memory is
// estimated, and the thread count is the largest at most the one wanted for
// which the estimate fits:
// - physical memory: what the run itself holds (projections, the picture,
//   the population) and one cube per thread;
// - the address-space limit, when one is set: what is still to be allocated,
//   plus what every thread beyond the first reserves for its stack and its
//   allocation arena.
// The estimate is an upper bound: cubes come zeroed from the allocator and
// only the columns a sphere reaches ever take pages.

#include <cstdint>
#include <optional>

struct RunMemory {
  std::uint64_t held = 0;       // allocated when the plan is made: projections, picture, population
  std::uint64_t toCome = 0;     // the prepared reference, offspring buffers, known fitness, lists
  std::uint64_t perThread = 0;  // one scratch cube
  std::uint64_t perExtraThreadMap = 0;  // a further thread's stack and arena
};

// The estimate for pictures of side n and popSize members, made once the
// input is read, the picture allocated and the population made (the
// address-space room then already excludes what is held).
RunMemory estimateRunMemory(int n, int popSize);

// What the machine offers: physical bytes (0: unknown, not compared) and
// the room under the address-space limit (empty: no limit).
struct MemoryOffer {
  std::uint64_t physical = 0;
  std::optional<std::uint64_t> addressSpace;
};

// The machine this process runs on.
MemoryOffer currentMemoryOffer();

struct ThreadPlan {
  int threads = 0;              // 0: not even one thread fits
  std::uint64_t needed = 0;     // the estimate for the threads wanted (or one, when none fits)
  std::uint64_t offered = 0;    // the bound it was held against
  bool byAddressSpace = false;  // that bound is the address-space limit
};

// The most threads, 1 ... wanted, whose estimate fits the offer.
ThreadPlan planThreads(int wanted, const RunMemory& need, const MemoryOffer& offer);
