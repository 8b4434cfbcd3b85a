// The Hungarian method in its shortest-augmenting-path form, with row and
// column potentials u and v kept so that u[i] + v[j] <= cost(i, j) for
// every pair and equality on every chosen pair (the reduced costs of the
// chosen pairs are 0). Rows are added one at a time; for row i a Dijkstra-
// like search over columns grows a tree of tight edges from i, lowering the
// potentials by the smallest slack `delta` each step, until it reaches a free
// column; the path back to i is then flipped. Each row costs O(rows * cols),
// so the whole O(rows^2 * cols) with rows <= cols.
//
// Indices are 1-based inside, with column 0 a virtual column that holds the
// row being added (p[0] = i), as the method is usually written.

#include "judge/assignment.h"

#include <cassert>
#include <limits>

namespace {

// rows <= cols.
std::vector<int> assignRows(const std::vector<double>& cost, int rows, int cols) {
  const double kInf = std::numeric_limits<double>::infinity();
  auto a = [&](int i, int j) { return cost[static_cast<std::size_t>(i - 1) * cols + (j - 1)]; };
  std::vector<double> u(rows + 1, 0.0), v(cols + 1, 0.0);
  std::vector<int> p(cols + 1, 0);    // p[j]: the row matched to column j, 0 for none
  std::vector<int> way(cols + 1, 0);  // way[j]: the previous column on the path to j

  for (int i = 1; i <= rows; ++i) {
    p[0] = i;
    int j0 = 0;
    std::vector<double> minv(cols + 1, kInf);  // least slack reaching column j
    std::vector<bool> used(cols + 1, false);   // column j is in the tree
    do {
      used[j0] = true;
      const int i0 = p[j0];
      double delta = kInf;
      int j1 = 0;
      for (int j = 1; j <= cols; ++j) {
        if (used[j]) continue;
        const double cur = a(i0, j) - u[i0] - v[j];
        if (cur < minv[j]) {
          minv[j] = cur;
          way[j] = j0;
        }
        if (minv[j] < delta) {
          delta = minv[j];
          j1 = j;
        }
      }
      for (int j = 0; j <= cols; ++j) {
        if (used[j]) {
          u[p[j]] += delta;
          v[j] -= delta;
        } else {
          minv[j] -= delta;
        }
      }
      j0 = j1;
    } while (p[j0] != 0);
    // Flip the path: every column on it takes the row of its predecessor.
    do {
      const int j1 = way[j0];
      p[j0] = p[j1];
      j0 = j1;
    } while (j0 != 0);
  }

  std::vector<int> columnOf(rows, -1);
  for (int j = 1; j <= cols; ++j)
    if (p[j] != 0) columnOf[p[j] - 1] = j - 1;
  return columnOf;
}

}  // namespace

std::vector<int> minCostAssignment(const std::vector<double>& cost, int rows, int cols) {
  assert(rows >= 0 && cols >= 0);
  assert(cost.size() == static_cast<std::size_t>(rows) * cols);
  if (rows == 0 || cols == 0) return std::vector<int>(rows, -1);
  if (rows <= cols) return assignRows(cost, rows, cols);

  // More rows than columns: assign the columns to rows in the transpose.
  std::vector<double> transposed(cost.size());
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j)
      transposed[static_cast<std::size_t>(j) * rows + i] =
          cost[static_cast<std::size_t>(i) * cols + j];
  const std::vector<int> rowOf = assignRows(transposed, cols, rows);
  std::vector<int> columnOf(rows, -1);
  for (int j = 0; j < cols; ++j) columnOf[rowOf[j]] = j;
  return columnOf;
}
