#include "recon2d/timers.h"

int proj_time = 0;
int cond_time = 0;
int mut1_time = 0;
int mut2_time = 0;
int mut3_time = 0;
int mut4_time = 0;
std::time_t s_time = 0;
