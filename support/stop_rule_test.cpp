#include "support/stop_rule.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

using stop_rule::Stop;

// One row per reason, and the order in which they are tested when several
// hold at once: what the host asks, a signal, the time limit, then the
// search's own limits.
TEST(StopRule, NamesTheFirstReasonThatHolds) {
  struct Case {
    const char* name;
    stop_rule::Limits limits;
    stop_rule::Progress progress;
    Stop expected;
  };
  const Case cases[] = {
      {"nothing holds", {10, 0}, {3, false, -1, 5.0, 0}, Stop::kGoOn},
      {"budget left", {10, 0}, {3, false, 7, 5.0, 0}, Stop::kGoOn},
      {"limit reached", {10, 0}, {10, false, -1, 0, 0}, Stop::kIterations},
      {"limit passed", {10, 0}, {11, false, -1, 0, 0}, Stop::kIterations},
      {"no iterations at all", {0, 0}, {0, false, -1, 0, 0}, Stop::kIterations},
      {"target", {10, 0}, {3, true, -1, 0, 0}, Stop::kTarget},
      {"budget used", {10, 0}, {3, false, 0, 0, 0}, Stop::kEvaluations},
      {"time limit passed", {10, 2.5}, {3, false, -1, 2.5, 0}, Stop::kTimeLimit},
      {"time limit not yet", {10, 2.5}, {3, false, -1, 2.4, 0}, Stop::kGoOn},
      {"no time limit", {10, 0}, {3, false, -1, 1e9, 0}, Stop::kGoOn},
      {"the time limit's timer", {10, 2.5}, {3, false, -1, 2.4, SIGALRM}, Stop::kTimeLimit},
      {"SIGTERM", {10, 0}, {3, false, -1, 0, SIGTERM}, Stop::kInterrupt},
      {"SIGINT", {10, 0}, {3, false, -1, 0, SIGINT}, Stop::kInterrupt},
      {"the host asks", {10, 0}, {3, false, -1, 0, 0, true}, Stop::kAsked},
      {"asked before signal", {10, 1}, {10, true, 0, 9, SIGINT, true}, Stop::kAsked},
      {"signal before time", {10, 1}, {10, true, 0, 9, SIGINT}, Stop::kInterrupt},
      {"time before target", {10, 1}, {10, true, 0, 9, 0}, Stop::kTimeLimit},
      {"timer before target", {10, 1}, {10, true, 0, 0, SIGALRM}, Stop::kTimeLimit},
      {"target before limit", {10, 0}, {10, true, 0, 9, 0}, Stop::kTarget},
      {"limit before budget", {10, 0}, {10, false, 0, 9, 0}, Stop::kIterations},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(stop_rule::test(c.limits, c.progress), c.expected);
  }
}

// A run's test: what the host says comes in, and the time limit counts
// from the loop's start to the last generation's end.
TEST(StopRule, RunStopTakesTheHostAndItsClockFromTheLoop) {
  stop_rule::RunStop stop(stop_rule::Limits{10, 3600});
  const stop_rule::Standing going{.iterations = 3};
  EXPECT_EQ(stop.test(going), Stop::kGoOn);
  EXPECT_EQ(stop.test(going, {.asked = true}), Stop::kAsked);
  EXPECT_EQ(stop.test(going, {.signal = SIGINT}), Stop::kInterrupt);
  EXPECT_EQ(stop.test({.iterations = 10}), Stop::kIterations);
  EXPECT_EQ(stop.test({.iterations = 3, .targetReached = true}), Stop::kTarget);
  EXPECT_EQ(stop.test({.iterations = 3, .evaluationsLeft = 0}), Stop::kEvaluations);
  EXPECT_TRUE(stop.begin(/*timer=*/false));
  EXPECT_EQ(stop.test(going), Stop::kGoOn);

  // The limit is tested on the clock as it stood at the last generation's
  // end: not before the first one, and not on the time that passes after
  // it; a new loop starts the clock again.
  stop_rule::RunStop tiny(stop_rule::Limits{10, 1e-6});
  EXPECT_TRUE(tiny.begin(/*timer=*/false));
  const progress_log::Stopwatch waited;
  while (waited.seconds() < 1e-3) {
  }
  EXPECT_EQ(tiny.test(going), Stop::kGoOn);
  tiny.generationEnded();
  EXPECT_EQ(tiny.test(going), Stop::kTimeLimit);
  EXPECT_TRUE(tiny.begin(/*timer=*/false));
  EXPECT_EQ(tiny.test(going), Stop::kGoOn);
}

}  // namespace
