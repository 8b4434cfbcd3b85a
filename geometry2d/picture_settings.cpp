/*
 * Defines both shared values with the defaults that hold until overwritten.
 */
#include "geometry2d/picture_settings.h"

int pic_size = 100;
double min_search_radius = 5.0;
