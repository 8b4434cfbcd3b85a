#include "recon3d/memory_plan.h"

#include <algorithm>

#include "sphere3d/voxelbreed.h"
#include "support/machine_memory.h"

namespace {

using u64 = std::uint64_t;

// A glibc allocation arena reserves 64 MiB of address space for each thread
// that allocates (up to eight per core); the workers allocate when they
// mark spheres for the simplification.
constexpr u64 kArenaBytes = u64{64} << 20;

// A member holds a few dozen spheres at most. The population holds one
// such list per member; the offspring buffers (five per member), the known
// fitness and the simplification's lists about seven more.
constexpr u64 kSpheresPerMember = 32;
constexpr u64 kListsPerMember = 7;

// Sums that cannot exceed 2^64 - 1.
u64 add(u64 a, u64 b) { return a > ~u64{0} - b ? ~u64{0} : a + b; }
u64 times(u64 a, u64 b) { return b != 0 && a > ~u64{0} / b ? ~u64{0} : a * b; }

u64 cubeBytes(u64 n) { return times(times(n, n) + 2 * n, (n + 63) / 64 * sizeof(u64)); }

}  // namespace

RunMemory estimateRunMemory(int n, int popSize) {
  const u64 un = n > 0 ? static_cast<u64>(n) : 0;
  const u64 members = popSize > 0 ? static_cast<u64>(popSize) : 0;
  RunMemory m;
  // The input projections, their prepared copy and the temporary ones.
  const u64 projections = times(3 * sizeof(Proj), times(un, un));
  const u64 member = add(sizeof(Conf), kSpheresPerMember * sizeof(Rudavi));
  m.held = add(add(times(2, projections), cubeBytes(un)), times(members, add(member, sizeof(int))));
  m.toCome = add(projections, times(times(members, kListsPerMember), member));
  m.perThread = cubeBytes(un);
  m.perExtraThreadMap = add(machine_memory::thread_stack_bytes(), kArenaBytes);
  return m;
}

MemoryOffer currentMemoryOffer() {
  return {machine_memory::physical_bytes(), machine_memory::address_space_left()};
}

ThreadPlan planThreads(int wanted, const RunMemory& need, const MemoryOffer& offer) {
  const auto cubes = [&](int t) { return times(static_cast<u64>(t), need.perThread); };
  const auto resident = [&](int t) { return add(add(need.held, need.toCome), cubes(t)); };
  const auto mapped = [&](int t) {
    return add(add(need.toCome, cubes(t)), times(static_cast<u64>(t - 1), need.perExtraThreadMap));
  };
  const auto fitsPhysical = [&](int t) {
    return offer.physical == 0 || resident(t) <= offer.physical;
  };
  const auto fitsMapped = [&](int t) {
    return !offer.addressSpace || mapped(t) <= *offer.addressSpace;
  };

  ThreadPlan plan;
  wanted = std::max(1, wanted);
  // The largest fitting count; both estimates grow with t.
  int lo = 0, hi = wanted;
  while (lo < hi) {
    const int mid = lo + (hi - lo + 1) / 2;
    if (fitsPhysical(mid) && fitsMapped(mid)) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  plan.threads = lo;
  // What is reported: the threads wanted when fewer fit, one when none does.
  const int shown = lo == 0 ? 1 : wanted;
  plan.byAddressSpace = fitsPhysical(shown) && !fitsMapped(shown);
  plan.needed = plan.byAddressSpace ? mapped(shown) : resident(shown);
  plan.offered = plan.byAddressSpace ? *offer.addressSpace : offer.physical;
  return plan;
}
