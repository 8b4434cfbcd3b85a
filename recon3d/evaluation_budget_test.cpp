// The evaluation budget (-b): a genetic run ends with exactly the budget's
// evaluations made, a tuned one within the share kept for its refinement,
// and the budget changes nothing before the generation that reaches it.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "recon3d/reconstruction.h"
#include "test_support/program_runner.h"

namespace {

struct Ended {
  std::string out;
  std::int64_t evaluations = 0;
  int iterations = 0;
  int status = -2;
};

Ended runToEnd(const std::vector<std::string>& args) {
  std::vector<const char*> argv{"voxelbreed"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  SphereReconstruction run(scanVoxelbreedOptions(static_cast<int>(argv.size()), argv.data()));
  Ended e;
  testing::internal::CaptureStdout();
  RunEnd end = run.start();
  while (!end && !run.done()) end = run.iterate();
  e.status = end ? *end : run.finish();
  e.out = testing::internal::GetCapturedStdout();
  e.evaluations = run.context().evaluations;
  e.iterations = run.iterations();
  return e;
}

class EvaluationBudget : public ::testing::Test {
 protected:
  void SetUp() override {
    picSize = 30;
    ASSERT_EQ(init(1u), 1);
    Conf truth;
    truth.data = {{9, 10, 12, 7}, {19, 17, 14, 6}, {14, 22, 8, 5}};
    truth.nrObjects = 3;
    std::vector<Proj> proj(3 * 30 * 30);
    makeProjs(&truth, proj.data());
    testing::internal::CaptureStdout();
    ASSERT_EQ(writeProjs(input().c_str(), proj.data()), 1);
    testing::internal::GetCapturedStdout();
  }
  std::string input() const { return (dir / "p.txt").string(); }
  std::vector<std::string> args(std::vector<std::string> more) const {
    std::vector<std::string> a{"-i", input(), "-o",    (dir / "r.txt").string(), "-s", "5", "-p",
                               "40", "-m",    "100000"};
    a.insert(a.end(), more.begin(), more.end());
    return a;
  }
  test_support::TempFolder dir;
};

// Budgets that end inside a generation, on the refinement, and just after
// the initial population (whose 40 members are always scored).
TEST_F(EvaluationBudget, RunsEndWithExactlyTheBudget) {
  const std::vector<std::string> ga{"-1", "0.5", "-2", "0.2", "-3", "0.3", "-4", "0.3"};
  for (const char* budget : {"41", "1000", "5003", "20000"}) {
    for (const bool tuned : {false, true}) {
      std::vector<std::string> a = tuned ? args({"-t"}) : args(ga);
      a.insert(a.end(), {"-b", budget});
      const Ended e = runToEnd(a);
      EXPECT_EQ(e.status, 0) << budget << " tuned " << tuned;
      // A perfect match ends a run early; these budgets are too small for it.
      EXPECT_EQ(e.out.find("best fitness: 0\n"), std::string::npos) << budget << " " << tuned;
      const std::int64_t b = std::stoll(budget);
      if (!tuned) {
        EXPECT_EQ(e.evaluations, b) << budget;
      } else {
        // The generations stop at the budget less the refinement's share
        // (2 %, rounded down); the refinement ends at the budget, or before
        // it once no trial change pays.
        EXPECT_LE(e.evaluations, b) << budget;
        EXPECT_GE(e.evaluations, b - b / 50) << budget;
      }
    }
  }
}

// The generation that reaches the budget is cut short; every earlier one is
// the same as without a budget.
TEST_F(EvaluationBudget, EarlierGenerationsAreUnchanged) {
  const std::vector<std::string> ga{"-1", "0.5", "-2", "0.2", "-3", "0.3", "-4", "0.3"};
  for (const bool tuned : {false, true}) {
    std::vector<std::string> small = tuned ? args({"-t"}) : args(ga);
    std::vector<std::string> large = small;
    small.insert(small.end(), {"-b", "3000"});
    large.insert(large.end(), {"-b", "30000"});
    const Ended a = runToEnd(small), b = runToEnd(large);
    ASSERT_GT(a.iterations, 3) << tuned;
    // All but the last line (the budget's last generation or, tuned, the
    // refinement) and the line before it (cut in the tuned run) agree.
    const std::vector<std::string> la = test_support::lines_of(a.out),
                                   lb = test_support::lines_of(b.out);
    ASSERT_GT(lb.size(), la.size());
    for (std::size_t k = 0; k + 2 < la.size(); ++k) EXPECT_EQ(la[k], lb[k]) << tuned << " " << k;
  }
}

TEST_F(EvaluationBudget, WithoutBudgetTheCountStillGrows) {
  const Ended e = runToEnd(args({"-m", "5", "-1", "0.5", "-3", "0.5"}));
  EXPECT_EQ(e.iterations, 5);
  // The initial population and at least one offspring per generation.
  EXPECT_GT(e.evaluations, 45);
  // With every operator off, nothing but the initial population is scored.
  EXPECT_EQ(runToEnd(args({"-m", "5"})).evaluations, 40);
}

}  // namespace
