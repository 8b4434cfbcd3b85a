#include "acquisition2d/projection.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "acquisition2d/projection_walk.h"
#include "geometry2d/arith.h"
#include "support/evaluation_count.h"
#include "support/random.h"

// Geometry of one view. A parallel beam at angle A (degrees) sees a circle
// with centre (x, y) at the detector coordinate
//
//   x' = cx + cos t * (x - cx) - sin t * (y - cy),   t = (-90 - A) / 180 * pi,
//
// which is cx - sin A * (x - cx) + cos A * (y - cy): at angle 0 the detector
// runs along y, at angle 90 it mirrors x. The radius does not change. The ray
// at detector position s crosses the circle along the chord
//
//   2 * sqrt(d),   d = r^2 - (x' - s)^2,
//
// and only d > 0 counts: a ray that merely touches the edge adds nothing.
// Every formula is evaluated in exactly this form and order; the projections
// are compared bin by bin with measured ones, so their bits are behaviour.
//
// Walks. A circle's walk adds its chords v_j (where d > 0) to the bins of
// its positions j; it depends only on x', r, the weight and the detector.
// Two forms walk: the portable one position at a time, the AVX2 one four
// positions at a time (projection_avx2.cpp), with the same bits.
//
// Chord memo. The pipe's wall and bore are the same in most candidates of a
// search (its operators change inclusions; children take a parent's pipe),
// so their walks are remembered: a slot keeps u_j = 0 + v_j where d > 0 and
// 0 at the walk's other positions, and a remembered walk adds u_j to every
// bin of its positions. That is the walk's result bit for bit: a bin is
// never -0 (it starts at +0, and a sum or difference is -0 only when its
// first operand is), so adding +0 keeps it; and 0 + v_j differs from v_j
// only for v_j = -0, where adding either keeps the bin. Inclusions are
// walked: a child's changed inclusion is new, and the others are small.

namespace {

using projection_walk::Detector;
using projection_walk::Start;
using projection_walk::start_of;

constexpr double kPi = 3.141592653589793;

double rotation_angle(double angle) { return (-90.0 - angle) / 180.0 * kPi; }

double detector_coord(const Circle& c, double cos_t, double sin_t, double cx, double cy) {
  return cx + cos_t * (c.x - cx) - sin_t * (c.y - cy);
}

Detector make_detector(double lo, double hi, double step) {
  if (!(hi > lo)) std::swap(lo, hi);
  Detector det{lo, hi, step, 0};
  // (hi - lo + 1) / step truncated toward zero; a step that is not positive,
  // or bounds that are not numbers, give no bins at all rather than a loop
  // that never advances.
  if (step > 0) {
    const double n = (hi - lo + 1) / step;
    if (n > 0 && n < static_cast<double>(INT_MAX)) det.nr_bins = static_cast<int>(n);
  }
  return det;
}

void reset(Projection& p, double angle, const Detector& det, double cx, double cy) {
  p.angle = angle;
  p.lo = det.lo;
  p.hi = det.hi;
  p.cx = cx;
  p.cy = cy;
  p.step = det.step;
  p.nr_bins = det.nr_bins;
  p.bins.assign(static_cast<std::size_t>(det.nr_bins), 0.0);
}

std::uint64_t mix(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

std::uint64_t bits_of(double x) {
  std::uint64_t b = 0;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// The walk of one call: the AVX2 form where it was asked for and the
// detector's positions allow it, the portable form otherwise, both with the
// same bits; through a chord memo when there is one.
struct Walk {
  bool avx2;
  ChordMemo* memo;

  // Adds (kSubtract: subtracts) the chords of the circle at detector
  // coordinate xp with radius r and weight w to each of the `arrays` bin
  // arrays.
  template <bool kSubtract>
  void run(double xp, double r, double w, const Detector& det, double* const* bins,
           std::size_t arrays, bool pipe) const {
    // No bins (a step that is not positive): nothing to add to. The walks
    // below may then assume 0 <= start index <= nr_bins.
    if (det.nr_bins < 1) return;
    if (memo == nullptr || !pipe) {
      walk<kSubtract>(xp, r, w, start_of(xp, r, det), det, bins, arrays);
      return;
    }
    const double* chords = nullptr;
    const ChordMemo::Slot* slot = remembered(xp, r, w, det, chords);
    if (slot == nullptr) {
      walk<kSubtract>(xp, r, w, start_of(xp, r, det), det, bins, arrays);
      return;
    }
    if (avx2) {
      projection_walk::add_chords_avx2<kSubtract>(chords, slot->first, slot->count, bins, arrays);
    } else {
      projection_walk::add_chords<kSubtract>(chords, slot->first, slot->count, bins, arrays);
    }
  }

  // The pipe: the wall's chords (at wall_xp, radius wall_r) added, then the
  // bore's (at bore_xp, bore_r) subtracted, both with weight w, as two runs
  // leave them. Through the memo both remembered walks are applied in one
  // pass when the bore's bins lie within the wall's and the two have slots
  // of their own (a bore filling the wall's slot would take its chords).
  void run_pipe(double wall_xp, double wall_r, double bore_xp, double bore_r, double w,
                const Detector& det, double* const* bins, std::size_t arrays) const {
    if (det.nr_bins >= 1 && memo != nullptr && chords_fit(det) &&
        slot_of(bits_of(wall_xp), bits_of(wall_r), bits_of(w)) !=
            slot_of(bits_of(bore_xp), bits_of(bore_r), bits_of(w))) {
      const double* wall = nullptr;
      const double* bore = nullptr;
      const ChordMemo::Slot* ws = remembered(wall_xp, wall_r, w, det, wall);
      const ChordMemo::Slot* bs = remembered(bore_xp, bore_r, w, det, bore);
      if (ws != nullptr && bs != nullptr && bs->first >= ws->first &&
          bs->first + bs->count <= ws->first + ws->count) {
        if (avx2) {
          projection_walk::add_pipe_chords_avx2(wall, ws->first, ws->count, bore, bs->first,
                                                bs->count, bins, arrays);
        } else {
          projection_walk::add_pipe_chords(wall, ws->first, ws->count, bore, bs->first, bs->count,
                                           bins, arrays);
        }
        return;
      }
    }
    run<false>(wall_xp, wall_r, w, det, bins, arrays, true);
    run<true>(bore_xp, bore_r, w, det, bins, arrays, true);
  }

  // The walk from start `st`; returns the index after its last position.
  template <bool kSubtract>
  int walk(double xp, double r, double w, Start st, const Detector& det, double* const* bins,
           std::size_t arrays) const {
    if (avx2) return projection_walk::walk_avx2<kSubtract>(xp, r, w, st, det, bins, arrays);
    return projection_walk::walk_portable<kSubtract>(xp, r, w, st, det, bins, arrays);
  }

  // The circle's slot and its chords, filled by a walk unless it already
  // holds this circle on this detector; none when the memo's chords cannot
  // be had.
  const ChordMemo::Slot* remembered(double xp, double r, double w, const Detector& det,
                                    const double*& chords) const {
    if (!chords_fit(det)) return nullptr;
    const std::uint64_t kx = bits_of(xp), kr = bits_of(r), kw = bits_of(w);
    const std::uint64_t klo = bits_of(det.lo), khi = bits_of(det.hi), kstep = bits_of(det.step);
    const std::size_t index = slot_of(kx, kr, kw);
    ChordMemo::Slot& slot = memo->slots[index];
    double* own = memo->chords.get() + index * memo->stride;
    chords = own;
    if (slot.nr_bins == det.nr_bins && slot.xp == kx && slot.r == kr && slot.w == kw &&
        slot.lo == klo && slot.hi == khi && slot.step == kstep) {
      return &slot;
    }
    const Start st = start_of(xp, r, det);
    const int end = avx2 ? projection_walk::fill_avx2(xp, r, w, st, det, own)
                         : projection_walk::fill_portable(xp, r, w, st, det, own);
    slot.xp = kx;
    slot.r = kr;
    slot.w = kw;
    slot.lo = klo;
    slot.hi = khi;
    slot.step = kstep;
    slot.nr_bins = det.nr_bins;
    slot.first = st.j;
    slot.count = end - st.j;
    return &slot;
  }

  // The slot of a circle's key.
  std::size_t slot_of(std::uint64_t kx, std::uint64_t kr, std::uint64_t kw) const {
    // Every bit of the key moves the slot (positions with few mantissa
    // bits, such as 61.5, are common): the finaliser of splitmix64 per word.
    const std::uint64_t h = mix(mix(mix(kx) ^ kr) ^ kw);
    // The usual table size is a power of two: a mask, not a division.
    const std::size_t count = memo->slots.size();
    static_assert((ChordMemo::kSlots & (ChordMemo::kSlots - 1)) == 0);
    return count == ChordMemo::kSlots ? h & (ChordMemo::kSlots - 1) : h % count;
  }

  // Asks the processor to fetch the slot of a pipe circle and the start of
  // its chords, so that the inclusions' walks overlap the memory's latency
  // (a run with many pipes finds its slots out of the caches). Changes
  // nothing.
  void prefetch(double xp, double r, double w, const Detector& det) const {
    if (memo == nullptr || !memo->chords || memo->stride < static_cast<std::size_t>(det.nr_bins) ||
        memo->chord_slots != memo->slots.size() || det.nr_bins < 1)
      return;
    const std::size_t index = slot_of(bits_of(xp), bits_of(r), bits_of(w));
    __builtin_prefetch(&memo->slots[index]);
    const double* chords = memo->chords.get() + index * memo->stride;
    // The chords of a walk: about 2 r / step values, up to a stride.
    const double wanted = 2 * r / det.step + 8;
    const std::size_t values = wanted > 0 && wanted < static_cast<double>(memo->stride)
                                   ? static_cast<std::size_t>(wanted)
                                   : memo->stride;
    for (std::size_t v = 0; v < values; v += 8) __builtin_prefetch(chords + v);
  }

  // Whether the memo's chord array holds nr_bins values per slot, taken
  // (every slot emptied) when it does not; false when it cannot be had.
  bool chords_fit(const Detector& det) const {
    const std::size_t need = static_cast<std::size_t>(det.nr_bins);
    if (memo->chords && memo->stride >= need && memo->chord_slots == memo->slots.size())
      return true;
    const std::size_t slots = memo->slots.size();
    // A detector so large that the array would pass its bound walks without
    // the memo (the array is left as it is).
    if (slots == 0 || need > ChordMemo::kMaxChordBytes / sizeof(double) / slots) return false;
    memo->chords.reset();
    memo->stride = 0;
    memo->chord_slots = 0;
    for (ChordMemo::Slot& s : memo->slots) s.nr_bins = -1;
    // Left uninitialised: a slot's values are written by its fill before
    // they are read, and pages untouched cost nothing. The slots are spread
    // over the whole array, so huge pages save most of its page faults and
    // address-translation misses.
    constexpr std::size_t kHuge = std::size_t{2} << 20;
    const std::size_t bytes = need * slots * sizeof(double);
    const std::size_t rounded = (bytes + kHuge - 1) / kHuge * kHuge;
    memo->chords.reset(static_cast<double*>(std::aligned_alloc(kHuge, rounded)));
    if (!memo->chords) return false;
#if defined(__linux__)
    madvise(memo->chords.get(), rounded, MADV_HUGEPAGE);  // a hint; refused, it changes nothing
#endif
    memo->stride = need;
    memo->chord_slots = slots;
    return true;
  }
};

Walk walk_for(ProjKernel kernel, const Detector& det, ChordMemo* memo) {
  return Walk{kernel == ProjKernel::kAvx2 && projection_walk::exact_positions(det), memo};
}

// cos t and sin t of the view at `angle`, through the memo when there is
// one.
void turn(double angle, ChordMemo* memo, double& cos_t, double& sin_t) {
  if (memo != nullptr) {
    const std::uint64_t key = bits_of(angle);
    int found = 0;
    while (found < memo->filled_turns && memo->turns[found].angle != key) ++found;
    if (found == memo->filled_turns) {
      found = memo->next_turn;
      memo->next_turn = (found + 1) % ChordMemo::kTurns;
      if (memo->filled_turns < ChordMemo::kTurns) ++memo->filled_turns;
      const double t = rotation_angle(angle);
      memo->turns[found] = ChordMemo::Turn{key, std::cos(t), std::sin(t)};
    }
    const ChordMemo::Turn& slot = memo->turns[found];
    cos_t = slot.cos_t;
    sin_t = slot.sin_t;
    return;
  }
  const double t = rotation_angle(angle);
  cos_t = std::cos(t);
  sin_t = std::sin(t);
}

// The memo of the calls that name none: one per thread.
ChordMemo& own_memo() {
  thread_local ChordMemo memo;
  return memo;
}

// Entries a projection may read: nr_objects, but never more than are stored.
int entries_of(const CircConf& conf) {
  const int stored = static_cast<int>(conf.data.size());
  return conf.nr_objects < stored ? conf.nr_objects : stored;
}

}  // namespace

void proj(Projection& projection, const CircConf& conf, double angle, double lo, double hi,
          double cx, double cy, double step) {
  proj(projection, conf, angle, lo, hi, cx, cy, step, proj_kernel(), &own_memo());
}

void proj(Projection& projection, const CircConf& conf, double angle, double lo, double hi,
          double cx, double cy, double step, ProjKernel kernel, ChordMemo* memo) {
  Projection* const one[] = {&projection};
  proj_views(one, conf, &angle, 1, lo, hi, cx, cy, step, kernel, memo);
}

void proj_views(Projection* const* projections, const CircConf& conf, const double* angles,
                int count, double lo, double hi, double cx, double cy, double step) {
  proj_views(projections, conf, angles, count, lo, hi, cx, cy, step, proj_kernel(), &own_memo());
}

// Each view as proj makes it, one after the other; only the pipe's slots of
// every view are asked for first, so that their memory arrives while the
// views' inclusions are walked.
void proj_views(Projection* const* projections, const CircConf& conf, const double* angles,
                int count, double lo, double hi, double cx, double cy, double step,
                ProjKernel kernel, ChordMemo* memo) {
  if (count < 1) return;
  const Detector det = make_detector(lo, hi, step);
  const int n = entries_of(conf);
  const Walk walk = walk_for(kernel, det, memo);

  // Per view: cos t, sin t and the pipe's detector coordinates.
  struct View {
    double cos_t, sin_t, wall_xp, bore_xp;
  };
  thread_local std::vector<View> views;
  views.resize(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) {
    reset(*projections[k], angles[k], det, cx, cy);
    if (n < 1) continue;
    View& v = views[static_cast<std::size_t>(k)];
    turn(angles[k], memo, v.cos_t, v.sin_t);
    v.wall_xp = detector_coord(conf.data[0], v.cos_t, v.sin_t, cx, cy);
    walk.prefetch(v.wall_xp, conf.data[0].r, conf.lac_cyl, det);
    if (n >= 2) {
      v.bore_xp = detector_coord(conf.data[1], v.cos_t, v.sin_t, cx, cy);
      walk.prefetch(v.bore_xp, conf.data[1].r, conf.lac_cyl, det);
    }
  }
  if (n < 1) return;

  for (int k = 0; k < count; ++k) {
    const View& v = views[static_cast<std::size_t>(k)];
    double* const bins[] = {projections[k]->bins.data()};
    // Per bin: the inclusions in entry order, then the wall, then minus the
    // bore.
    for (int i = 2; i < n; ++i) {
      const Circle& c = conf.data[static_cast<std::size_t>(i)];
      walk.run<false>(detector_coord(c, v.cos_t, v.sin_t, cx, cy), c.r, conf.lac_circ, det, bins, 1,
                      false);
    }
    if (n >= 2) {
      walk.run_pipe(v.wall_xp, conf.data[0].r, v.bore_xp, conf.data[1].r, conf.lac_cyl, det, bins,
                    1);
    } else {
      walk.run<false>(v.wall_xp, conf.data[0].r, conf.lac_cyl, det, bins, 1, true);
    }
  }
}

void prefetch_pipe(const CircConf& conf, const double* angles, int count, double lo, double hi,
                   double cx, double cy, double step) {
  if (count < 1 || entries_of(conf) < 2) return;
  const Detector det = make_detector(lo, hi, step);
  ChordMemo* memo = &own_memo();
  const Walk walk = walk_for(proj_kernel(), det, memo);
  for (int k = 0; k < count; ++k) {
    double cos_t = 0;
    double sin_t = 0;
    turn(angles[k], memo, cos_t, sin_t);
    for (int i = 0; i < 2; ++i) {
      const Circle& c = conf.data[static_cast<std::size_t>(i)];
      walk.prefetch(detector_coord(c, cos_t, sin_t, cx, cy), c.r, conf.lac_cyl, det);
    }
  }
}

// All views at once, for the inner loop of the search. Every entry is rotated
// for every view first; then the entries are walked in the outer loop and the
// views in the inner one. When an inclusion starts at the same index and the
// same position in every view (always so for a single view), one walk with
// view 0's chords serves them all: one square root per position instead of
// one per view. The pipe's wall and bore chords are likewise taken from view
// 0 for every view; the pipe is nearly centred, so this costs a little
// accuracy in the other views and saves two walks per view.
void proj_fast(Projection* const* projections, const CircConf& conf, const double* angles,
               int count, double lo, double hi, double cx, double cy, double step) {
  proj_fast(projections, conf, angles, count, lo, hi, cx, cy, step, proj_kernel(), &own_memo());
}

void proj_fast(Projection* const* projections, const CircConf& conf, const double* angles,
               int count, double lo, double hi, double cx, double cy, double step,
               ProjKernel kernel, ChordMemo* memo) {
  evaluation_count::note();
  if (count < 1) return;
  const Detector det = make_detector(lo, hi, step);
  const int n = entries_of(conf);
  const std::size_t views = static_cast<std::size_t>(count);
  const std::size_t entries = static_cast<std::size_t>(n < 0 ? 0 : n);

  // rotated[k * entries + i]: detector coordinate of entry i in view k. Both
  // arrays are the thread's, kept between calls: no allocation per call.
  thread_local std::vector<double> rotated;
  thread_local std::vector<double*> bins;
  rotated.resize(views * entries);
  bins.resize(views);
  for (std::size_t k = 0; k < views; ++k) {
    reset(*projections[k], angles[k], det, cx, cy);
    bins[k] = projections[k]->bins.data();
    double cos_t = 0;
    double sin_t = 0;
    turn(angles[k], memo, cos_t, sin_t);
    for (std::size_t i = 0; i < entries; ++i) {
      rotated[k * entries + i] = detector_coord(conf.data[i], cos_t, sin_t, cx, cy);
    }
  }
  if (n < 1) return;

  const Walk walk = walk_for(kernel, det, memo);
  walk.prefetch(rotated[0], conf.data[0].r, conf.lac_cyl, det);
  if (n >= 2) walk.prefetch(rotated[1], conf.data[1].r, conf.lac_cyl, det);
  for (std::size_t i = 2; i < entries; ++i) {
    const double r = conf.data[i].r;
    const Start first = start_of(rotated[i], r, det);
    bool shared = true;
    for (std::size_t k = 1; k < views && shared; ++k) {
      const Start st = start_of(rotated[k * entries + i], r, det);
      shared = st.j == first.j && st.s == first.s;
    }
    if (shared) {
      walk.run<false>(rotated[i], r, conf.lac_circ, det, bins.data(), views, false);
    } else {
      for (std::size_t k = 0; k < views; ++k) {
        walk.run<false>(rotated[k * entries + i], r, conf.lac_circ, det, &bins[k], 1, false);
      }
    }
  }

  if (n < 2) {
    walk.run<false>(rotated[0], conf.data[0].r, conf.lac_cyl, det, bins.data(), views, true);
    return;
  }
  walk.run_pipe(rotated[0], conf.data[0].r, rotated[1], conf.data[1].r, conf.lac_cyl, det,
                bins.data(), views);
}

double detector_coordinate(double angle, double x, double y, double cx, double cy) {
  const double t = rotation_angle(angle);
  return detector_coord(Circle{x, y, 0.0}, std::cos(t), std::sin(t), cx, cy);
}

// Noise of up to about +-perc per cent of the largest value m:
//
//   noise_i = floor(r_i - 16383.5) * m / 32767 * perc / 50,
//
// with r_i one draw of the standard generator (0 ... 32767), so
// floor(r_i - 16383.5) runs from -16384 to 16383. Every draw is made before
// any bin changes, one per bin even when m is 0, so the generator advances by
// exactly nr_bins whatever the values.
void add_noise(Projection& projection, double perc) {
  // nr_bins values, never more than are stored.
  std::size_t n = projection.nr_bins > 0 ? static_cast<std::size_t>(projection.nr_bins) : 0;
  if (n > projection.bins.size()) n = projection.bins.size();
  double* bins = projection.bins.data();

  double m = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (bins[i] > m) m = bins[i];
  }
  std::vector<double> noise(n);
  for (std::size_t i = 0; i < n; ++i) {
    const int r = stdgen::rand();
    noise[i] = std::floor(r - 16383.5) * m / 32767 * perc / 50;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const double v = bins[i] + noise[i];
    bins[i] = v < 0 ? 0 : v;
  }
}
