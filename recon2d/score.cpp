/*
 * Turns the gap between a configuration's projections and the measured ones into one number, plus
 * a penalty chosen by its entry count. project() fills the workspace's records, and score() or
 * score_two() then sums over them view by view. The records are reused from call to call, so two
 * calls must not share a workspace at the same time. Rows of measured data are located with the
 * process-wide pic_size, which must equal their real length.
 */
#include "recon2d/score.h"

#include <cmath>
#include <cstddef>

#include "acquisition2d/detector_geometry.h"
#include "geometry2d/picture_settings.h"
#include "recon2d/population.h"
#include "recon2d/score_kernel.h"

namespace {

// Sizes `records` (and `items`, pointers to them) for `views` projections.
void size_records(std::vector<Projection>& records, std::vector<Projection*>& items, int views) {
  // An unchanged size means the vector was not reallocated, so the pointers in items still hold.
  // Any other size rebuilds both together.
  if (records.size() == static_cast<std::size_t>(views)) return;
  records.assign(static_cast<std::size_t>(views), Projection{});
  items.clear();
  for (Projection& p : records) items.push_back(&p);
}

// Projects conf at every view of the settings into `records`, adding the
// time taken to the workspace's seconds.
void project(const CircConf& conf, const InitParams& settings, int views, Projector projector,
             std::vector<Projection>& records, std::vector<Projection*>& items,
             wall_clock::Clock own_clock, int& seconds) {
  // Sized before the early return, so that zero views empties the records instead of leaving an
  // earlier call's.
  size_records(records, items, views);
  if (views < 1) return;
  const DetectorGeometry d = DetectorGeometry::ofPicture(pic_size);
  const wall_clock::Clock clock = own_clock ? own_clock : wall_clock::now;
  const std::time_t start = clock();
  if (projector == Projector::kExact) {
    proj_views(items.data(), conf, settings.proj_angle.data(), views, d.lo, d.hi, d.cx, d.cy,
               d.spacing);
  } else {
    proj_fast(items.data(), conf, settings.proj_angle.data(), views, d.lo, d.hi, d.cx, d.cy,
              d.spacing);
  }
  seconds += wall_clock::elapsed(start, clock());
}

// A negative proj_num counts as no views, which keeps the casts to size_t valid; the score is then
// the penalty alone.
int views_of(const Measured2d& against) {
  return against.settings->proj_num > 0 ? against.settings->proj_num : 0;
}

// Keeps the index nr_objects - 1 inside the table: with 3 entries, 1 to 3 objects pass, while 0
// and 4 do not.
bool covered(const CircConf& conf, const Measured2d& against) {
  return conf.nr_objects <= against.penalty_count && conf.nr_objects >= 1;
}

// Call only after covered() has passed. With 4 objects, penalty_table[3] = 2, a penalty weight of
// 10 and a sum of 5, the result is 25.
double with_penalty(const CircConf& conf, const Measured2d& against, double sum) {
  return against.penalty_weight * against.penalty_table[conf.nr_objects - 1] + sum;
}

// k is widened before the multiplication, so the offset is not computed in int. With pic_size 100,
// view 3 starts at element 300.
const double* measured_row(const Measured2d& against, int k) {
  return against.measured + static_cast<std::ptrdiff_t>(k) * pic_size;
}

}  // namespace

double score(const CircConf& conf, const Measured2d& against, Projector projector,
             ScoreWorkspace& workspace, ScoreDetail* detail) {
  const int views = views_of(against);
  std::vector<Projection>& records = workspace.records_;
  // Projection runs before the coverage check, so an uncovered configuration is still projected
  // and timed.
  project(conf, *against.settings, views, projector, records, workspace.items_, workspace.clock_,
          workspace.seconds);
  // Reset ahead of the coverage check, so an uncovered configuration does not return an earlier
  // call's details.
  if (detail) {
    detail->residual = 0;
    if (detail->differences) detail->differences->clear();
  }
  // A configuration the table does not cover (or one without its pipe
  // entries) is never read beyond the table.
  if (!covered(conf, against)) return kUnscored;

  double sum = 0;
  if (!detail) {
    // The same terms in the same order, without the details.
    for (int k = 0; k < views; ++k) {
      const Projection& p = records[static_cast<std::size_t>(k)];
      sum = add_truncated_differences(sum, p.bins.data(), measured_row(against, k), p.nr_bins,
                                      against.proj_weight, workspace.kernel_);
    }
    return with_penalty(conf, against, sum);
  }
  for (int k = 0; k < views; ++k) {
    const Projection& p = records[static_cast<std::size_t>(k)];
    const double* row = measured_row(against, k);
    for (int j = 0; j < p.nr_bins; ++j) {
      // Only the whole part of a difference counts: 0.9 and -0.9 add
      // nothing, 1.7 adds 1, -2.3 adds 2.
      const double d = p.bins[static_cast<std::size_t>(j)] - row[j];
      // Must stay the same expression as in the kernel, or asking for details would change the
      // score. With weight 0.5, sum 3 and d = -2.3, the sum becomes 4 while the residual grows by
      // 2.3.
      sum = against.proj_weight * std::fabs(std::trunc(d)) + sum;
      detail->residual += std::fabs(d);
      if (detail->differences) detail->differences->push_back(d);
    }
  }
  return with_penalty(conf, against, sum);
}

void score_two(const CircConf& a, const CircConf& b, const Measured2d& against, Projector projector,
               ScoreWorkspace& workspace, double& score_a, double& score_b) {
  // If either one is uncovered, both go through score(), which gives kUnscored to that one and the
  // normal value to the other.
  if (!covered(a, against) || !covered(b, against)) {
    score_a = score(a, against, projector, workspace);
    score_b = score(b, against, projector, workspace);
    return;
  }
  const int views = views_of(against);
  // b's pipe chords fetched while a is projected.
  if (projector == Projector::kExact && views > 0) {
    const DetectorGeometry d = DetectorGeometry::ofPicture(pic_size);
    prefetch_pipe(b, against.settings->proj_angle.data(), views, d.lo, d.hi, d.cx, d.cy, d.spacing);
  }
  project(a, *against.settings, views, projector, workspace.records_, workspace.items_,
          workspace.clock_, workspace.seconds);
  // b needs its own records, because the loop below reads both sets of projections together.
  project(b, *against.settings, views, projector, workspace.second_records_,
          workspace.second_items_, workspace.clock_, workspace.seconds);
  double sum_a = 0;
  double sum_b = 0;
  for (int k = 0; k < views; ++k) {
    const Projection& pa = workspace.records_[static_cast<std::size_t>(k)];
    const Projection& pb = workspace.second_records_[static_cast<std::size_t>(k)];
    const double* row = measured_row(against, k);
    // The paired loop takes a single length for both sides, so records of different lengths are
    // summed separately.
    if (pa.nr_bins == pb.nr_bins) {
      add_truncated_differences_two(sum_a, pa.bins.data(), sum_b, pb.bins.data(), row, pa.nr_bins,
                                    against.proj_weight, workspace.kernel_);
    } else {
      sum_a = add_truncated_differences(sum_a, pa.bins.data(), row, pa.nr_bins, against.proj_weight,
                                        workspace.kernel_);
      sum_b = add_truncated_differences(sum_b, pb.bins.data(), row, pb.nr_bins, against.proj_weight,
                                        workspace.kernel_);
    }
  }
  score_a = with_penalty(a, against, sum_a);
  score_b = with_penalty(b, against, sum_b);
}
