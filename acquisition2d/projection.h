#pragma once
// Parallel-beam projections of a pipe configuration and their noise.
//
// A bin holds the line integral of attenuation along one ray: the wall ring
// with lac_cyl, every inclusion with lac_circ, the bore with nothing. Angles
// are in degrees; all callers use detector positions 0 ... pic_size - 1,
// spacing 1 and the rotation centre ((pic_size - 1)/2, (pic_size - 1)/2).

#include <vector>

#include "geometry2d/circ_conf.h"

// One projection at one angle. Bin j belongs to detector position
// lo + j * step.
struct Projection {
  double angle = 0.0;  // degrees, as passed by the caller
  double lo = 0.0;     // lower detector bound (the smaller one given)
  double hi = 0.0;     // upper detector bound; a position at hi or beyond is never accumulated
  double cx = 0.0;     // rotation centre
  double cy = 0.0;
  double step = 1.0;         // spacing of detector positions, > 0
  int nr_bins = 0;           // (hi - lo + 1) / step truncated toward zero
  std::vector<double> bins;  // nr_bins values, refilled by every projection call
};

// A set of projections. The set owns only its pointer array; the records
// belong to whoever created them.
struct ProjSet {
  int count = 0;
  std::vector<Projection*> items;
};

// Chords remembered between projections (acquisition2d/projection_walk.h).
struct ChordMemo;

// The forms of the projectors' walk over the detector positions. Every form
// gives the same bins bit for bit; kAvx2 takes four positions at once where
// every position is a double exactly (a step that is a power of two, such as
// the callers' 1, and lo a whole multiple of it), and walks one at a time
// elsewhere.
enum class ProjKernel {
  kPortable,  // one position at a time; any processor
  kAvx2,      // four positions at a time; x86-64 processors with AVX2
};

// Whether this build and this processor can run `kernel`.
bool proj_kernel_available(ProjKernel kernel);

// The form proj and proj_fast use, chosen on first use for the whole
// process: the one the environment variable RECONBENCH_KERNEL names
// ("portable" or "avx2"), else the fastest available. A name that is no
// form, or a form the processor cannot run, is said on standard error and
// the fastest available one is taken.
ProjKernel proj_kernel();

// "portable" and "avx2" name their forms; false for anything else (kernel
// unchanged).
bool parse_proj_kernel(const char* text, ProjKernel& kernel);
const char* proj_kernel_name(ProjKernel kernel);

// Fills `projection` with the projection of `conf` (at least the two pipe
// entries) at `angle`, detector bounds lo and hi (swapped when hi <= lo),
// rotation centre (cx, cy) and spacing step > 0. Sums per bin: inclusions in
// entry order, then the wall, then minus the bore. Positions whose index
// would reach nr_bins (possible only with step > 1 and hi - lo not a whole
// multiple of step) are skipped.
void proj(Projection& projection, const CircConf& conf, double angle, double lo, double hi,
          double cx, double cy, double step);
// The same with the given form, which must be available, and the given
// chord memo (none: nullptr), the pipe's chords remembered between calls.
// The call above uses proj_kernel() and a memo of its thread's own; every
// form, with or without a memo, gives the same bits.
void proj(Projection& projection, const CircConf& conf, double angle, double lo, double hi,
          double cx, double cy, double step, ProjKernel kernel, ChordMemo* memo);

// Asks the processor to fetch the memory that proj_views (and proj_fast)
// will read for conf's wall and bore at these angles from the calling
// thread's chord memo, so that it arrives while other work runs. Changes
// nothing else.
void prefetch_pipe(const CircConf& conf, const double* angles, int count, double lo, double hi,
                   double cx, double cy, double step);

// proj at `count` angles at once: projections[k] receives exactly what
// proj gives at angles[k], bit for bit (the exact scorer's call).
void proj_views(Projection* const* projections, const CircConf& conf, const double* angles,
                int count, double lo, double hi, double cx, double cy, double step);
// The same with the given form and chord memo, as proj.
void proj_views(Projection* const* projections, const CircConf& conf, const double* angles,
                int count, double lo, double hi, double cx, double cy, double step,
                ProjKernel kernel, ChordMemo* memo);

// The same for `count` >= 1 angles at once: projections[k] receives the
// projection at angles[k]. One angle gives exactly the bins of proj. With
// several angles the wall and bore chords, and an inclusion's chords when
// its start index and start position agree for every angle, are computed
// once from angle 0 and used for every angle.
void proj_fast(Projection* const* projections, const CircConf& conf, const double* angles,
               int count, double lo, double hi, double cx, double cy, double step);
// The same with the given form and chord memo, as proj.
void proj_fast(Projection* const* projections, const CircConf& conf, const double* angles,
               int count, double lo, double hi, double cx, double cy, double step,
               ProjKernel kernel, ChordMemo* memo);

// The detector coordinate at which a parallel beam at `angle` (degrees) sees
// the point (x, y), rotation centre (cx, cy): what proj uses for a circle's
// centre.
double detector_coordinate(double angle, double x, double y, double cx, double cy);

// Adds uniform noise of `perc` per cent of the projection's largest value to
// every bin and clamps at 0. Draws exactly nr_bins numbers from the standard
// generator, in bin order, all before any bin changes.
void add_noise(Projection& projection, double perc);
