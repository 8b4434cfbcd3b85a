#pragma once
// One-to-one matching of reconstructed objects (spheres, inclusions) to the
// true ones by centre distance, and the errors of the matched pairs.
//
// Tolerance: a result object matches a true object of radius r when their
// centres lie at most max(2, r / 2) voxels (pixels) apart. Two voxels absorb
// the unavoidable one-voxel uncertainty of small objects; half the radius
// lets a larger object be a little misplaced and still count as found.
//
// The matching pairs as many objects within tolerance as possible, and among
// all such matchings takes one of least total centre distance: the cost of a
// pair within tolerance is its distance, of any other pair a constant M
// larger than any sum of distances within tolerance, so one more pair within
// tolerance always lowers the total (Hungarian method, assignment.h).

#include <utility>
#include <vector>

// An object's centre and radius; z is 0 for a 2D object.
struct MatchObject {
  double x = 0, y = 0, z = 0, r = 0;
};

// Whether `result` lies within the tolerance of `truth`, decided on squared
// distances so that integer centres are compared exactly.
bool withinTolerance(const MatchObject& truth, const MatchObject& result);

struct CentreMatching {
  // (truth index, result index) of every matched pair, by truth index.
  std::vector<std::pair<int, int>> pairs;
  // Means over the matched pairs of |result - truth| per axis and of
  // |r_result - r_truth|; NaN when nothing matched.
  double errorX = 0, errorY = 0, errorZ = 0, errorR = 0;
  int matched() const { return static_cast<int>(pairs.size()); }
};

CentreMatching matchByCentre(const std::vector<MatchObject>& truth,
                             const std::vector<MatchObject>& result);
