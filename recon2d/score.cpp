#include "recon2d/score.h"

#include <cmath>
#include <cstddef>

#include "acquisition2d/detector_geometry.h"
#include "geometry2d/picture_settings.h"
#include "recon2d/population.h"
#include "recon2d/score_kernel.h"

double score(const CircConf& conf, const Measured2d& against, Projector projector,
             ScoreWorkspace& workspace, ScoreDetail* detail) {
  const InitParams& settings = *against.settings;
  const int views = settings.proj_num > 0 ? settings.proj_num : 0;
  std::vector<Projection>& records = workspace.records_;
  if (records.size() != static_cast<std::size_t>(views)) {
    records.assign(static_cast<std::size_t>(views), Projection{});
    workspace.items_.clear();
    for (Projection& p : records) workspace.items_.push_back(&p);
  }
  if (views > 0) {
    const DetectorGeometry d = DetectorGeometry::ofPicture(pic_size);
    const wall_clock::Clock clock = workspace.clock_ ? workspace.clock_ : wall_clock::now;
    const std::time_t start = clock();
    if (projector == Projector::kExact) {
      for (int k = 0; k < views; ++k)
        proj(records[static_cast<std::size_t>(k)], conf,
             settings.proj_angle[static_cast<std::size_t>(k)], d.lo, d.hi, d.cx, d.cy, d.spacing);
    } else {
      proj_fast(workspace.items_.data(), conf, settings.proj_angle.data(), views, d.lo, d.hi, d.cx,
                d.cy, d.spacing);
    }
    workspace.seconds += wall_clock::elapsed(start, clock());
  }
  if (detail) {
    detail->residual = 0;
    if (detail->differences) detail->differences->clear();
  }
  // A configuration the table does not cover (or one without its pipe
  // entries) is never read beyond the table.
  if (conf.nr_objects > against.penalty_count || conf.nr_objects < 1) return kUnscored;

  double sum = 0;
  if (!detail) {
    // The same terms in the same order, without the details.
    for (int k = 0; k < views; ++k) {
      const Projection& p = records[static_cast<std::size_t>(k)];
      const double* row = against.measured + static_cast<std::ptrdiff_t>(k) * pic_size;
      sum = add_truncated_differences(sum, p.bins.data(), row, p.nr_bins, against.proj_weight,
                                      workspace.kernel_);
    }
    return against.penalty_weight * against.penalty_table[conf.nr_objects - 1] + sum;
  }
  for (int k = 0; k < views; ++k) {
    const Projection& p = records[static_cast<std::size_t>(k)];
    const double* row = against.measured + static_cast<std::ptrdiff_t>(k) * pic_size;
    for (int j = 0; j < p.nr_bins; ++j) {
      // Only the whole part of a difference counts: 0.9 and -0.9 add
      // nothing, 1.7 adds 1, -2.3 adds 2.
      const double d = p.bins[static_cast<std::size_t>(j)] - row[j];
      sum = against.proj_weight * std::fabs(std::trunc(d)) + sum;
      if (detail) {
        detail->residual += std::fabs(d);
        if (detail->differences) detail->differences->push_back(d);
      }
    }
  }
  return against.penalty_weight * against.penalty_table[conf.nr_objects - 1] + sum;
}
