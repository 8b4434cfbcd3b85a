// The Hungarian method against hand-solved tables and a brute-force search,
// and the centre matching built on it.

#include "judge/assignment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>

#include "judge/centre_matching.h"

namespace {

double totalCost(const std::vector<double>& cost, int cols, const std::vector<int>& columnOf) {
  double sum = 0;
  for (std::size_t i = 0; i < columnOf.size(); ++i)
    if (columnOf[i] >= 0) sum += cost[i * cols + columnOf[i]];
  return sum;
}

// The least total over every way of giving min(rows, cols) rows distinct
// columns, by trying every ordering of the longer side.
double bruteForceLeast(const std::vector<double>& cost, int rows, int cols) {
  const int k = std::min(rows, cols);
  std::vector<int> order(std::max(rows, cols));
  std::iota(order.begin(), order.end(), 0);
  double best = std::numeric_limits<double>::infinity();
  do {
    double sum = 0;
    for (int t = 0; t < k; ++t)
      sum += rows <= cols ? cost[t * cols + order[t]] : cost[order[t] * cols + t];
    best = std::min(best, sum);
  } while (std::next_permutation(order.begin(), order.end()));
  return best;
}

void expectInjective(const std::vector<int>& columnOf, int rows, int cols) {
  std::vector<int> used(cols, 0);
  int assigned = 0;
  for (int j : columnOf) {
    if (j < 0) continue;
    ASSERT_LT(j, cols);
    EXPECT_EQ(used[j]++, 0) << "column " << j << " given twice";
    ++assigned;
  }
  EXPECT_EQ(assigned, std::min(rows, cols));
}

TEST(MinCostAssignment, HandSolvedTables) {
  struct Case {
    const char* what;
    int rows, cols;
    std::vector<double> cost;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {"square, unique optimum 1 + 2 + 2", 3, 3, {4, 1, 3, 2, 0, 5, 3, 2, 2}, {1, 0, 2}},
      {"greedy smallest-first takes 1 then 100; the optimum is 2 + 2",
       2,
       2,
       {1, 2, 2, 100},
       {1, 0}},
      {"wide: the third column stays free", 2, 3, {5, 1, 9, 1, 5, 9}, {1, 0}},
      {"tall: the dearest row stays out", 3, 2, {5, 1, 1, 5, 9, 9}, {1, 0, -1}},
      {"one by one", 1, 1, {7}, {0}},
      {"no columns", 2, 0, {}, {-1, -1}},
      {"no rows", 0, 3, {}, {}},
      {"negative and fractional costs", 2, 2, {-1.5, 0.25, 0.5, -2}, {0, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(minCostAssignment(c.cost, c.rows, c.cols), c.expected) << c.what;
  }
}

// Random tables, integer costs with many ties and real ones, every shape up
// to 6 x 6: the total equals the brute-force least and the pairs are one to
// one.
TEST(MinCostAssignment, MatchesBruteForceOnRandomTables) {
  for (unsigned seed = 1; seed <= 400; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    const int rows = std::uniform_int_distribution<int>(1, 6)(rng);
    const int cols = std::uniform_int_distribution<int>(1, 6)(rng);
    const bool integers = seed % 2 == 0;
    std::vector<double> cost(static_cast<std::size_t>(rows) * cols);
    for (double& c : cost)
      c = integers ? std::uniform_int_distribution<int>(0, 5)(rng)
                   : std::uniform_real_distribution<double>(0, 100)(rng);
    const std::vector<int> columnOf = minCostAssignment(cost, rows, cols);
    ASSERT_EQ(columnOf.size(), static_cast<std::size_t>(rows)) << "seed " << seed;
    expectInjective(columnOf, rows, cols);
    EXPECT_NEAR(totalCost(cost, cols, columnOf), bruteForceLeast(cost, rows, cols), 1e-9)
        << "seed " << seed << ", " << rows << " x " << cols;
  }
}

MatchObject at(double x, double y, double z, double r) { return MatchObject{x, y, z, r}; }

TEST(CentreMatching, ToleranceIsTwoOrHalfTheTrueRadius) {
  struct Case {
    MatchObject truth, result;
    bool within;
  };
  const Case cases[] = {
      {at(0, 0, 0, 2), at(2, 0, 0, 2), true},    // r / 2 = 1 < 2: distance 2 is the edge
      {at(0, 0, 0, 2), at(2, 1, 0, 2), false},   // sqrt 5 > 2
      {at(0, 0, 0, 4), at(0, 2, 0, 9), true},    // r / 2 = 2; the result's radius does not count
      {at(0, 0, 0, 10), at(3, 4, 0, 10), true},  // distance 5 = r / 2
      {at(0, 0, 0, 10), at(3, 4, 1, 10), false},
      {at(0, 0, 0, 11), at(0, 0, 5.5, 1), true},  // half a voxel of tolerance from an odd radius
      {at(1.5, 2.5, 0, 6), at(4.5, 2.5, 0, 6), true},
      {at(1.5, 2.5, 0, 6), at(4.5, 2.6, 0, 6), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(withinTolerance(c.truth, c.result), c.within)
        << c.truth.x << "," << c.truth.y << "," << c.truth.z << " r " << c.truth.r << " vs "
        << c.result.x << "," << c.result.y << "," << c.result.z;
  }
}

// Plain least total distance would pair T1-R1 (0) and T2-R2 (sqrt 50, out
// of tolerance): 7.07 against 3.16 + 4 = 7.16 for the crossed pairs, which
// are both within the tolerance of 5. Matching takes the two pairs.
TEST(CentreMatching, MorePairsWithinToleranceBeatAShorterTotal) {
  const std::vector<MatchObject> truth = {at(0, 0, 0, 10), at(4, 0, 0, 10)};
  const std::vector<MatchObject> result = {at(0, 0, 0, 9), at(-3, 1, 0, 12)};
  const CentreMatching m = matchByCentre(truth, result);
  ASSERT_EQ(m.matched(), 2);
  EXPECT_EQ(m.pairs, (std::vector<std::pair<int, int>>{{0, 1}, {1, 0}}));
  EXPECT_DOUBLE_EQ(m.errorX, (3 + 4) / 2.0);
  EXPECT_DOUBLE_EQ(m.errorY, (1 + 0) / 2.0);
  EXPECT_DOUBLE_EQ(m.errorZ, 0);
  EXPECT_DOUBLE_EQ(m.errorR, (2 + 1) / 2.0);
}

TEST(CentreMatching, ExtraAndMissingObjectsStayUnmatched) {
  const std::vector<MatchObject> truth = {at(10, 10, 10, 6), at(30, 10, 10, 6)};
  // The first result object sits one voxel off the second true one; the
  // second is far from both.
  const std::vector<MatchObject> extra = {at(31, 10, 10, 7), at(10, 40, 10, 6), at(10, 10, 10, 6)};
  CentreMatching m = matchByCentre(truth, extra);
  EXPECT_EQ(m.matched(), 2);
  EXPECT_EQ(m.pairs, (std::vector<std::pair<int, int>>{{0, 2}, {1, 0}}));
  EXPECT_DOUBLE_EQ(m.errorX, 0.5);
  EXPECT_DOUBLE_EQ(m.errorR, 0.5);

  m = matchByCentre(truth, {at(10, 40, 10, 6)});
  EXPECT_EQ(m.matched(), 0);
  EXPECT_TRUE(std::isnan(m.errorX) && std::isnan(m.errorR));
  EXPECT_EQ(matchByCentre({}, extra).matched(), 0);
  EXPECT_EQ(matchByCentre(truth, {}).matched(), 0);
}

// The best pairing by exhaustive search: every truth object in turn takes
// an unused result object or none. Returns (pairs within tolerance, least
// total distance among pairings with that many).
std::pair<int, double> bruteForceMatching(const std::vector<MatchObject>& truth,
                                          const std::vector<MatchObject>& result, std::size_t i,
                                          std::vector<bool>& used) {
  if (i == truth.size()) return {0, 0.0};
  std::pair<int, double> best = bruteForceMatching(truth, result, i + 1, used);  // none
  for (std::size_t j = 0; j < result.size(); ++j) {
    if (used[j] || !withinTolerance(truth[i], result[j])) continue;
    used[j] = true;
    std::pair<int, double> rest = bruteForceMatching(truth, result, i + 1, used);
    used[j] = false;
    rest.first += 1;
    rest.second +=
        std::hypot(truth[i].x - result[j].x, truth[i].y - result[j].y, truth[i].z - result[j].z);
    if (rest.first > best.first || (rest.first == best.first && rest.second < best.second))
      best = rest;
  }
  return best;
}

// Random small sets, crowded so that tolerances overlap: the same number of
// pairs within tolerance as the exhaustive search, and the same least total
// distance over them.
TEST(CentreMatching, MatchesBruteForceOnRandomSets) {
  for (unsigned seed = 1; seed <= 500; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pos(0, 8), rad(1, 8), size(0, 5);
    auto draw = [&](int count) {
      std::vector<MatchObject> v;
      for (int i = 0; i < count; ++i) v.push_back(at(pos(rng), pos(rng), pos(rng), rad(rng)));
      return v;
    };
    const std::vector<MatchObject> truth = draw(size(rng)), result = draw(size(rng) + 1);
    std::vector<bool> used(result.size(), false);
    const auto [bestCount, bestSum] = bruteForceMatching(truth, result, 0, used);

    const CentreMatching m = matchByCentre(truth, result);
    double sum = 0;
    for (auto [i, j] : m.pairs) {
      EXPECT_TRUE(withinTolerance(truth[i], result[j])) << "seed " << seed;
      sum +=
          std::hypot(truth[i].x - result[j].x, truth[i].y - result[j].y, truth[i].z - result[j].z);
    }
    EXPECT_EQ(m.matched(), bestCount) << "seed " << seed;
    EXPECT_NEAR(sum, bestSum, 1e-9) << "seed " << seed;
  }
}

}  // namespace
