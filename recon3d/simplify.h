#pragma once
// Removal of redundant spheres: a sphere lying wholly inside another sphere
// of the same configuration adds nothing to the drawing.

#include <cstddef>
#include <vector>

#include "recon3d/run_context.h"
#include "sphere3d/voxelbreed.h"

// Simplifies every configuration of pop[0 .. popSize-1] in place. Fitness
// values, the worst member and the best values are not touched: no removal
// changes a drawing. Returns 1, or 0 after printing "Can't allocate memory
// for list of deletable items.\n" or "Can't allocate memory for temporary
// data.\n"; configurations before the failing one stay simplified. The
// first form marks the spheres and makes the new arrays on the calling
// thread, the second on the run's scoring threads; both give the same
// configurations. When the marking of all configurations at once cannot
// get its lists, the pass is made again one configuration at a time on the
// calling thread, and only a failure there counts.
int simplify(Conf* pop, int popSize);
int simplify(SphereRunContext& run, Conf* pop, int popSize);

// Whether sphere `inner` lies inside sphere `outer`, touching from inside
// included: r_outer >= r_inner and r_outer >= r_inner + d, with d the
// distance of the centres (squares summed exactly in integers, root and sum
// in double). Defined for every pair of 32-bit spheres.
bool sphereContains(const Rudavi& outer, const Rudavi& inner);

// The deletable spheres of `conf`, ascending, in `doomed` (emptied first):
// sphere j is deletable when some other sphere contains it, except that of
// identical spheres the first copy is not deletable for its copies. False,
// with `doomed` empty, when the list (room for n indices) cannot be
// allocated; nothing else can fail. markDeletablePairwise tries every pair.
// markDeletable gives the same list from the pairs whose bounding boxes
// nest, with scratch memory kept per thread; when that memory cannot be
// had, it tries every pair instead.
bool markDeletable(const Conf& conf, std::vector<std::size_t>& doomed);
bool markDeletablePairwise(const Conf& conf, std::vector<std::size_t>& doomed);
