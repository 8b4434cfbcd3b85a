// The tuned 2D search's final polish.

#include "recon2d/tuned_refinement.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "acquisition2d/detector_geometry.h"
#include "acquisition2d/projection.h"
#include "geometry2d/picture_settings.h"
#include "geometry2d/validity.h"
#include "recon2d/score.h"

namespace {

// The table's size goes along with its data pointer as the number of entries covered. Both
// pointers of scoring are dereferenced here, so penalty_table must be set and must outlive the
// scoring call.
Measured2d measured2d(const PipeScoring& scoring) {
  return Measured2d{scoring.measured,
                    scoring.settings,
                    static_cast<int>(scoring.penalty_table->size()),
                    scoring.penalty_table->data(),
                    scoring.proj_weight,
                    scoring.penalty_weight};
}

}  // namespace

double score_pipe(Population& counter, const CircConf& conf, const PipeScoring& scoring) {
  ++counter.evaluations;
  ScoreWorkspace workspace;
  return score(conf, measured2d(scoring), scoring.settings->projector, workspace);
}

// A strict order: two equal fits are not better than each other, so a caller that replaces only on
// true cannot go round in circles among equals.
bool better_fit(const PipeFit& a, const PipeFit& b) {
  return a.score < b.score || (a.score == b.score && a.residual < b.residual);
}

PipeFit fit_pipe(Population& counter, const CircConf& conf, const PipeScoring& scoring,
                 std::vector<double>* differences) {
  ++counter.evaluations;
  // Kept per thread and reused from call to call, since the refinement calls this once for each
  // valid trial.
  thread_local ScoreWorkspace workspace;
  ScoreDetail detail{0.0, differences};
  // A configuration the table does not cover keeps a residual of 0.
  const double s =
      score(conf, measured2d(scoring), scoring.settings->projector, workspace, &detail);
  return PipeFit{s, detail.residual};
}

// Coordinate descent. fit must belong to conf on entry, as it is the bar that the first trial has
// to beat. Every accepted change lowers the pair (score, residual), so no pass can return to an
// earlier state.
PipeFit refine_pipe(Population& counter, CircConf& conf, PipeFit fit, const PipeScoring& scoring) {
  static constexpr double kSteps[] = {1.0, 0.5, 0.25, 0.1, 0.05, 0.02, 0.01, 0.005, 0.002, 0.001};
  for (const double step : kSteps) {
    bool changed = true;
    while (changed) {
      changed = false;
      for (int e = 0; e < conf.nr_objects; ++e) {
        for (int field = 0; field < 3; ++field) {
          for (const double sign : {1.0, -1.0}) {
            // Each trial starts from the conf accepted so far, so changes build up within a pass.
            // After x went from 20 to 21 with step 1, the minus trial is 20 again and loses to the
            // fit just stored.
            CircConf trial = conf;
            Circle& c = trial.data[static_cast<std::size_t>(e)];
            double* value_of[] = {&c.x, &c.y, &c.r};
            *value_of[field] += sign * step;
            // Validity comes before the fit, so an invalid trial costs no projection and is not
            // counted as an evaluation.
            if (cond_check(trial) != 1) continue;
            const PipeFit f = fit_pipe(counter, trial, scoring);
            if (better_fit(f, fit)) {
              conf = std::move(trial);
              fit = f;
              changed = true;
            }
          }
        }
      }
    }
  }
  return fit;
}

namespace {

// The missing amount of view k at detector coordinate s: measured - bin,
// linear between the bins at the whole positions around s (positions 0 ...
// pic_size - 1, spacing 1); nothing is missing outside the detector.
double missing_at(const std::vector<double>& differences, int k, double s) {
  const DetectorGeometry d = DetectorGeometry::ofPicture(pic_size);
  // Written as negated comparisons so that a NaN coordinate also leaves here, before it is cast to
  // an index.
  if (!(s >= d.lo) || !(s <= d.hi)) return 0.0;
  // The cap keeps j + 1 on the detector at its upper end: with pic_size 40 and s = 39, j is 38 and
  // w is 1, which gives exactly bin 39.
  const int j = std::min(static_cast<int>(s), pic_size - 2 < 0 ? 0 : pic_size - 2);
  const double w = s - j;
  const std::size_t row = static_cast<std::size_t>(k) * static_cast<std::size_t>(pic_size);
  // The differences are bin - measured, so the sign is turned to make missing material positive.
  const double a = -differences[row + static_cast<std::size_t>(j)];
  const double b = j + 1 < pic_size ? -differences[row + static_cast<std::size_t>(j) + 1] : a;
  return a + w * (b - a);
}

}  // namespace

std::vector<MissingPeak> missing_peaks(const CircConf& conf, const std::vector<double>& differences,
                                       const InitParams& settings, int count) {
  std::vector<MissingPeak> points;
  const int views = settings.proj_num;
  // Entry 1 is read as the bore below, and missing_at indexes differences without a check, so both
  // sizes are settled here.
  if (conf.nr_objects < 2 || views < 1 || pic_size < 2 || count < 1 ||
      differences.size() != static_cast<std::size_t>(views) * static_cast<std::size_t>(pic_size)) {
    return points;
  }
  const Circle& bore = conf.data[1];
  // A bore smaller than min_search_radius makes this negative, and then no pixel passes the
  // distance test.
  const double reach = bore.r - min_search_radius;
  const DetectorGeometry d = DetectorGeometry::ofPicture(pic_size);
  for (int py = 0; py < pic_size; ++py) {
    for (int px = 0; px < pic_size; ++px) {
      const double dx = px - bore.x;
      const double dy = py - bore.y;
      if (!(std::sqrt(dx * dx + dy * dy) <= reach)) continue;
      double least = 0;
      for (int k = 0; k < views; ++k) {
        const double s = detector_coordinate(settings.proj_angle[static_cast<std::size_t>(k)], px,
                                             py, d.cx, d.cy);
        const double m = missing_at(differences, k, s);
        // The minimum demands that all views agree: amounts of 9, 10 and 4 give 4, while a single
        // view with nothing missing rules the point out.
        if (k == 0 || m < least) least = m;
      }
      if (least > 0)
        points.push_back(MissingPeak{static_cast<double>(px), static_cast<double>(py), least});
    }
  }
  // Strongest first, scan order among equals; then greedily those apart
  // from every one taken.
  std::stable_sort(points.begin(), points.end(),
                   [](const MissingPeak& a, const MissingPeak& b) { return a.amount > b.amount; });
  std::vector<MissingPeak> peaks;
  // A distance of exactly this much counts as apart, because the test below is strict.
  const double apart = 2 * min_search_radius;
  for (const MissingPeak& p : points) {
    if (static_cast<int>(peaks.size()) >= count) break;
    const bool near = std::any_of(peaks.begin(), peaks.end(), [&](const MissingPeak& q) {
      return (p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) < apart * apart;
    });
    if (!near) peaks.push_back(p);
  }
  return peaks;
}

// peak is written only on success; on false it keeps the caller's value.
bool missing_peak(const CircConf& conf, const std::vector<double>& differences,
                  const InitParams& settings, MissingPeak& peak) {
  const std::vector<MissingPeak> peaks = missing_peaks(conf, differences, settings, 1);
  if (peaks.empty()) return false;
  peak = peaks.front();
  return true;
}

namespace {

// The inclusions of conf (all but its last entry, the one being placed)
// that overlap the last one made smaller until they only come within
// kSplitGap of it. False when one would fall below min_search_radius.
bool make_room_for_last(CircConf& conf) {
  const Circle placed = conf.data[static_cast<std::size_t>(conf.nr_objects - 1)];
  // Starts at 2 because the wall and the bore are never shrunk to make room.
  for (int j = 2; j + 1 < conf.nr_objects; ++j) {
    Circle& o = conf.data[static_cast<std::size_t>(j)];
    const double d =
        std::sqrt((o.x - placed.x) * (o.x - placed.x) + (o.y - placed.y) * (o.y - placed.y));
    if (d - (o.r + placed.r) >= kSplitGap) continue;
    // With centres 12 apart and a placed radius of 5, a circle of radius 7.5 shrinks to 7 -
    // kSplitGap.
    o.r = d - placed.r - kSplitGap;
    // Circles shrunk before this point stay shrunk in conf, so the caller must discard it on
    // false.
    if (!(o.r >= min_search_radius)) return false;
  }
  return true;
}

}  // namespace

bool with_inclusion_at(const CircConf& conf, const MissingPeak& peak, CircConf& out) {
  out = conf;
  // Drops any entries beyond nr_objects, so that the new circle lands at index conf.nr_objects,
  // the one checked below.
  out.data.resize(static_cast<std::size_t>(conf.nr_objects));
  out.data.push_back(Circle{peak.x, peak.y, 0.0});
  out.nr_objects = conf.nr_objects + 1;
  // An amount of 12 tries the radii 6, 5.5, 5 and so on, down to the last one not below
  // min_search_radius.
  const double largest = std::max(peak.amount / 2, min_search_radius);
  for (double r = largest; r >= min_search_radius; r -= 0.5) {
    if (cond_check_fast(out, conf.nr_objects, peak.x, peak.y, r) == 1) {
      out.data.back().r = r;
      return true;
    }
  }
  for (double r = largest; r >= min_search_radius; r -= 0.5) {
    // A fresh copy for each radius, so that circles shrunk for a larger radius regain their size
    // before a smaller one is tried.
    CircConf roomy = out;
    roomy.data.back().r = r;
    if (make_room_for_last(roomy) && cond_check(roomy) == 1) {
      out = std::move(roomy);
      return true;
    }
  }
  return false;
}

namespace {

// The first structural change of conf, in the order the header gives,
// whose refined count criterion is lower than conf's: true when there is
// one, and then conf and fit hold it. A lower residual alone does not count
// here: such a change only moves an inclusion within the plateau of its
// score, and would spend a round of trials for nothing the score shows.
bool improve_structure(Population& counter, CircConf& conf, PipeFit& fit,
                       const PipeScoring& scoring, double price) {
  const CircConf current = conf;
  const int n = current.nr_objects;
  const int table = static_cast<int>(scoring.penalty_table->size());
  const double now = count_criterion(conf, fit, scoring, price);
  // Judges one candidate: validity, fit, full refinement, then the criterion against the round's
  // starting value. The candidate is taken by value because refinement changes it in place; conf
  // and fit are touched only on success.
  const auto kept = [&](CircConf trial) {
    if (cond_check(trial) != 1) return false;
    PipeFit f = fit_pipe(counter, trial, scoring);
    f = refine_pipe(counter, trial, f, scoring);
    if (!(count_criterion(trial, f, scoring, price) < now)) return false;
    conf = std::move(trial);
    fit = f;
    return true;
  };
  if (n > 2) {
    for (int i = 2; i < n; ++i) {
      if (kept(without_inclusion(current, i))) return true;
    }
  }
  MissingPeak peak;
  CircConf added;
  std::vector<double> differences;
  // Called for the differences alone; the evaluation is still counted.
  fit_pipe(counter, current, scoring, &differences);
  // A configuration of n + 1 entries reads table entry n, so the table needs at least n + 1
  // entries.
  if (n + 1 <= table) {
    for (const MissingPeak& p :
         missing_peaks(current, differences, *scoring.settings, kAddedPeaks)) {
      if (with_inclusion_at(current, p, added) && kept(added)) return true;
    }
  }
  for (int i = 2; i < n; ++i) {
    // Moving keeps the count at n, so no table check is needed. The differences are taken without
    // inclusion i, so the material it covered counts as missing too and the peak may fall near its
    // old place.
    const CircConf rest = without_inclusion(current, i);
    fit_pipe(counter, rest, scoring, &differences);
    if (missing_peak(rest, differences, *scoring.settings, peak) &&
        with_inclusion_at(rest, peak, added) && kept(added)) {
      return true;
    }
  }
  if (n + 1 > table) return false;
  constexpr double kPi = 3.141592653589793;
  for (int i = 2; i < n; ++i) {
    // Half a turn is enough, since the two halves have equal radii and turning by pi merely swaps
    // them.
    for (int d = 0; d < kSplitDirections; ++d) {
      if (kept(split_inclusion(current, i, d * kPi / kSplitDirections))) return true;
    }
  }
  for (int i = 2; i < n; ++i) {
    CircConf twice = without_inclusion(current, i);
    bool placed = true;
    for (int k = 0; k < 2 && placed; ++k) {
      // Fitted again for the second inclusion, so that material the first one now accounts for no
      // longer shows as missing.
      fit_pipe(counter, twice, scoring, &differences);
      placed = missing_peak(twice, differences, *scoring.settings, peak) &&
               with_inclusion_at(twice, peak, added);
      if (placed) twice = added;
    }
    if (placed && kept(twice)) return true;
  }
  return false;
}

}  // namespace

double count_criterion(const CircConf& conf, const PipeFit& fit, const PipeScoring& scoring,
                       double price) {
  // An unscored configuration keeps its score, so it cannot gain from the subtraction; a count
  // below 1 would index before the table.
  if (!(fit.score < kUnscored) || conf.nr_objects < 1) return fit.score;
  const double prior = scoring.penalty_weight *
                       (*scoring.penalty_table)[static_cast<std::size_t>(conf.nr_objects - 1)];
  return fit.score - prior + price * (conf.nr_objects - 2);
}

double inclusion_price(const PipeFit& fit, const PipeScoring& scoring) {
  const InitParams& settings = *scoring.settings;
  const double values = static_cast<double>(std::max(1, settings.proj_num)) * std::max(1, pic_size);
  // With 3 views of 40 bins and residual 0, b is 0.5 and a proj_weight of 0.0025 gives a price of
  // about 0.009, so even a perfect fit charges for inclusions.
  const double b = std::max(fit.residual / values, 0.5);
  return scoring.proj_weight * 1.5 * b * std::log(values);
}

std::vector<double> extended_penalty_table(const std::vector<double>& table, int entries) {
  std::vector<double> out = table;
  // {2, 1, 0, 1} grown to 6 goes on with 2, 3, while {1, 0} has a last step of -1 and is filled up
  // with zeros.
  const double step = out.size() >= 2 ? out[out.size() - 1] - out[out.size() - 2] : 0.0;
  while (static_cast<int>(out.size()) < entries)
    out.push_back((out.empty() ? 0.0 : out.back()) + std::max(step, 0.0));
  return out;
}

PipeFit polish_pipe(Population& counter, CircConf& conf, PipeFit fit, const PipeScoring& scoring,
                    double target) {
  // Counts beyond the table's are priced as its last step goes on.
  const std::vector<double> table =
      extended_penalty_table(*scoring.penalty_table, conf.nr_objects + kPolishRounds + 1);
  // A copy that points at the local table, valid for this call only. A round adds at most one
  // entry, so the table's kPolishRounds + 1 spare entries cannot run out.
  PipeScoring wide = scoring;
  wide.penalty_table = &table;
  fit = refine_pipe(counter, conf, fit, wide);
  // Fixed once after the first refinement, so that every round weighs inclusions by the same
  // price.
  const double price = inclusion_price(fit, wide);
  // The target is compared with the full score, penalty included, whereas a round is judged by the
  // criterion; a kept change may therefore raise fit.score.
  for (int round = 0; round < kPolishRounds && fit.score > target; ++round) {
    if (!improve_structure(counter, conf, fit, wide, price)) break;
  }
  return fit;
}
