#pragma once
// How a 2D configuration is scored against measured projections: the one
// score that survivor selection (selection.h), the tuned polish
// (tuned_refinement.h) and the judge (judge/scores2d.h) all use.
//
// conf is projected at every angle of the settings on the picture's
// detector (DetectorGeometry::ofPicture), with proj_fast, or with proj angle
// by angle when the projector is kExact; with n = nr_objects its score is
//   kUnscored                                        when n > penalty_count
//                                                    or n < 1,
//   proj_weight * E + penalty_weight * penalty_table[n - 1]  otherwise,
// E being the sum over angles k and bins j of |trunc(bin - measured[k *
// pic_size + j])|: only the whole part of each difference counts. The terms
// are added in angle and bin order, each as proj_weight * |t| + sum: the bits
// of the score are behaviour.

#include <ctime>
#include <vector>

#include "acquisition2d/init_settings.h"
#include "acquisition2d/projection.h"
#include "geometry2d/circ_conf.h"
#include "support/wall_clock.h"

// What a configuration is scored against: the settings' angles (proj_num of
// them) and projector, the measured projections (proj_num rows of pic_size
// values), the penalty table (penalty_count entries) and the weights.
struct Measured2d {
  const double* measured = nullptr;
  const InitParams* settings = nullptr;
  int penalty_count = 0;
  const double* penalty_table = nullptr;
  double proj_weight = 0;
  double penalty_weight = 0;
};

// What a score can tell beside itself, when asked for: the sum of the
// untruncated absolute differences (`residual`), and the proj_num * pic_size
// differences bin - measured, view after view (left empty for a
// configuration the table does not cover).
struct ScoreDetail {
  double residual = 0;
  std::vector<double>* differences = nullptr;
};

// The projections a score is made from, kept between calls so that scoring
// many configurations allocates nothing per configuration; `seconds` adds up
// the time spent projecting, on `clock`.
class ScoreWorkspace {
 public:
  explicit ScoreWorkspace(wall_clock::Clock clock = nullptr)
      : clock_(clock), kernel_(proj_kernel()) {}
  int seconds = 0;  // whole seconds, as the timers add them up

 private:
  friend double score(const CircConf&, const Measured2d&, Projector, ScoreWorkspace&, ScoreDetail*);
  friend void score_two(const CircConf&, const CircConf&, const Measured2d&, Projector,
                        ScoreWorkspace&, double&, double&);
  std::vector<Projection> records_;
  std::vector<Projection*> items_;
  std::vector<Projection> second_records_;  // score_two's second configuration
  std::vector<Projection*> second_items_;
  wall_clock::Clock clock_;
  ProjKernel kernel_;  // the form of the scoring loop: proj_kernel()'s
};

// The score of conf, projected with `projector`. `detail`, when given,
// receives the residual and the differences.
double score(const CircConf& conf, const Measured2d& against, Projector projector,
             ScoreWorkspace& workspace, ScoreDetail* detail = nullptr);

// The scores of a and b, each exactly score(a, ...) and score(b, ...) without
// details. Their sums are formed side by side, term by term in the order of
// each, so that the processor overlaps the two chains of additions.
void score_two(const CircConf& a, const CircConf& b, const Measured2d& against, Projector projector,
               ScoreWorkspace& workspace, double& score_a, double& score_b);
