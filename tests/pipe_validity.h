#pragma once
// Validity of a pipe configuration read back from text. A circle-list file or
// a printed configuration keeps six significant digits, so a configuration
// that was valid when the program held it in double precision may break a
// rule by a few hundred-thousandths once read back: an inclusion grown until
// it touches the bore, or another inclusion, ends up touching it "from the
// outside". The rules are therefore applied with a tolerance for that
// rounding; a real fault (an overlap or a protrusion of a hundredth of a
// pixel or more) still breaks them.

#include <cmath>
#include <sstream>
#include <string>

#include "geometry2d/circ_conf.h"

namespace pipe_check {

// Six significant digits of coordinates below 100 (an error of at most 5e-5
// each, widened from single precision) and up to four such values in one
// rule. About one configuration in three thousand that the generator builds
// needs some of it.
inline constexpr double kTextTolerance = 5e-4;

// "" when `c` is valid up to the tolerance, else which rule it breaks.
inline std::string broken_rule(const CircConf& c, int picture_side, double min_radius,
                               double tol = kTextTolerance) {
  const auto dist = [](const Circle& a, const Circle& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
  };
  std::ostringstream why;
  if (c.nr_objects < 2 || static_cast<int>(c.data.size()) < c.nr_objects) {
    return "fewer than two entries";
  }
  const Circle& wall = c.data[0];
  const Circle& bore = c.data[1];
  if (wall.x - wall.r < -tol || wall.y - wall.r < -tol || wall.x + wall.r >= picture_side + tol ||
      wall.y + wall.r >= picture_side + tol)
    return "the wall leaves the picture";
  if (dist(wall, bore) + bore.r >= wall.r + tol) return "the bore is not inside the wall";
  for (int k = 0; k < c.nr_objects; ++k) {
    if (c.data[k].r < min_radius - tol) {
      why << "entry " << k << " is smaller than the smallest radius";
      return why.str();
    }
  }
  for (int a = 2; a < c.nr_objects; ++a) {
    for (int b = a + 1; b < c.nr_objects; ++b) {
      if (dist(c.data[a], c.data[b]) - (c.data[a].r + c.data[b].r) < -tol) {
        why << "inclusions " << a << " and " << b << " overlap";
        return why.str();
      }
    }
  }
  for (int k = 2; k < c.nr_objects; ++k) {
    if (dist(bore, c.data[k]) - (bore.r - c.data[k].r) > tol) {
      why << "inclusion " << k << " reaches out of the bore";
      return why.str();
    }
  }
  return "";
}

}  // namespace pipe_check
