#include "support/stop_rule.h"

#include <gtest/gtest.h>

namespace {

using stop_rule::Stop;

// One row per reason, and the order in which they are tested when several
// hold at once.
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
      {"signal", {10, 0}, {3, false, -1, 0, 15}, Stop::kInterrupt},
      {"limit before target", {10, 0}, {10, true, 0, 9, 2}, Stop::kIterations},
      {"target before budget", {10, 1}, {3, true, 0, 9, 2}, Stop::kTarget},
      {"budget before time", {10, 1}, {3, false, 0, 9, 2}, Stop::kEvaluations},
      {"time before signal", {10, 1}, {3, false, 5, 9, 2}, Stop::kTimeLimit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(stop_rule::test(c.limits, c.progress), c.expected);
  }
}

}  // namespace
