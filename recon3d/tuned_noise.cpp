// The noise model of the tuned 3D search and the residual peaks it looks at.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "recon3d/tuned_parts.h"
#include "recon3d/tuned_search.h"

using namespace tuned_parts;

namespace {

// The mean of the smallest 80 % of v (absolute values, changed in place),
// times the factor that makes it the mean absolute value of a Gaussian: a
// half-normal variable's values below its 0.8 quantile q = 1.2816 sigma
// average sigma sqrt(2 / pi) (1 - exp(-q^2 / 2)) / 0.8, so the factor is
// 0.8 / (1 - exp(-q^2 / 2)). The largest fifth, where a sphere is missing or
// an edge bends, does not count.
double trimmedMeanAbsolute(std::vector<int>& v) {
  if (v.empty()) return 0;
  const std::size_t keep = std::max<std::size_t>(1, v.size() * 4 / 5);
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(keep - 1), v.end());
  std::int64_t sum = 0;
  for (std::size_t i = 0; i < keep; ++i) sum += v[i];
  const double q = 1.2816;
  return static_cast<double>(sum) / static_cast<double>(keep) * 0.8 / (1 - std::exp(-q * q / 2));
}

// Counts are never below 0, so noise on an empty column is cut off at 0;
// only values well inside the material say what the noise is.
constexpr int kInside = 4;

}  // namespace

double inputNoise(const Proj* values, int n, ProjectionMode mode) {
  const int blocks = mode == ProjectionMode::kThreeAxis ? 3 : 1;
  std::vector<int> d;
  d.reserve(static_cast<std::size_t>(blocks) * n * n);
  for (int b = 0; b < blocks; ++b)
    for (int row = 0; row < n; ++row) {
      const Proj* v =
          values + static_cast<std::ptrdiff_t>(b) * n * n + static_cast<std::ptrdiff_t>(row) * n;
      for (int i = 1; i + 1 < n; ++i)
        if (v[i - 1] >= kInside && v[i] >= kInside && v[i + 1] >= kInside)
          d.push_back(std::abs(v[i - 1] - 2 * v[i] + v[i + 1]));
    }
  return trimmedMeanAbsolute(d) / std::sqrt(6.0);
}

double residualNoise(const Proj* input, const Proj* drawn, int n) {
  const std::size_t count = 3 * static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  std::vector<int> d;
  d.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    if (drawn[i] >= kInside) d.push_back(std::abs(input[i] - drawn[i]));
  return trimmedMeanAbsolute(d);
}

NoiseModel noiseModel(double meanAbsolute, int n, ProjectionMode mode) {
  const bool threeAxis = mode == ProjectionMode::kThreeAxis;
  const double values = static_cast<double>(n) * n * (threeAxis ? 3 : 1);
  const double copies = threeAxis ? 1 : 3;
  const double b = std::max(meanAbsolute, 0.25);
  NoiseModel m;
  m.meanAbsolute = meanAbsolute;
  m.lambda = 2 * copies * b * std::log(values);
  m.expectedFitness = meanAbsolute * 3 * n * n;
  return m;
}

std::vector<Rudavi> residualPeaks(const Proj* input, const Proj* drawn, int n, ProjectionMode mode,
                                  int count, double least, int (*voxel)(int, int, int)) {
  struct Peak {
    int value, x, y;
  };
  const auto res = [&](int block, int a, int b) {
    const std::size_t i =
        static_cast<std::size_t>(block) * n * n + static_cast<std::size_t>(a) * n + b;
    return input[i] - drawn[i];
  };
  std::vector<Peak> peaks;
  for (int x = 0; x < n; ++x)
    for (int y = 0; y < n; ++y) {
      const int v = res(0, x, y);
      if (v <= 0 || v < least) continue;
      bool top = true;
      for (int dx = -1; dx <= 1 && top; ++dx)
        for (int dy = -1; dy <= 1 && top; ++dy) {
          const int u = x + dx, w = y + dy;
          if ((dx != 0 || dy != 0) && u >= 0 && u < n && w >= 0 && w < n) {
            const int o = res(0, u, w);
            // Of a plateau only its first point in scan order counts.
            if (o > v || (o == v && (dx < 0 || (dx == 0 && dy < 0)))) top = false;
          }
        }
      if (top) peaks.push_back(Peak{v, x, y});
    }
  std::stable_sort(peaks.begin(), peaks.end(),
                   [](const Peak& a, const Peak& b) { return a.value > b.value; });
  if (static_cast<int>(peaks.size()) > count) peaks.resize(static_cast<std::size_t>(count));
  std::vector<Rudavi> spheres;
  for (const Peak& p : peaks) {
    int z = n / 2;
    if (mode == ProjectionMode::kZOnly && voxel) {
      // The middle of the longest empty run of the drawn column: the new
      // sphere overlaps the drawn ones least there.
      int bestLength = 0;
      for (int c = 0, run = 0; c <= n; ++c) {
        if (c < n && voxel(p.x, p.y, c) == 0) {
          ++run;
          continue;
        }
        if (run > bestLength) {
          bestLength = run;
          z = c - (run + 1) / 2;
        }
        run = 0;
      }
    }
    if (mode == ProjectionMode::kThreeAxis) {
      int most = INT_MIN;
      for (int c = 0; c < n; ++c) {
        const int side = res(1, p.x, c) + res(2, p.y, c);
        if (side > most) {
          most = side;
          z = c;
        }
      }
    }
    spheres.push_back(Rudavi{p.x, p.y, z, clampTunedRadius(p.value / 2)});
  }
  return spheres;
}
