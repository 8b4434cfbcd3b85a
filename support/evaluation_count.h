#pragma once
// Counting the calls of the fitness evaluators, for the tests that check the
// evaluation counts the reconstructions report. Only the tests' counted
// builds of the libraries (compiled with RECONBENCH_COUNT_EVALUATIONS)
// count; in every other build note() is empty and calls stays 0.
//
// The evaluators note themselves at their entry: calcFitness, fastFitness
// and incrementalFitness in 3D, proj_fast in 2D. None of them calls another.

#include <atomic>

namespace evaluation_count {

// Calls noted so far in this process.
extern std::atomic<long long> calls;

inline void note() {
#if defined(RECONBENCH_COUNT_EVALUATIONS)
  calls.fetch_add(1, std::memory_order_relaxed);
#endif
}

}  // namespace evaluation_count
