#include "recon2d/timers.h"

OperatorTimes operator_times;
std::time_t s_time = 0;

std::time_t wall_clock() { return std::time(nullptr); }
