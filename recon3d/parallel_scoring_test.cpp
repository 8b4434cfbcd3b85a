#include "recon3d/parallel_scoring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

// Every task runs exactly once per job, on a scratch cube of the pool's
// size, whatever the number of threads; jobs follow each other on the same
// threads, and a restart with other values takes effect.
TEST(ScoringPool, EveryTaskRunsOnceOnACubeOfThePoolsSize) {
  ScoringPool pool;
  for (const int threads : {1, 2, 5}) {
    for (const int n : {10, 70}) {
      SCOPED_TRACE(testing::Message() << "n " << n);
      ASSERT_EQ(pool.start(threads, n), threads);
      EXPECT_EQ(pool.side(), n);
      for (const int tasks : {0, 1, 3, 97}) {
        std::vector<std::atomic<int>> runs(static_cast<std::size_t>(tasks));
        std::atomic<int> wrongSide{0};
        pool.run(tasks, [&](int t, ColumnCube& cube) {
          runs[static_cast<std::size_t>(t)].fetch_add(1);
          if (cube.side() != n) wrongSide.fetch_add(1);
        });
        for (int t = 0; t < tasks; ++t)
          EXPECT_EQ(runs[static_cast<std::size_t>(t)].load(), 1)
              << threads << " threads, task " << t << " of " << tasks;
        EXPECT_EQ(wrongSide.load(), 0);
      }
    }
  }
  pool.stop();
  EXPECT_EQ(pool.threads(), 0);
  // Less than one thread means one; a size without a cube gives no pool.
  EXPECT_EQ(pool.start(0, 12), 1);
  EXPECT_EQ(pool.start(3, 0), 0);
  EXPECT_GE(availableProcessors(), 1);
}

// A pool restarted between jobs: every run still returns only after all of
// its tasks, and each task runs once. Workers of a restarted pool must not
// take the job that finished before they started for a new one; if they do,
// the count of running workers goes wrong and a run returns early or never.
TEST(ScoringPool, RestartsBetweenJobsKeepEveryRunWhole) {
  ScoringPool pool;
  for (int round = 0; round < 300; ++round) {
    const int threads = 3 + round % 2;
    ASSERT_EQ(pool.start(threads, 10), threads);
    const int tasks = 8;
    std::vector<std::atomic<int>> runs(static_cast<std::size_t>(tasks));
    pool.run(tasks, [&](int t, ColumnCube&) {
      volatile int spin = 0;
      for (int k = 0; k < 20000; ++k) spin = spin + k;
      runs[static_cast<std::size_t>(t)].fetch_add(1);
    });
    for (int t = 0; t < tasks; ++t)
      ASSERT_EQ(runs[static_cast<std::size_t>(t)].load(), 1) << "round " << round << " task " << t;
  }
}

}  // namespace
