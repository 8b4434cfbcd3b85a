#pragma once
// The scores of a 3D reconstruction against its ground truth.

#include <cstdint>
#include <string>
#include <vector>

#include "judge/centre_matching.h"
#include "judge/score_line.h"
#include "judge/voxel_volume.h"
#include "sphere3d/voxelbreed.h"

// A judged case: the projections (side n, 3 n^2 values, counted as `mode`
// says), the true configuration and the reconstructed one.
//
// A noisy case (a noise metadata file stands beside the projections file,
// support/noise_metadata.h): `projections` are the noise-free ones the
// metadata names, `noisyProjections` the file given, which is what the
// search saw.
struct Case3d {
  int n = 0;
  ProjectionMode mode = ProjectionMode::kZOnly;
  std::vector<Proj> projections;
  std::vector<Proj> noisyProjections;  // empty: the case has no noise
  Conf truth;
  Conf result;
  std::vector<std::string> notes;  // warnings of the readers, whole lines for standard error
  std::vector<std::string> read;   // every file the case was read from
};

struct Scores3d {
  ProjectionMode mode = ProjectionMode::kZOnly;
  int n = 0;
  std::int64_t fitnessTruth = 0, fitnessResult = 0;  // against the (noise-free) projections
  // A noisy case: the same against the noisy projections; the truth's is
  // the data's own error, which a search cannot be asked to go below.
  bool noisy = false;
  std::int64_t fitnessTruthNoisy = 0, fitnessResultNoisy = 0;
  Overlap voxels;        // truth first, result second
  Overlap mirrorVoxels;  // z-mirrored truth first, result second
  Overlap footprint;     // x-y footprints
  int countTruth = 0, countTruthVisible = 0;
  int countResult = 0, countResultPruned = 0;
  CentreMatching matching;  // visible truth spheres to the pruned result's
  // z-only mode: the same against the truth mirrored in z, which z-only
  // projections cannot tell from the truth; its pairs give matched_mirror.
  CentreMatching mirrorMatching;
  bool truthReproduces() const { return fitnessTruth == 0; }

  // misclassified voxels / truth voxels; NaN for an empty truth.
  double rnmp() const;
};

// The fitness of conf against 3 n^2 projection values in that mode. In
// z-only mode it is the programs' own evaluator, so the value is the one
// voxelbreed prints for the same configuration.
std::int64_t projectionFitness(const Conf& conf, const std::vector<Proj>& projections, int n,
                               ProjectionMode mode);

Scores3d scoreCase3d(const Case3d& c);

// The printed keys, in this order: mode n fitness_truth fitness_result
// (a noisy case: fitness_truth_noisy fitness_result_noisy) voxels_truth voxels_result misclassified
// rnmp dice jaccard dice_mirror dice_best dice_footprint count_truth count_truth_visible
// count_result count_result_pruned matched centre_error_x centre_error_y centre_error_z
// radius_error, then (z-only mode) matched_mirror, and truth_reproduces
// (1 when the truth's fitness is 0, else 0).
ScoreLine scoreLine3d(const Scores3d& s);

// Reads the three files of a case; "" on success, else a whole diagnostic
// line without its line end ("truthscore: ...").
std::string loadCase3d(const std::string& truthPath, const std::string& resultPath,
                       const std::string& projectionsPath, Case3d& c);
