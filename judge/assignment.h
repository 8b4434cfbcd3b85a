#pragma once
// The assignment problem: pair rows with columns one to one so that the sum
// of the chosen costs is least (the Hungarian method).

#include <vector>

// cost holds rows * cols finite values, row-major (cost[i * cols + j] is the
// cost of pairing row i with column j). Returns, for every row, its column:
// with rows <= cols every row gets a distinct column; with rows > cols only
// cols rows do, and the others get -1. The chosen pairs have the least total
// cost among all assignments of min(rows, cols) pairs. O(min^2 * max) time.
std::vector<int> minCostAssignment(const std::vector<double>& cost, int rows, int cols);
