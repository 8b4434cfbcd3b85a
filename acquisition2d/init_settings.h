#pragma once
// The 2D acquisition settings and their file "init.t": KEY = VALUE lines
// giving the number and angles of the projections, the noise, the picture
// size and the attenuation coefficients.

#include <string>
#include <vector>

// How the reconstruction scores a candidate against the measured
// projections (key PROJECTOR). proj_fast reuses the chords of angle 0 for the
// wall and the bore at every angle, exact only for a pipe centred on the
// rotation centre; the generator centres it half a pixel away from it, so
// even the true configuration of a noise-free case scores above 0 with it.
enum class Projector {
  kFast,     // FAST, or no PROJECTOR line: proj_fast, the scorer the bench always had
  kExact,    // EXACT: proj at every angle, the projector that made the case
  kUnknown,  // any other value: scored as kFast
};

// What read_init fills. Defaults depend on whether the file exists (see
// read_init).
struct InitParams {
  int proj_num = 0;                // number of projections (key PROJ_NUM)
  std::vector<double> proj_angle;  // angles in degrees, file order; empty: no array allocated
  bool noise = false;              // set by the mere presence of a NOISE_PERC line
  double noise_perc = 0.0;         // noise amplitude, per cent of a projection's largest value
  double lac_cyl = 1.0;            // attenuation of the pipe wall (key LAC_CYL)
  double lac_circ = 1.0;           // attenuation of the inclusions (key LAC_CIRC)
  Projector projector = Projector::kFast;  // the reconstruction's scorer (key PROJECTOR)
};

// Largest PROJ_NUM that read_init allocates an angle array for. A larger
// value still sets proj_num, but no array is allocated and its angles are
// ignored, so the count cannot match and the result is -1: a damaged file
// must not make the reader ask for gigabytes.
inline constexpr int kMaxProjNum = 65536;

// Reads the settings file `name` into `settings` (which need not be
// initialised). Lines are read 255 characters at a time (a longer line is
// split), upper-cased, and parsed as " KEY = VALUE"; unknown keys, comments
// and blank lines are ignored. VALUE is a run of ". 0-9 E + -", except for
// PROJECTOR, whose value is a word of letters, digits and underscores. Side effect: a PIC_SIZE line
// sets the process-wide pic_size.
//
// A missing file is not an error: settings become four noisy projections
// (0, 45, 90, 135 degrees, 15 per cent) and the result is 1. Otherwise the
// result is 1 when the number of stored angles equals proj_num, else -1
// (settings are still filled). A second PROJ_NUM line starts the angle list
// afresh: the angles after it are the ones kept.
//
// A file larger than support/bounded_read.h's bound (64 MiB), or one that
// never ends (/dev/zero), is not read at all: the result is kInitTooLarge and
// neither the settings nor pic_size change.
int read_init(const char* name, InitParams& settings);
inline constexpr int kInitTooLarge = -2;

// The first setting that is not a finite number (a value such as 1e400 that
// overflows a double), so that no projection is ever made of it: "LAC_CYL",
// "LAC_CIRC", "NOISE_PERC" or "PROJ_ANGLE", with its value in `value`;
// null when all are finite.
const char* first_non_finite_setting(const InitParams& settings, double& value);

// Why read_init refused the file named `shown` (its result -1): the line for
// standard error, without the program's name.
std::string angle_count_refusal(const std::string& shown, const InitParams& settings);

// Converts the zero-terminated `text` to upper case in place with toupper;
// does nothing for a null pointer.
void strupcase(char* text);
