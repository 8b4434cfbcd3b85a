#pragma once
// The draws and clamps that the operators of both 3D searches share (the
// genetic algorithm's in offspring_operators.cpp, the tuned search's in
// tuned_search.cpp). `draws` is the sequence the draws come from:
// stdgen::ProcessSequence, or a stdgen::Sequence replaying a member's draws.
// This is also where the size of a mutation's step is chosen: the genetic
// algorithm's shifts of -15 ... +15 (drawShift), the tuned search's step
// scale per offspring (drawStepScale), bounded by the sphere (moveScale,
// resizeScale).

#include "sphere3d/voxelbreed.h"
#include "support/random.h"

// One probability test: draws u = rand() / 32767 and passes when the
// probability is strictly greater. So P <= 0 never passes, P = 1 passes
// unless the draw is 32767, and P > 1 always passes.
template <class Draws>
bool drawPasses(Draws& draws, double probability) {
  const double u = draws.rand() / static_cast<double>(stdgen::kRandMax);
  return probability > u;
}

// The sphere an operator changes: an index draw only when there is a choice.
template <class Draws>
int drawSphereIndex(Draws& draws, int n) {
  return n > 1 ? draws.rand() % n : 0;
}

// The genetic algorithm's step: a shift of -15 ... +15, one draw.
inline constexpr int kShiftReach = 15;
template <class Draws>
int drawShift(Draws& draws) {
  return draws.rand() % (2 * kShiftReach + 1) - kShiftReach;
}

// The tuned search's step scales; one draw picks one. A move shifts each
// axis by -s ... +s, a resize the radius by 1 ... s either way; the largest
// is the genetic algorithm's reach.
inline constexpr int kStepScales[] = {1, 2, 4, kShiftReach};
inline constexpr int kStepScaleCount = 4;
template <class Draws>
int drawStepScale(Draws& draws) {
  return kStepScales[draws.rand() % kStepScaleCount];
}

// The tuned search's step scale bounded by the sphere it changes, so that a
// small sphere takes small steps: a move by 2 r, a resize by r (at least 1
// each).
inline int moveScale(const Rudavi& s, int scale) {
  return scale < 2 * s.r ? scale : (s.r > 0 ? 2 * s.r : 1);
}
inline int resizeScale(const Rudavi& s, int scale) {
  return scale < s.r ? scale : (s.r > 0 ? s.r : 1);
}

// A centre coordinate clamped into the cube, 0 ... picSize - 1.
inline int clampCentre(int c) { return c < 0 ? 0 : (c >= picSize ? picSize - 1 : c); }

// The radius rule: at most 4 becomes 5, then at least picSize becomes
// picSize - 1.
inline int clampRadius(int r) {
  if (r <= 4) r = 5;
  if (r >= picSize) r = picSize - 1;
  return r;
}
