/*
 * Turns matching into an assignment problem and measures the outcome. matchByCentre fills a
 * row-major table, one row per true object and one column per result object, lets
 * minCostAssignment choose, then drops chosen pairs outside the tolerance and averages the errors
 * of the rest. The flags in near steer both the filling and the dropping.
 */
#include "judge/centre_matching.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "judge/assignment.h"

namespace {

double squaredDistance(const MatchObject& a, const MatchObject& b) {
  const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

}  // namespace

bool withinTolerance(const MatchObject& truth, const MatchObject& result) {
  // max(2, r / 2)^2; r / 2 and its square are exact for integer radii.
  const double half = truth.r / 2;
  const double tolerance = std::max(2.0, half);
  return squaredDistance(truth, result) <= tolerance * tolerance;
}

CentreMatching matchByCentre(const std::vector<MatchObject>& truth,
                             const std::vector<MatchObject>& result) {
  const int rows = static_cast<int>(truth.size());
  const int cols = static_cast<int>(result.size());
  std::vector<double> cost(static_cast<std::size_t>(rows) * cols);
  std::vector<bool> near(cost.size());
  double longest = 0;  // longest distance within tolerance
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) {
      const std::size_t k = static_cast<std::size_t>(i) * cols + j;
      near[k] = withinTolerance(truth[i], result[j]);
      if (near[k]) {
        cost[k] = std::sqrt(squaredDistance(truth[i], result[j]));
        longest = std::max(longest, cost[k]);
      }
    }
  // Any sum of at most min(rows, cols) distances within tolerance stays
  // below M, with room to spare for rounding.
  const double far = 2 * (1 + std::min(rows, cols) * longest);
  // Needs a second pass, since far depends on the longest distance in the whole table. With 2
  // rows, 3 columns and longest 5, far is 2 * (1 + 2 * 5) = 22, above the 10 that two near pairs
  // can cost.
  for (std::size_t k = 0; k < cost.size(); ++k)
    if (!near[k]) cost[k] = far;

  const std::vector<int> columnOf = minCostAssignment(cost, rows, cols);
  CentreMatching m;
  double sx = 0, sy = 0, sz = 0, sr = 0;
  for (int i = 0; i < rows; ++i) {
    const int j = columnOf[i];
    // The assignment makes min(rows, cols) pairs even where only far ones remain, so those are
    // dropped here; j is -1 for rows left over when rows exceed cols.
    if (j < 0 || !near[static_cast<std::size_t>(i) * cols + j]) continue;
    m.pairs.emplace_back(i, j);
    sx += std::fabs(result[j].x - truth[i].x);
    sy += std::fabs(result[j].y - truth[i].y);
    sz += std::fabs(result[j].z - truth[i].z);
    sr += std::fabs(result[j].r - truth[i].r);
  }
  const double n = m.pairs.empty() ? std::numeric_limits<double>::quiet_NaN()
                                   : static_cast<double>(m.pairs.size());
  m.errorX = sx / n;
  m.errorY = sy / n;
  m.errorZ = sz / n;
  m.errorR = sr / n;
  return m;
}
