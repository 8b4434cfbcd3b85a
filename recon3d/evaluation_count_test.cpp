// The run's evaluation count against the evaluator calls actually made. This
// test is built over the counted 3D library, in which calcFitness,
// fastFitness and incrementalFitness each count their calls; the run's own
// count (its context's `evaluations`, the log's column and the summary)
// must equal that count after every step, whatever path scored the
// offspring: full evaluations, incremental ones from a known parent
// fitness, parents evaluated when their fitness was not known.

#include "support/evaluation_count.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recon3d/reconstruction.h"
#include "test_support/program_runner.h"
#include "tests/truth_projections.h"

namespace {

struct CountCase {
  const char* what;
  int n;
  Conf truth;
  std::vector<std::string> args;
  Kernels kernels;
};

TEST(EvaluationCount, EqualsTheEvaluatorCallsAfterEveryStep) {
  const std::vector<CountCase> cases = {
      {"every operator, one thread",
       30,
       confOf({{10, 12, 15, 7}, {20, 18, 12, 6}}),
       {"-p", "30", "-m", "25", "-1", "0.5", "-2", "0.3", "-3", "0.4", "-4", "0.4", "-j", "1"},
       Kernels::portable},
      {"every operator, three threads",
       30,
       confOf({{10, 12, 15, 7}, {20, 18, 12, 6}}),
       {"-p", "30", "-m", "25", "-1", "0.5", "-2", "0.3", "-3", "0.4", "-4", "0.4", "-j", "3"},
       Kernels::fastest},
      // Small spheres in a large cube: one-sphere offspring are scored
      // incrementally from their member's fitness.
      {"incremental scoring",
       100,
       confOf({{30, 40, 50, 6}, {70, 60, 40, 5}}),
       {"-p", "16", "-m", "12", "-2", "0.6", "-3", "0.8", "-4", "0.8", "-j", "2"},
       Kernels::fastest},
      {"crossover only",
       24,
       confOf({{12, 12, 12, 8}}),
       {"-p", "20", "-m", "20", "-1", "0.9", "-j", "2"},
       Kernels::fastest},
      {"no operator: the initial population only",
       24,
       confOf({{12, 12, 12, 8}}),
       {"-p", "20", "-m", "5"},
       Kernels::fastest},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::TempFolder dir;
    const std::string input = (dir / "p.txt").string(), log = (dir / "log.csv").string();
    writeTruth(input, c.n, c.truth);
    std::vector<std::string> args{"-i", input, "-o", (dir / "r.txt").string(),
                                  "-s", "6",   "-l", log};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::vector<const char*> argv{"voxelbreed"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    SphereReconstruction run(scanVoxelbreedOptions(static_cast<int>(argv.size()), argv.data()));
    run.context().kernels = c.kernels;

    evaluation_count::calls = 0;
    std::vector<long long> callsAfterStep;
    testing::internal::CaptureStdout();
    RunEnd end = run.start();
    callsAfterStep.push_back(evaluation_count::calls.load());
    EXPECT_EQ(run.context().evaluations.load(), callsAfterStep.back());
    while (!end && !run.done()) {
      end = run.iterate();
      callsAfterStep.push_back(evaluation_count::calls.load());
      EXPECT_EQ(run.context().evaluations.load(), callsAfterStep.back())
          << "iteration " << run.iterations();
    }
    testing::internal::CaptureStderr();
    if (!end) end = run.finish();
    const std::string err = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(end.value_or(-99), 0);

    // The finish makes no evaluation; the summary and the log tell the
    // same counts.
    EXPECT_EQ(evaluation_count::calls.load(), callsAfterStep.back());
    EXPECT_EQ(test_support::summary_of(err).evaluations, callsAfterStep.back()) << err;
    const auto rows = test_support::csv_rows(test_support::read_file(log));
    ASSERT_EQ(rows.size(), callsAfterStep.size() + 1);
    for (std::size_t k = 0; k < callsAfterStep.size(); ++k)
      EXPECT_EQ(std::stoll(rows[k + 1][1]), callsAfterStep[k]) << "row " << k;
    EXPECT_EQ(callsAfterStep.front(), std::stoll(c.args[1]));  // -p: one per member
  }
}

}  // namespace
