/* Preloaded by compare_outputs.sh: time() returns FIXED_CLOCK (seconds), so
 * clock-seeded runs and the timing report repeat exactly. */
#include <stdlib.h>
#include <time.h>

time_t time(time_t *out) {
  const char *fixed = getenv("FIXED_CLOCK");
  time_t now = fixed ? (time_t)strtoll(fixed, NULL, 10) : 0;
  if (out) *out = now;
  return now;
}
