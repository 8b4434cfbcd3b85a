/*
 * Feeds short texts to the readers of the control files and of the measured projections, and
 * compares both the result code and what the output holds afterwards. In the table-driven tests
 * each case's text goes into a file, a reader parses it, and a failed check prints the text to
 * show which case it was. Refused and missing files are read into an output with a known value,
 * since a reader must leave it alone unless it returns kRead.
 */
#include "recon2d/control_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "test_support/files.h"
#include "test_support/temp_folder.h"

namespace {

// Gives each test its own temporary folder object. The texts all go to the one path "control", so
// a call to file() replaces what the previous call wrote.
class ControlFilesTest : public ::testing::Test {
 protected:
  // Writes `text` to a file of the test directory and returns its path.
  std::string file(const std::string& text) {
    const std::string path = (dir_ / "control").string();
    // The unnamed stream is destroyed at the end of this statement, so the text is flushed and the
    // file closed before a reader opens it.
    std::ofstream(path) << text;
    return path;
  }
  std::string missing() const { return (dir_ / "absent").string(); }

  test_support::TempFolder folder_{"ctl"};
  // Members are initialized in the order of declaration, so folder_ has to stay above dir_, which
  // takes its path from it.
  std::filesystem::path dir_ = folder_.path();
};

TEST_F(ControlFilesTest, GenerationPlan) {
  struct Case {
    const char* text;
    ControlRead result;
    std::vector<int> counts;  // the plan afterwards
    std::vector<int> reps;
  };
  // In "2 3 4 5 -1" the circle counts are 3 and 4 and the repetitions 5 and -1, so the refusal
  // comes after the last value, while "-1" fails at the count itself. The count of 2000000000
  // fails at its third value, because values are read and stored one at a time.
  const Case cases[] = {
      {"2\n3 4\n100 100\n", ControlRead::kRead, {3, 4}, {100, 100}},
      {"1 6 20", ControlRead::kRead, {6}, {20}},
      {"3\n5\n6\n7\n1\n2\n3\n", ControlRead::kRead, {5, 6, 7}, {1, 2, 3}},
      {"1 6 20 99 garbage", ControlRead::kRead, {6}, {20}},  // what follows is not read
      {"0\n", ControlRead::kRead, {}, {}},
      // Refused files leave the defaults untouched.
      {"", ControlRead::kShort, {3, 4}, {100, 100}},
      {"2\n3 4\n100\n", ControlRead::kShort, {3, 4}, {100, 100}},
      {"2 3 x 1 1", ControlRead::kShort, {3, 4}, {100, 100}},
      {"abc", ControlRead::kShort, {3, 4}, {100, 100}},
      {"2000000000 3 4", ControlRead::kShort, {3, 4}, {100, 100}},
      {"-1", ControlRead::kNegative, {3, 4}, {100, 100}},
      {"2 3 4 5 -1", ControlRead::kNegative, {3, 4}, {100, 100}},
  };
  for (const Case& c : cases) {
    GenerationPlan plan;
    EXPECT_EQ(read_generation_plan(file(c.text).c_str(), plan), c.result) << c.text;
    EXPECT_EQ(plan.circle_counts, c.counts) << c.text;
    EXPECT_EQ(plan.repetitions, c.reps) << c.text;
  }
  GenerationPlan plan;
  EXPECT_EQ(read_generation_plan(missing().c_str(), plan), ControlRead::kMissing);
  EXPECT_EQ(plan.circle_counts, (std::vector<int>{3, 4}));
  EXPECT_EQ(plan.repetitions, (std::vector<int>{100, 100}));
}

TEST_F(ControlFilesTest, PlanTotalDoesNotOverflow) {
  GenerationPlan plan;
  EXPECT_EQ(plan_total(plan), 200);
  // The sum is 4294967294, more than a 32-bit int holds; 2LL makes the expected side a long long
  // product as well.
  plan.repetitions = {INT_MAX, INT_MAX};
  EXPECT_EQ(plan_total(plan), 2LL * INT_MAX);
  plan.repetitions = {0, 0};
  EXPECT_EQ(plan_total(plan), 0);
}

TEST_F(ControlFilesTest, DefaultPenaltyTable) {
  EXPECT_EQ(default_penalty_table(11), (std::vector<double>{5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5}));
  // m / 2 rounds down and an even count gives a lopsided table: for 4 entries h is 2, so the
  // entries are 2-0, 2-1, 2-2 and 3-2, with the zero at index 2.
  EXPECT_EQ(default_penalty_table(4), (std::vector<double>{2, 1, 0, 1}));
  EXPECT_EQ(default_penalty_table(5), (std::vector<double>{2, 1, 0, 1, 2}));
  EXPECT_EQ(default_penalty_table(1), (std::vector<double>{0}));
  EXPECT_TRUE(default_penalty_table(0).empty());
}

TEST_F(ControlFilesTest, PenaltyTable) {
  const std::vector<double> defaults = default_penalty_table(11);
  struct Case {
    const char* text;
    ControlRead result;
    std::vector<double> table;
  };
  const Case cases[] = {
      {"4\n0.5 1.5\n2 3e1\n", ControlRead::kRead, {0.5, 1.5, 2, 30}},
      {"0", ControlRead::kRead, {}},
      {"4 1 2 3", ControlRead::kShort, defaults},
      {"", ControlRead::kShort, defaults},
      {"3 1 two 3", ControlRead::kShort, defaults},
      {"-2 1 2", ControlRead::kNegative, defaults},
  };
  for (const Case& c : cases) {
    std::vector<double> table = defaults;
    EXPECT_EQ(read_penalty_table(file(c.text).c_str(), table), c.result) << c.text;
    EXPECT_EQ(table, c.table) << c.text;
  }
  std::vector<double> table = defaults;
  EXPECT_EQ(read_penalty_table(missing().c_str(), table), ControlRead::kMissing);
  EXPECT_EQ(table, defaults);
}

TEST_F(ControlFilesTest, RunParameters) {
  RunParameters p;
  ASSERT_EQ(read_run_parameters(file("250 1.5 0.5 0.1 0.2 0.3 0.004 0.6\n").c_str(), p),
            ControlRead::kRead);
  EXPECT_EQ(p.max_iter, 250);
  EXPECT_EQ(p.target_value, 1.5);
  EXPECT_EQ(p.p_cross, 0.5);
  EXPECT_EQ(p.p_count, 0.1);
  EXPECT_EQ(p.p_move, 0.2);
  EXPECT_EQ(p.p_size, 0.3);
  EXPECT_EQ(p.proj_weight, 0.004);
  EXPECT_EQ(p.penalty_weight, 0.6);
  EXPECT_FALSE(p.seed.has_value());

  // Reads into the same p on purpose: the reader assigns a whole new RunParameters, so nothing of
  // the first read remains.
  ASSERT_EQ(
      read_run_parameters(file("1\n0\n0.25\n0.01\n0.01\n0.01\n0.0025\n0.2\n-17\n").c_str(), p),
      ControlRead::kRead);
  EXPECT_EQ(p.max_iter, 1);
  ASSERT_TRUE(p.seed.has_value());
  EXPECT_EQ(*p.seed, 4294967279u);  // -17 modulo 2^32
}

// The ninth token is a seed when it is a whole number from -2147483648 to
// 4294967295; any other ninth token is kept for the warning, and nothing
// after it matters.
TEST_F(ControlFilesTest, OnlyAWholeNumberInRangeAfterTheEightValuesIsASeed) {
  struct Case {
    std::string tail;
    std::optional<std::uint32_t> seed;
    std::optional<std::string> refused;
  };
  // The ninth token ends at white space, so " -3 # trailing words" gives the seed 4294967296 - 3 =
  // 4294967293, while "12abc" is refused as a whole. The last case writes 4106 sevens, of which
  // the first 4096 are kept.
  const Case cases[] = {
      {"", std::nullopt, std::nullopt},
      {" 42", 42u, std::nullopt},
      {"\n+7\n", 7u, std::nullopt},
      {" -3 # trailing words", 4294967293u, std::nullopt},
      {" 4294967295", 4294967295u, std::nullopt},
      {" -2147483648", 2147483648u, std::nullopt},
      {" 4294967296", std::nullopt, "4294967296"},
      {" 99999999999", std::nullopt, "99999999999"},
      {" # tuned by hand", std::nullopt, "#"},
      {" 0.5", std::nullopt, "0.5"},
      {" 12abc 5", std::nullopt, "12abc"},
      {" seed", std::nullopt, "seed"},
      {" -", std::nullopt, "-"},
      {" " + std::string(kMaxSeedToken + 10, '7'), std::nullopt, std::string(kMaxSeedToken, '7')},
  };
  for (const Case& c : cases) {
    RunParameters p;
    const std::string text = std::string("250 1.5 0.5 0.1 0.2 0.3 0.004 0.6") + c.tail;
    // A refused seed does not refuse the file: the result is still kRead and the eight values
    // before it are taken.
    ASSERT_EQ(read_run_parameters(file(text).c_str(), p), ControlRead::kRead) << text;
    EXPECT_EQ(p.max_iter, 250) << text;
    EXPECT_EQ(p.penalty_weight, 0.6) << text;
    EXPECT_EQ(p.seed, c.seed) << text;
    EXPECT_EQ(p.refused_seed, c.refused) << text;
  }
}

// A tenth value, after the seed, that is a whole number other than 0 turns
// the tuned search on; anything else leaves it off.
TEST_F(ControlFilesTest, TenthValueTurnsTheTunedSearchOn) {
  struct Case {
    const char* tail;
    bool tuned;
  };
  // " 7" is a seed alone and must not pass for the tenth value. " 7 1x" leaves the search off
  // because the conversion stops at the x, and " seed 1" turns it on although the ninth token is
  // refused, since the tenth is judged on its own.
  const Case cases[] = {{"", false},     {" 7", false},     {" 7 1", true},
                        {" 7 0", false}, {" 7 2", true},    {" 7 1x", false},
                        {" 7 x", false}, {" seed 1", true}, {" 7 -1", true}};
  for (const Case& c : cases) {
    RunParameters p;
    const std::string text = std::string("1000 0 0.25 0.01 0.01 0.01 0.0025 0.2") + c.tail + "\n";
    ASSERT_EQ(read_run_parameters(file(text).c_str(), p), ControlRead::kRead) << text;
    EXPECT_EQ(p.tuned, c.tuned) << text;
  }
}

TEST_F(ControlFilesTest, RunParametersRefusedOrMissing) {
  struct Case {
    const char* text;
    ControlRead result;
  };
  const Case cases[] = {
      {"250 1.5 0.5 0.1 0.2 0.3 0.004", ControlRead::kShort},
      {"", ControlRead::kShort},
      {"many 1.5 0.5 0.1 0.2 0.3 0.004 0.6", ControlRead::kShort},
  };
  for (const Case& c : cases) {
    RunParameters p;
    // 7 is neither the default 1000 nor the file's 250, so a reader that stored the first value
    // before finding the eighth missing would be caught.
    p.max_iter = 7;
    EXPECT_EQ(read_run_parameters(file(c.text).c_str(), p), c.result) << c.text;
    EXPECT_EQ(p.max_iter, 7) << c.text;  // left as it was
    EXPECT_FALSE(p.seed.has_value()) << c.text;
  }
  RunParameters p;
  EXPECT_EQ(read_run_parameters(missing().c_str(), p), ControlRead::kMissing);
  EXPECT_EQ(p.max_iter, 1000);
  EXPECT_EQ(p.target_value, 0.0);
  EXPECT_EQ(p.p_cross, 0.25);
  EXPECT_EQ(p.p_count, 0.01);
  EXPECT_EQ(p.p_move, 0.01);
  EXPECT_EQ(p.p_size, 0.01);
  EXPECT_EQ(p.proj_weight, 0.0025);
  EXPECT_EQ(p.penalty_weight, 0.2);
  EXPECT_FALSE(p.seed.has_value());
}

TEST_F(ControlFilesTest, MeasuredProjections) {
  std::vector<double> values{42.0};
  EXPECT_EQ(read_measured(missing().c_str(), 3, values), ControlRead::kMissing);
  EXPECT_EQ(values, std::vector<double>{42.0});

  // The generator's dumps: one value per line, an empty line after each projection.
  EXPECT_EQ(read_measured(file("1.000000\n2.500000\n\n0.000000\n3.250000\n\n").c_str(), 4, values),
            ControlRead::kRead);
  EXPECT_EQ(values, (std::vector<double>{1.0, 2.5, 0.0, 3.25}));

  EXPECT_EQ(read_measured(file("1 2 3 4 5").c_str(), 3, values), ControlRead::kRead);
  EXPECT_EQ(values, (std::vector<double>{1, 2, 3}));

  // The reads above replaced the marker 42.0, so it is set again. The three refused reads share
  // the one check at the end; "1 2" yields two numbers before it fails, and those must stay in the
  // reader's own vector.
  values = {42.0};
  EXPECT_EQ(read_measured(file("1 2").c_str(), 3, values), ControlRead::kShort);
  EXPECT_EQ(read_measured(file("1 x 3").c_str(), 3, values), ControlRead::kShort);
  // A huge count against a short file fails on the missing values, not on memory.
  EXPECT_EQ(read_measured(file("1 2").c_str(), 1LL << 40, values), ControlRead::kShort);
  EXPECT_EQ(values, std::vector<double>{42.0});
}

}  // namespace
