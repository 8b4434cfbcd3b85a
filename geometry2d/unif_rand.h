#pragma once
#include "support/random.h"

// A uniform double in [0, 1]: one draw of the standard generator / 32767.
inline double unif_rand() { return static_cast<double>(stdgen::rand()) / stdgen::kRandMax; }
