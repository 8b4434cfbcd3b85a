#pragma once
// The 2D pipe configuration: entry 0 is the outer wall, entry 1 the bore,
// entries 2 and up the inclusions inside the bore.

#include <vector>

struct Circle {
  double x;
  double y;
  double r;
};

struct CircConf {
  int nr_objects = 0;        // entries in use, the two pipe circles included
  std::vector<Circle> data;  // the entries; may hold more room than nr_objects
  double lac_cyl = 0.0;      // attenuation of the wall ring (entry 0 minus entry 1)
  double lac_circ = 0.0;     // attenuation of every inclusion
};
