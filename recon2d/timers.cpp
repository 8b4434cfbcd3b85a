/*
 * Defines the process-wide accumulators and seed time, all starting at zero.
 */
#include "recon2d/timers.h"

OperatorTimes operator_times;
std::time_t s_time = 0;
