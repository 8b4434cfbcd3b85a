#pragma once
// Reading a sphere configuration file back: the judge reads truths and
// results with it, spherecast a user's own phantom (--spheres).

#include <string>

#include "sphere3d/voxelbreed.h"

// A sphere configuration file: the count, then x y z r per sphere, any white
// space between numbers (numbers as "%d" reads them, clamped to the int
// range). "" or the reason it is refused: a count that is missing, not a
// number, negative or above maxSpheres; a sphere with fewer than four
// numbers; anything but white space after the last sphere; or the system's
// reason when it cannot be read. `conf` is changed only on success.
std::string readConfFile(const std::string& path, Conf& conf, int maxSpheres);
