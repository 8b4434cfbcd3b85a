// The tuned 2D search's pipe-radius mutation and final polish.

#include "recon2d/tuned_refinement.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "acquisition2d/projection.h"
#include "geometry2d/picture_settings.h"
#include "geometry2d/unif_rand.h"
#include "geometry2d/validity.h"
#include "recon2d/selection.h"
#include "support/random.h"

// The result is the fitness the one-slot population holds afterwards, kUnscored when the penalty
// table does not cover conf. Of counter, only the evaluation count changes; its individuals stay
// as they are.
double score_pipe(Population& counter, const CircConf& conf, const PipeScoring& scoring) {
  // One individual, no offspring and a best that nothing beats: survivor
  // selection then only scores it, and prints nothing.
  Population one;
  one.append(conf);
  double best = -1.0;
  int index = 0;
  topOfThePops(one, 1, best, index, scoring.measured, *scoring.settings,
               static_cast<int>(scoring.penalty_table->size()), scoring.penalty_table->data(),
               scoring.proj_weight, scoring.penalty_weight);
  counter.evaluations += one.evaluations;
  return one.fitness[0];
}

bool better_fit(const PipeFit& a, const PipeFit& b) {
  return a.score < b.score || (a.score == b.score && a.residual < b.residual);
}

// Projects conf as selection does and sums score and residual in one pass. If differences is
// given, it receives bin minus measured, view after view, the layout missing_at indexes. The call
// counts as an evaluation even when the table does not cover conf.
PipeFit fit_pipe(Population& counter, const CircConf& conf, const PipeScoring& scoring,
                 std::vector<double>* differences) {
  ++counter.evaluations;
  const InitParams& settings = *scoring.settings;
  const int views = settings.proj_num > 0 ? settings.proj_num : 0;
  const double hi = static_cast<double>(pic_size) - 1.0;
  const double centre = (static_cast<double>(pic_size) - 1.0) / 2;
  std::vector<Projection> records(static_cast<std::size_t>(views));
  if (views > 0) {
    if (settings.projector == Projector::kExact) {
      for (int k = 0; k < views; ++k) {
        proj(records[static_cast<std::size_t>(k)], conf,
             settings.proj_angle[static_cast<std::size_t>(k)], 0.0, hi, centre, centre, 1.0);
      }
    } else {
      std::vector<Projection*> items;
      for (Projection& p : records) items.push_back(&p);
      proj_fast(items.data(), conf, settings.proj_angle.data(), views, 0.0, hi, centre, centre,
                1.0);
    }
  }
  // Cleared before the table check, so an uncovered configuration leaves the vector empty and
  // missing_peak then refuses it by its size.
  if (differences != nullptr) differences->clear();
  const std::vector<double>& table = *scoring.penalty_table;
  if (conf.nr_objects > static_cast<int>(table.size()) || conf.nr_objects < 1) return PipeFit{};

  // The score summed in selection's order, so that its bits are selection's.
  PipeFit fit{0.0, 0.0};
  for (int k = 0; k < views; ++k) {
    const Projection& p = records[static_cast<std::size_t>(k)];
    const double* row = scoring.measured + static_cast<std::ptrdiff_t>(k) * pic_size;
    for (int j = 0; j < p.nr_bins; ++j) {
      const double d = p.bins[static_cast<std::size_t>(j)] - row[j];
      // A difference of -2.3 adds 2 * proj_weight to the score but the full 2.3 to the residual.
      fit.score = scoring.proj_weight * std::fabs(std::trunc(d)) + fit.score;
      fit.residual += std::fabs(d);
      if (differences != nullptr) differences->push_back(d);
    }
  }
  fit.score =
      scoring.penalty_weight * table[static_cast<std::size_t>(conf.nr_objects - 1)] + fit.score;
  return fit;
}

// The size is read once, so children appended here are not mutated again in the same pass. Parents
// stay unchanged, and a child that fails cond_check is dropped.
void mutate_pipe_radii(Population& pop, double probability) {
  const int size = pop.pop_size();
  for (int i = 0; i < size; ++i) {
    if (!(probability > unif_rand())) continue;
    const std::size_t entry = unif_rand() < 0.5 ? 0 : 1;
    // Maps the draw linearly onto plus or minus kPipeRadiusStep: 0.75 gives half a step outwards,
    // 0.25 half a step inwards.
    const double change = (2 * unif_rand() - 1) * kPipeRadiusStep;
    CircConf copy = pop.population[static_cast<std::size_t>(i)];
    // Tested after the draws, so a chosen individual uses up the same three random numbers whether
    // or not it has both pipe entries.
    if (copy.nr_objects < 2) continue;
    copy.data[entry].r += change;
    if (cond_check(copy) == 1) pop.append(std::move(copy));
  }
}

// Coordinate descent from coarse to fine steps: x, y and r of every entry are tried one step up
// and down, and a better trial becomes the new start at once. A step size repeats until a whole
// pass changes nothing; with 5 entries a pass makes 30 trials. The fit passed in must belong to
// conf, since trials are compared with it.
PipeFit refine_pipe(Population& counter, CircConf& conf, PipeFit fit, const PipeScoring& scoring) {
  static constexpr double kSteps[] = {1.0, 0.5, 0.25, 0.1, 0.05, 0.02, 0.01, 0.005, 0.002, 0.001};
  for (const double step : kSteps) {
    bool changed = true;
    while (changed) {
      changed = false;
      for (int e = 0; e < conf.nr_objects; ++e) {
        for (int field = 0; field < 3; ++field) {
          for (const double sign : {1.0, -1.0}) {
            // A fresh copy for each direction, so a rejected move leaves no trace in the next
            // trial.
            CircConf trial = conf;
            Circle& c = trial.data[static_cast<std::size_t>(e)];
            double* value_of[] = {&c.x, &c.y, &c.r};
            *value_of[field] += sign * step;
            // Invalid geometry is dropped before fit_pipe, so it costs neither a projection nor an
            // evaluation.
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
  const double last = static_cast<double>(pic_size) - 1.0;
  // Written as negated comparisons so that a NaN coordinate also returns 0 instead of reaching the
  // integer conversion.
  if (!(s >= 0.0) || !(s <= last)) return 0.0;
  // The cap keeps the right neighbour inside the row: with pic_size 100 and s = 99, j is 98 and w
  // is 1, which selects the last bin.
  const int j = std::min(static_cast<int>(s), pic_size - 2 < 0 ? 0 : pic_size - 2);
  const double w = s - j;
  const std::size_t row = static_cast<std::size_t>(k) * static_cast<std::size_t>(pic_size);
  // The stored differences are bin minus measured, so the sign is turned to make missing material
  // positive.
  const double a = -differences[row + static_cast<std::size_t>(j)];
  const double b = j + 1 < pic_size ? -differences[row + static_cast<std::size_t>(j) + 1] : a;
  return a + w * (b - a);
}

}  // namespace

// Rates each whole pixel by the smallest missing amount over all views and keeps the pixel where
// that is largest. Missing amounts of 6, 4 and 9 rate 4; one view with nothing missing rules the
// pixel out. The peak is written only when the result is true.
bool missing_peak(const CircConf& conf, const std::vector<double>& differences,
                  const InitParams& settings, MissingPeak& peak) {
  const int views = settings.proj_num;
  if (conf.nr_objects < 2 || views < 1 || pic_size < 2 ||
      differences.size() != static_cast<std::size_t>(views) * static_cast<std::size_t>(pic_size)) {
    return false;
  }
  const Circle& bore = conf.data[1];
  // A circle of the minimum radius centred within this distance stays inside the bore. When the
  // bore is smaller than that radius, reach is negative and no pixel qualifies.
  const double reach = bore.r - min_search_radius;
  const double centre = (static_cast<double>(pic_size) - 1.0) / 2;
  bool found = false;
  for (int py = 0; py < pic_size; ++py) {
    for (int px = 0; px < pic_size; ++px) {
      const double dx = px - bore.x;
      const double dy = py - bore.y;
      if (!(std::sqrt(dx * dx + dy * dy) <= reach)) continue;
      double least = 0;
      for (int k = 0; k < views; ++k) {
        const double s = detector_coordinate(settings.proj_angle[static_cast<std::size_t>(k)], px,
                                             py, centre, centre);
        const double m = missing_at(differences, k, s);
        if (k == 0 || m < least) least = m;
      }
      // The strict comparison leaves ties with the first pixel in row order.
      if (least > 0 && (!found || least > peak.amount)) {
        peak = MissingPeak{static_cast<double>(px), static_cast<double>(py), least};
        found = true;
      }
    }
  }
  return found;
}

// The index i counts from the start of data, pipe entries included. Entries after i move down by
// one, so indices held by the caller no longer match the result.
CircConf without_inclusion(const CircConf& conf, int i) {
  CircConf out = conf;
  out.data.resize(static_cast<std::size_t>(conf.nr_objects));
  out.data.erase(out.data.begin() + i);
  out.nr_objects = conf.nr_objects - 1;
  return out;
}

// Dividing the radius by the square root of 2 keeps the total area: radius 10 becomes two circles
// of about 7.07. Raising a part to min_search_radius makes the area grow. The centres lie so that
// the edges are 2 * kSplitGap apart. Validity is left to the caller.
CircConf split_inclusion(const CircConf& conf, int i, double angle) {
  CircConf out = conf;
  out.data.resize(static_cast<std::size_t>(conf.nr_objects));
  // Taken by value, because slot i is overwritten before the second part is computed from it.
  const Circle c = out.data[static_cast<std::size_t>(i)];
  const double r = std::max(c.r / std::sqrt(2.0), min_search_radius);
  const double ox = (r + kSplitGap) * std::cos(angle);
  const double oy = (r + kSplitGap) * std::sin(angle);
  out.data[static_cast<std::size_t>(i)] = Circle{c.x - ox, c.y - oy, r};
  out.data.push_back(Circle{c.x + ox, c.y + oy, r});
  out.nr_objects = conf.nr_objects + 1;
  return out;
}

// Needs i < j, since removing j must leave slot i in place. Area is kept and the centre is
// weighted by it: radii 3 and 4 at x = 0 and 25 give radius 5 at x = 16.
CircConf merge_inclusions(const CircConf& conf, int i, int j) {
  CircConf out = without_inclusion(conf, j);
  const Circle a = conf.data[static_cast<std::size_t>(i)];
  const Circle b = conf.data[static_cast<std::size_t>(j)];
  const double wa = a.r * a.r;
  const double wb = b.r * b.r;
  out.data[static_cast<std::size_t>(i)] = Circle{
      (wa * a.x + wb * b.x) / (wa + wb), (wa * a.y + wb * b.y) / (wa + wb), std::sqrt(wa + wb)};
  return out;
}

// Compares squared distances, which order the same as distances. The lowest index wins a tie, and
// -1 means there is no other inclusion.
int nearest_inclusion(const CircConf& conf, int i) {
  const Circle& c = conf.data[static_cast<std::size_t>(i)];
  int nearest = -1;
  double least = 0;
  for (int j = 2; j < conf.nr_objects; ++j) {
    if (j == i) continue;
    const Circle& o = conf.data[static_cast<std::size_t>(j)];
    const double d = (o.x - c.x) * (o.x - c.x) + (o.y - c.y) * (o.y - c.y);
    if (nearest < 0 || d < least) {
      nearest = j;
      least = d;
    }
  }
  return nearest;
}

void split_or_merge(Population& pop, double probability) {
  constexpr double kPi = 3.141592653589793;
  const int size = pop.pop_size();
  for (int i = 0; i < size; ++i) {
    if (!(probability > unif_rand())) continue;
    // A reference into the store, which append may move; nothing reads it after the append that
    // ends the iteration.
    const CircConf& parent = pop.population[static_cast<std::size_t>(i)];
    const int n = parent.nr_objects;
    if (n < 3) continue;
    const bool splits = unif_rand() < 0.5;
    // Picks an inclusion, never a pipe entry: with n = 5 the result is 2, 3 or 4.
    const int d = 2 + stdgen::rand() % (n - 2);
    CircConf child;
    if (splits) {
      // Half a turn covers every split, because turning by a further half only swaps the two equal
      // parts.
      child = split_inclusion(parent, d, unif_rand() * kPi);
    } else {
      const int other = nearest_inclusion(parent, d);
      if (other < 0) continue;
      child = merge_inclusions(parent, std::min(d, other), std::max(d, other));
    }
    if (cond_check(child) == 1) pop.append(std::move(child));
  }
}

namespace {

// conf with one more inclusion at the peak, as its last entry: radius half
// the peak's amount (the missing chord through a circle's centre is its
// diameter), at least min_search_radius, 0.5 px smaller until it fits.
// False when not even min_search_radius fits.
bool with_inclusion_at(const CircConf& conf, const MissingPeak& peak, CircConf& out) {
  out = conf;
  out.data.resize(static_cast<std::size_t>(conf.nr_objects));
  // The zero radius is a placeholder, replaced only when a radius fits, so out is usable only
  // after a true result.
  out.data.push_back(Circle{peak.x, peak.y, 0.0});
  out.nr_objects = conf.nr_objects + 1;
  for (double r = std::max(peak.amount / 2, min_search_radius); r >= min_search_radius; r -= 0.5) {
    if (cond_check_fast(out, conf.nr_objects, peak.x, peak.y, r) == 1) {
      out.data.back().r = r;
      return true;
    }
  }
  return false;
}

// The first structural change of conf, in the order the header gives,
// whose refined score is lower than fit's: true when there is one, and then
// conf and fit hold it. A lower residual alone does not count here: such a
// change only moves an inclusion within the plateau of its score, and
// would spend a round of trials for nothing the score shows.
bool improve_structure(Population& counter, CircConf& conf, PipeFit& fit,
                       const PipeScoring& scoring) {
  // The loops work from this copy because an accepted trial overwrites conf.
  const CircConf current = conf;
  const int n = current.nr_objects;
  const int table = static_cast<int>(scoring.penalty_table->size());
  // Tests validity first, as the refinement is the costly part, then refines the trial before
  // comparing. On rejection conf and fit stay untouched.
  const auto kept = [&](CircConf trial) {
    if (cond_check(trial) != 1) return false;
    PipeFit f = fit_pipe(counter, trial, scoring);
    f = refine_pipe(counter, trial, f, scoring);
    if (!(f.score < fit.score)) return false;
    conf = std::move(trial);
    fit = f;
    return true;
  };
  // With n = 3 there is a single inclusion, and removal must not leave the pipe empty.
  if (n > 3) {
    for (int i = 2; i < n; ++i) {
      if (kept(without_inclusion(current, i))) return true;
    }
  }
  MissingPeak peak;
  CircConf added;
  std::vector<double> differences;
  // Called only for the differences; its fit is ignored, though it counts as an evaluation.
  fit_pipe(counter, current, scoring, &differences);
  if (n + 1 <= table && missing_peak(current, differences, *scoring.settings, peak) &&
      with_inclusion_at(current, peak, added) && kept(added)) {
    return true;
  }
  // Relocates one inclusion: without it, the material it explained is missing again, and the peak
  // may lie elsewhere. The entry count returns to n, so no table check is needed here.
  for (int i = 2; i < n; ++i) {
    const CircConf rest = without_inclusion(current, i);
    fit_pipe(counter, rest, scoring, &differences);
    if (missing_peak(rest, differences, *scoring.settings, peak) &&
        with_inclusion_at(rest, peak, added) && kept(added)) {
      return true;
    }
  }
  // A split adds an entry, which the penalty table must still cover.
  if (n + 1 > table) return false;
  constexpr double kPi = 3.141592653589793;
  for (int i = 2; i < n; ++i) {
    for (int d = 0; d < kSplitDirections; ++d) {
      if (kept(split_inclusion(current, i, d * kPi / kSplitDirections))) return true;
    }
  }
  return false;
}

}  // namespace

// Refines first, so structural changes compete with a settled fit. Each round accepts at most one
// change, already refined, and the loop ends at the target, after kPolishRounds, or when no change
// lowers the score. The returned fit belongs to conf as it then stands.
PipeFit polish_pipe(Population& counter, CircConf& conf, PipeFit fit, const PipeScoring& scoring,
                    double target) {
  fit = refine_pipe(counter, conf, fit, scoring);
  for (int round = 0; round < kPolishRounds && fit.score > target; ++round) {
    if (!improve_structure(counter, conf, fit, scoring)) break;
  }
  return fit;
}
