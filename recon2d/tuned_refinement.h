#pragma once
// The end of the tuned 2D search (a tenth value 1 in "parameters.t"; its
// two further mutations are in mutation.h): the best configuration is
// polished, refined locally and changed in its inclusions where the
// projections show material missing or in excess. Every configuration is
// scored by the one 2D score (score.h).

#include <vector>

#include "acquisition2d/init_settings.h"
#include "recon2d/mutation.h"
#include "recon2d/population.h"

// What a configuration is scored against, as survivor selection scores it.
struct PipeScoring {
  const double* measured = nullptr;
  const InitParams* settings = nullptr;
  const std::vector<double>* penalty_table = nullptr;
  double proj_weight = 0;
  double penalty_weight = 0;
};

// The score survivor selection gives conf (one evaluation, counted in pop).
double score_pipe(Population& counter, const CircConf& conf, const PipeScoring& scoring);

// A configuration's score beside what the score cannot see: only the whole
// part of each bin's difference counts, so the score stays flat while a
// circle moves by a fraction of a pixel; the sum of the untruncated absolute
// differences (`residual`) does not, and orders two equal scores.
struct PipeFit {
  double score = kUnscored;
  double residual = 0;
};

// a is better than b: a lower score, or the same score and a lower residual.
bool better_fit(const PipeFit& a, const PipeFit& b);

// One evaluation of conf (counted in counter), projected as survivor
// selection projects it: `score` is exactly score_pipe's. When `differences`
// is given it receives the proj_num * pic_size differences bin - measured,
// view after view (left empty for a configuration the table does not cover).
PipeFit fit_pipe(Population& counter, const CircConf& conf, const PipeScoring& scoring,
                 std::vector<double>* differences = nullptr);

// Local refinement of `conf` (valid, with its fit `fit`), no random draws:
// for the steps 1, 0.5, 0.25, 0.1, 0.05, 0.02, 0.01, 0.005, 0.002 and
// 0.001 px in turn, passes over every entry (wall, bore, inclusions) and
// its x, y and r, each by +step and -step; a change that keeps the
// configuration valid and gives a better fit (better_fit) is kept at once;
// a step ends after a pass without a change. Returns the refined fit; conf
// is changed in place and stays valid.
PipeFit refine_pipe(Population& counter, CircConf& conf, PipeFit fit, const PipeScoring& scoring);

// Where material is missing most surely: the point of the bore (a whole
// pixel position at which an inclusion of min_search_radius fits inside the
// bore) whose smallest missing amount over the views is largest, the
// missing amount of a view being measured - bin at the point's detector
// coordinate (linear between the two bins around it). `differences` as
// fit_pipe gives them. Returns false when no point shows anything missing.
struct MissingPeak {
  double x = 0;
  double y = 0;
  double amount = 0;  // the smallest missing amount over the views, > 0
};
bool missing_peak(const CircConf& conf, const std::vector<double>& differences,
                  const InitParams& settings, MissingPeak& peak);
// The `count` strongest such points apart from each other: the points with
// something missing, by their amount (scan order, y then x, among equals),
// each taken when it lies at least 2 min_search_radius from every point
// taken before; the first is missing_peak's. Empty where missing_peak
// finds nothing.
std::vector<MissingPeak> missing_peaks(const CircConf& conf, const std::vector<double>& differences,
                                       const InitParams& settings, int count);

// conf with one more inclusion at the peak, as its last entry: radius half
// the peak's amount (the missing chord through a circle's centre is its
// diameter), at least min_search_radius, 0.5 px smaller until it fits.
// When not even min_search_radius fits, the same radii again with the
// inclusions the new one overlaps made smaller, each until it only comes
// within kSplitGap of it: a circle grown over a true inclusion it does not
// cover blocks the insertion where material is missing, and no change of
// one circle alone undoes that. False when neither way gives a valid
// configuration (a circle made smaller may not fall below
// min_search_radius). out is valid when true.
bool with_inclusion_at(const CircConf& conf, const MissingPeak& peak, CircConf& out);

// The count criterion the polish chooses the inclusion count by: the score
// without its penalty-table term (the table says which counts to expect, and
// the polish must be free to leave them) plus `price` per inclusion. The
// price is that of a Bayesian information criterion with Laplace noise of
// scale b estimated from the fit: 2 L1 / b + 3 ln M for an inclusion's three
// parameters, so in units of the misfit 1.5 b ln M, times proj_weight, with
// M = proj_num * pic_size
// bins and b the mean untruncated absolute difference per bin of the refined
// starting configuration, at least 0.5 (the score truncates each bin's
// difference, so differences below 1 are invisible to it). An inclusion is
// kept when it lowers the misfit by more than its price.
double count_criterion(const CircConf& conf, const PipeFit& fit, const PipeScoring& scoring,
                       double price);
double inclusion_price(const PipeFit& fit, const PipeScoring& scoring);
// The penalty table grown to `entries`, each new entry the last plus the
// table's last step (not below 0): the polish may go beyond the largest
// count the table covers.
std::vector<double> extended_penalty_table(const std::vector<double>& table, int entries);

// The structural changes the polish tries on a configuration of n entries
// (each valid one is refined, and kept when its refined count criterion is
// lower): removing inclusion i (n > 2, down to no inclusion); an inclusion
// added where material is missing most (missing_peak; n + 1 within the
// extended penalty table); inclusion i
// moved there instead; inclusion i split into two (split_inclusion) in
// kSplitDirections directions, 0, pi / kSplitDirections, ...; inclusion i
// replaced by two, each added where material is missing most once the one
// before is in place (a split into halves of equal area and fixed
// directions misses two true inclusions of unequal size under one circle).
// Added and moved inclusions are placed by with_inclusion_at.
inline constexpr int kSplitDirections = 4;
// The missing peaks (missing_peaks) an inclusion is added at, one trial each.
inline constexpr int kAddedPeaks = 4;

// The tuned search's end, no random draws: conf refined (refine_pipe), then,
// while its score is above `target` (the run's target value), rounds in
// which the structural changes are tried in the order above for i = 2, 3,
// ... and the first whose refined count criterion is strictly lower is kept
// (the score returned is the one with the extended table); at most
// kPolishRounds rounds, fewer when a round keeps nothing (8 until the
// changes grew: a round that keeps a small gain, a removal or a peak that
// patches noise, spends one of them, and seven-inclusion pipes ran out of
// rounds before a split they would have taken). Returns the final fit;
// conf stays valid.
inline constexpr int kPolishRounds = 32;
PipeFit polish_pipe(Population& counter, CircConf& conf, PipeFit fit, const PipeScoring& scoring,
                    double target);
