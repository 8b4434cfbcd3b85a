#include "support/random.h"

#include <gtest/gtest.h>

namespace {

TEST(StandardGenerator, FollowsThePortableSampleSequence) {
  // The C standard's sample generator seeded with 1 starts 16838 5758 10113;
  // its results never leave 0 ... 32767.
  stdgen::srand(1);
  EXPECT_EQ(stdgen::rand(), 16838);
  EXPECT_EQ(stdgen::rand(), 5758);
  EXPECT_EQ(stdgen::rand(), 10113);
  stdgen::srand(12345);
  int lo = 1 << 30, hi = -1;
  for (int i = 0; i < 200000; ++i) {
    int v = stdgen::rand();
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, stdgen::kRandMax);
}

TEST(StandardGenerator, SameSeedSameSequenceAndStateResumes) {
  stdgen::srand(777);
  int a[5];
  for (int& v : a) v = stdgen::rand();
  std::uint32_t saved = stdgen::state();
  int after = stdgen::rand();
  stdgen::srand(777);
  for (int v : a) EXPECT_EQ(stdgen::rand(), v);
  stdgen::set_state(saved);
  EXPECT_EQ(stdgen::rand(), after);
}

}  // namespace
