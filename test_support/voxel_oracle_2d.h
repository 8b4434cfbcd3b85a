#pragma once
// The plain 2D pixel reference of the tests: the drawing rule of a pipe
// configuration written out pixel by pixel, sharing nothing with the
// judge's renderer it checks. Pixel (j, i) (column j, row i, rows from
// y = 0) is set when it lies on or inside the wall (entry 0) and strictly
// outside the bore (entry 1), or on or inside an inclusion (entries 2 on):
// on or inside a circle means (j - x)^2 + (i - y)^2 <= r^2, evaluated in
// that order in double precision. Exact for whole-number circles; the
// callers that compare counts with a renderer keep to those. Header only.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "geometry2d/circ_conf.h"

namespace test_support {

inline bool circleHolds(const Circle& c, int j, int i) {
  const double dx = j - c.x, dy = i - c.y;
  return dx * dx + dy * dy <= c.r * c.r;
}

// The picture of side `size` of conf's first nr_objects entries, pixel
// (j, i) at i * size + j: 1 where set.
inline std::vector<std::uint8_t> oraclePicture(const CircConf& conf, int size) {
  std::vector<std::uint8_t> picture;
  picture.reserve(static_cast<std::size_t>(size) * size);
  for (int i = 0; i < size; ++i)
    for (int j = 0; j < size; ++j) {
      bool on = circleHolds(conf.data[0], j, i) && !circleHolds(conf.data[1], j, i);
      for (int k = 2; k < conf.nr_objects; ++k) on = on || circleHolds(conf.data[k], j, i);
      picture.push_back(on);
    }
  return picture;
}

}  // namespace test_support
