#include "support/random.h"

#include <gtest/gtest.h>

#include <vector>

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

// A sequence held apart, started from the state at some point of the
// process's sequence, gives the draws the process's gives from there on;
// drawing from it leaves the process's sequence where it was.
TEST(StandardGenerator, SequenceHeldApartGivesTheSameDraws) {
  for (const unsigned seed : {1u, 2u, 777u, 4294967295u}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    stdgen::srand(seed);
    for (int k = 0; k < 37; ++k) stdgen::rand();
    stdgen::Sequence apart(stdgen::state());
    const std::uint32_t before = stdgen::state();
    std::vector<int> fromApart;
    for (int k = 0; k < 1000; ++k) fromApart.push_back(apart.rand());
    EXPECT_EQ(stdgen::state(), before);
    for (int k = 0; k < 1000; ++k) ASSERT_EQ(stdgen::rand(), fromApart[k]) << seed << " " << k;
    EXPECT_EQ(apart.state(), stdgen::state());
  }
}

}  // namespace
