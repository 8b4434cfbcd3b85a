#pragma once
// How much two sets of voxels (or pixels, or columns) of one grid overlap.

#include <cstdint>
#include <limits>

struct Overlap {
  std::int64_t first = 0, second = 0, both = 0;  // |A|, |B|, |A and B|
  std::int64_t either() const { return first + second - both; }
  // |A xor B|: the misclassified elements when A is the truth.
  std::int64_t differing() const { return first + second - 2 * both; }
  // |A xor B| / |A|: the misclassified share of the truth; NaN when the
  // truth is empty.
  double missRatio() const {
    if (first == 0) return std::numeric_limits<double>::quiet_NaN();
    return static_cast<double>(differing()) / static_cast<double>(first);
  }
  // 2 |A and B| / (|A| + |B|); 1 when both sets are empty.
  double dice() const {
    if (first + second == 0) return 1.0;
    return 2.0 * static_cast<double>(both) / static_cast<double>(first + second);
  }
  // |A and B| / |A or B|; 1 when both sets are empty.
  double jaccard() const {
    if (either() == 0) return 1.0;
    return static_cast<double>(both) / static_cast<double>(either());
  }
};
