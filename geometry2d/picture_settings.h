#pragma once
// Process-wide geometric values shared by the whole 2D side.

// Side of the square picture in pixels; coordinates lie in [0, pic_size).
// Written by read_init whenever a settings file holds PIC_SIZE; nothing else
// changes it during a run.
extern int pic_size;

// Smallest radius allowed for any circle of a configuration. Written by the
// generator's -m option; lowered for the duration of one feasibility test and
// restored afterwards by is_radius_safe.
extern double min_search_radius;
