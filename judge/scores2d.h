#pragma once
// The scores of a 2D reconstruction against its ground truth.

#include <optional>
#include <string>
#include <vector>

#include "acquisition2d/init_settings.h"
#include "geometry2d/circ_conf.h"
#include "judge/centre_matching.h"
#include "judge/overlap.h"
#include "judge/score_line.h"

// A judged case: the run's acquisition settings (pic_size is the
// process-wide value they set), its measured projections (proj_num rows of
// pic_size values) and its scorer's penalty table and weights; the true and
// the reconstructed configuration, with the settings' coefficients.
//
// A noisy case (a noise metadata file stands beside the measured file,
// support/noise_metadata.h): `measured` holds the noise-free projections the
// metadata names, `noisyMeasured` the file given, which is what the run saw.
struct Case2d {
  InitParams settings;
  std::vector<double> measured;
  std::vector<double> noisyMeasured;  // empty: the case has no noise
  std::vector<double> penaltyTable;
  double projWeight = 0, penaltyWeight = 0;
  CircConf truth, result;
  // A diagnostic line (without its line end) to show even though the case
  // was read, or empty: the settings file was missing and its defaults
  // stand.
  std::string note;
  std::vector<std::string> read;  // every file the case was read from
};

// The projector a score is computed with: the run's own (what PROJECTOR of
// its settings names: proj_fast, all angles at once, with the chords of angle
// 0 shared where the start positions agree, unless it says EXACT) or the
// exact one (proj, angle by angle).
enum class ScoreProjector { kRun, kExact };

// The run's score of conf: proj_weight * sum |trunc(bin - measured)| +
// penalty_weight * penalty_table[nr_objects - 1], or 1e7 when the table has
// no entry for nr_objects; with the run's projector this is exactly the value
// its survivor selection gives conf.
double runScore(const CircConf& conf, const Case2d& c, ScoreProjector projector);
// The same against other measured values of the case's shape (the noisy ones).
double runScore(const CircConf& conf, const Case2d& c, ScoreProjector projector,
                const std::vector<double>& measured);

struct Scores2d {
  int picSize = 0;
  double fitnessTruth = 0, fitnessTruthExact = 0;
  double fitnessResult = 0, fitnessResultExact = 0;
  // A noisy case: the four against the noisy projections; the truth's are
  // the data's own error, which a search cannot be asked to go below.
  bool noisy = false;
  double fitnessTruthNoisy = 0, fitnessTruthExactNoisy = 0;
  double fitnessResultNoisy = 0, fitnessResultExactNoisy = 0;
  Overlap pixels;                       // truth first, result second, of the rendered pictures
  int countTruth = 0, countResult = 0;  // inclusions
  CentreMatching matching;              // of the inclusions
  double wallCentreError = 0, wallRadiusError = 0;
  double boreCentreError = 0, boreRadiusError = 0;
  double rnmp() const;  // misclassified pixels / truth pixels; NaN for none
};

// Uses the process-wide pic_size.
Scores2d scoreCase2d(const Case2d& c);

// The printed keys, in this order: n fitness_truth fitness_truth_exact
// fitness_result fitness_result_exact (a noisy case: fitness_truth_noisy
// fitness_truth_exact_noisy fitness_result_noisy fitness_result_exact_noisy)
// pixels_truth pixels_result
// misclassified rnmp dice jaccard count_truth count_result matched
// centre_error_x centre_error_y radius_error wall_centre_error
// wall_radius_error bore_centre_error bore_radius_error.
ScoreLine scoreLine2d(const Scores2d& s);

// Where a 2D case comes from. The files left empty default to those beside
// `init`, where the reconstruction reads them: "toReconstruct_filter_o.t",
// "penalty.t" and "parameters.t". A penalty or parameters file that is
// missing gives the driver's defaults when it was not named, and is an error
// when it was; the measured projections must exist.
struct Case2dFiles {
  std::string truth, result, init;
  std::string measured, penalty, parameters;
};

// Reads a case (and sets pic_size); "" on success, else a whole diagnostic
// line without its line end ("truthscore: ..."). A settings file that does
// not exist gives the defaults the programs use then (four views at 0, 45,
// 90 and 135 degrees, noise on, pic_size unchanged: 100) and a note. A noise
// metadata file beside the measured file makes the case noisy; it must
// describe that file, and the noise-free file it names must hold as many
// values.
std::string loadCase2d(const Case2dFiles& files, Case2d& c);
