/*
 * Reads the system time through a function whose address fits Clock.
 */
#include "support/wall_clock.h"

namespace wall_clock {

std::time_t now() { return std::time(nullptr); }

}  // namespace wall_clock
