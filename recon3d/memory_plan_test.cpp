#include "recon3d/memory_plan.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

// The cube of side n as the scoring threads hold it.
std::uint64_t cube(std::uint64_t n) { return (n * n + 2 * n) * ((n + 63) / 64) * 8; }

TEST(MemoryPlan, CubesAreTheLargestPart) {
  const RunMemory at2000 = estimateRunMemory(2000, 1000);
  EXPECT_EQ(at2000.perThread, cube(2000));
  EXPECT_NEAR(static_cast<double>(at2000.perThread), 1.02e9, 0.01e9);
  // Picture cube, two projection arrays, the members; then the reference
  // and the members' other lists.
  EXPECT_GT(at2000.held, cube(2000) + 2 * 12 * 2000ull * 2000);
  EXPECT_LT(at2000.held, cube(2000) + 2 * 12 * 2000ull * 2000 + 16 * kMiB);
  EXPECT_GT(at2000.toCome, 12 * 2000ull * 2000);
  EXPECT_LT(at2000.toCome, 12 * 2000ull * 2000 + 64 * kMiB);
  EXPECT_GE(at2000.perExtraThreadMap, 64 * kMiB);
  // A population of ten million members is no small matter either.
  EXPECT_GT(estimateRunMemory(50, 10000000).toCome, kGiB);
}

// The thread count is the largest that fits, never above the one wanted;
// the figures reported are those of the threads wanted, or of one thread
// when none fits.
TEST(MemoryPlan, Threads) {
  const RunMemory n2000 = estimateRunMemory(2000, 1000);
  const RunMemory tiny = estimateRunMemory(50, 100);
  const std::uint64_t all = n2000.held + n2000.toCome;
  struct Row {
    const char* what;
    RunMemory need;
    int wanted;
    MemoryOffer offer;
    int threads;
    bool by_address_space;
  };
  const Row rows[] = {
      {"a tiny run fits anywhere", tiny, 15, {4 * kGiB, {}}, 15, false},
      {"unknown physical memory is not compared", n2000, 15, {0, {}}, 15, false},
      {"everything fits", n2000, 15, {64 * kGiB, {}}, 15, false},
      {"16 GB of cubes on an 8 GiB machine", n2000, 15, {8 * kGiB, {}}, 7, false},
      {"exactly one thread's worth", n2000, 4, {all + n2000.perThread, {}}, 1, false},
      {"a byte short of one thread", n2000, 4, {all + n2000.perThread - 1, {}}, 0, false},
      {"a byte short of two threads", n2000, 4, {all + 2 * n2000.perThread - 1, {}}, 1, false},
      {"the address-space limit binds", n2000, 15, {64 * kGiB, 3 * kGiB}, 2, true},
      {"the address-space limit leaves no room", n2000, 15, {64 * kGiB, 100 * kMiB}, 0, true},
      {"a tiny run under a 40 MB limit: one thread", tiny, 15, {64 * kGiB, 30 * kMiB}, 1, true},
      {"-j below 1 counts as 1", tiny, 0, {64 * kGiB, {}}, 1, false},
  };
  for (const Row& row : rows) {
    const ThreadPlan plan = planThreads(row.wanted, row.need, row.offer);
    EXPECT_EQ(plan.threads, row.threads) << row.what;
    if (plan.threads < std::max(1, row.wanted)) {
      EXPECT_EQ(plan.byAddressSpace, row.by_address_space) << row.what;
      EXPECT_GT(plan.needed, plan.offered) << row.what;
      EXPECT_EQ(plan.offered, row.by_address_space ? *row.offer.addressSpace : row.offer.physical)
          << row.what;
    }
  }
}

// The machine's own figures are there and plausible.
TEST(MemoryPlan, TheMachine) {
  const MemoryOffer offer = currentMemoryOffer();
  EXPECT_GT(offer.physical, 64 * kMiB);
}

}  // namespace
