// The 2D driver's evaluation count against the projector calls actually
// made. This test is built over the counted 2D libraries, in which proj_fast
// counts its calls; survivor selection projects each individual it scores
// once, and the generator projects with the exact proj, which does not
// count. So the log's last count and the summary's must equal the calls.

#include "support/evaluation_count.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "recon2d/driver.h"
#include "test_support/program_runner.h"

namespace {

namespace fs = std::filesystem;

struct CountCase {
  const char* what;
  const char* plan;
  const char* parameters;
};

TEST(DriverEvaluationCount, EqualsTheProjectorCalls) {
  const CountCase cases[] = {
      {"every operator", "2 5 6 6 6", "40 0 0.3 0.2 0.2 0.2 0.0025 0.2 3"},
      {"mutation only", "1 6 8", "25 0 0 0.5 0.5 0.5 0.0025 0.2 4"},
      {"nothing made", "1 5 5", "10 0 0 0 0 0 0.0025 0.2 5"},
  };
  const fs::path start = fs::current_path();
  for (const CountCase& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::TempFolder dir;
    fs::create_directory(dir / "out");
    test_support::write_file(dir / "conf.txt", c.plan);
    test_support::write_file(dir / "parameters.t", c.parameters);
    // The default settings: 4 views of 100 bins.
    std::string measured;
    for (int k = 0; k < 400; ++k) measured += "3\n";
    test_support::write_file(dir / "toReconstruct_filter_o.t", measured);

    fs::current_path(dir.path());
    evaluation_count::calls = 0;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = run_reconstruction();
    const std::string err = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    fs::current_path(start);
    ASSERT_EQ(status, 0) << err;

    const long long calls = evaluation_count::calls.load();
    EXPECT_GT(calls, 0);
    EXPECT_EQ(test_support::summary_of(err).evaluations, calls) << err;
    const auto rows = test_support::csv_rows(test_support::read_file(dir / "out" / "log.csv"));
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(std::stoll(rows.back()[1]), calls);
  }
}

}  // namespace
