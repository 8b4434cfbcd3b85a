#include <cmath>
#include <cstddef>

#include "acquisition2d/projection_walk.h"

#if defined(__x86_64__) && defined(__GNUC__)
#define PROJECTION_AVX2_BUILT 1
#include <immintrin.h>
// Only these functions are compiled for AVX2 (and not for FMA: no multiply
// and add can be fused); the rest of the build runs on any x86-64.
#define PROJECTION_AVX2 __attribute__((target("avx2")))
#else
#define PROJECTION_AVX2_BUILT 0
#endif

namespace projection_walk {

bool exact_positions(const Detector& det) {
  // The callers' detector first, without a library call: step 1 and a whole
  // lo.
  if (det.step == 1.0) {
    return std::fabs(det.lo) < 0x1p51 &&
           static_cast<double>(static_cast<long long>(det.lo)) == det.lo &&
           std::fabs(det.lo) + det.nr_bins + 8 < 0x1p52;
  }
  if (!(det.step > 0) || !std::isfinite(det.step)) return false;
  int e = 0;
  if (std::frexp(det.step, &e) != 0.5 || e < -500 || e > 500) return false;
  // lo = m * step exactly (fmod is exact), and |m| + nr_bins + 3 < 2^52:
  // every reachable position is an integer below 2^53 times a power of two.
  if (std::fmod(det.lo, det.step) != 0) return false;
  return std::fabs(det.lo) / det.step + det.nr_bins + 8 < 0x1p52;
}

// The portable walk's conditions and formulas, each position's value
// stored: 0 + v where d > 0 (what an addition to a +0 bin leaves), else 0.
int fill_portable(double xp, double r, double w, Start st, const Detector& det, double* out) {
  int j = st.j;
  double s = st.s;
  while (xp + r >= s && s < det.hi && j < det.nr_bins) {
    const double d = sqr_d(r) - sqr_d(xp - s);
    double u = 0.0;
    if (d > 0) u = 0.0 + std::sqrt(d) * 2 * w;
    out[j - st.j] = u;
    s = s + det.step;
    ++j;
  }
  return j;
}

#if PROJECTION_AVX2_BUILT

bool avx2_built() { return true; }

namespace {

// Four positions s, s + step, s + 2 step, s + 3 step per round, all exact
// (exact_positions), so they are the positions the portable walk reaches by
// repeated addition. The walk's three conditions hold for a prefix of the
// positions (positions only grow), so a lane is in the walk when its own
// position is at or before the right edge (xp + r, formed once as the
// portable walk forms it) and below hi; a round whose last lane is out of
// the walk is the last. Per lane, exactly the portable formulas:
//
//   d = r * r - (xp - s) * (xp - s),   v = sqrt(d) * 2 * w,
//
// and bin j becomes bin j + v (or - v) where the lane is in the walk and
// d > 0, and keeps its bits elsewhere (a blend: four bins are read and
// written back, every one of them below nr_bins). Only positions whose four
// bins would reach nr_bins take the portable walk, from the same index and
// position.
// The four lanes of one round: their constants, formed once per walk.
struct ChordLanes {
  __m256d right, hi, xp, rr, two, w, zero, offsets;

  PROJECTION_AVX2 ChordLanes(double xp_, double r, double w_, const Detector& det)
      : right(_mm256_set1_pd(xp_ + r)),
        hi(_mm256_set1_pd(det.hi)),
        xp(_mm256_set1_pd(xp_)),
        rr(_mm256_set1_pd(sqr_d(r))),
        two(_mm256_set1_pd(2.0)),
        w(_mm256_set1_pd(w_)),
        zero(_mm256_setzero_pd()),
        offsets(_mm256_set_pd(3 * det.step, 2 * det.step, det.step, 0.0)) {}

  // The round at positions s ... s + 3 step: the mask of the lanes in the
  // walk (a prefix), each lane's v, and `chord`, the lanes in the walk
  // whose d > 0.
  PROJECTION_AVX2 int round(double s, __m256d& v, __m256d& chord) const {
    const __m256d vs = _mm256_add_pd(_mm256_set1_pd(s), offsets);
    const __m256d in_walk =
        _mm256_and_pd(_mm256_cmp_pd(right, vs, _CMP_GE_OQ), _mm256_cmp_pd(vs, hi, _CMP_LT_OQ));
    const __m256d diff = _mm256_sub_pd(xp, vs);
    const __m256d d = _mm256_sub_pd(rr, _mm256_mul_pd(diff, diff));
    v = _mm256_mul_pd(_mm256_mul_pd(_mm256_sqrt_pd(d), two), w);
    chord = _mm256_and_pd(in_walk, _mm256_cmp_pd(d, zero, _CMP_GT_OQ));
    return _mm256_movemask_pd(in_walk);
  }
};

template <bool kSubtract>
PROJECTION_AVX2 int walk4(double xp, double r, double w, Start st, const Detector& det,
                          double* const* bins, std::size_t arrays) {
  const ChordLanes lanes(xp, r, w, det);
  int j = st.j;
  double s = st.s;
  while (j <= det.nr_bins - 4) {
    __m256d v, chord;
    const int lanes_in = lanes.round(s, v, chord);
    if (lanes_in == 0) return j;
    for (std::size_t k = 0; k < arrays; ++k) {
      double* at = bins[k] + j;
      const __m256d b = _mm256_loadu_pd(at);
      const __m256d changed = kSubtract ? _mm256_sub_pd(b, v) : _mm256_add_pd(b, v);
      _mm256_storeu_pd(at, _mm256_blendv_pd(b, changed, chord));
    }
    // The lanes in the walk are a prefix: 0b0001, 0b0011 or 0b0111.
    if (lanes_in != 0xF) return j + __builtin_popcount(static_cast<unsigned>(lanes_in));
    s = s + 4 * det.step;
    j += 4;
  }
  return walk_portable<kSubtract>(xp, r, w, Start{j, s}, det, bins, arrays);
}

// walk4 into a fresh array: each lane's 0 + v where the lane is in the walk
// and d > 0, else 0, four values stored per round (the lanes after the
// walk's end store zeros, below nr_bins).
PROJECTION_AVX2 int fill4(double xp, double r, double w, Start st, const Detector& det,
                          double* out) {
  const ChordLanes lanes(xp, r, w, det);
  int j = st.j;
  double s = st.s;
  while (j <= det.nr_bins - 4) {
    __m256d v, chord;
    const int lanes_in = lanes.round(s, v, chord);
    if (lanes_in == 0) return j;
    _mm256_storeu_pd(out + (j - st.j),
                     _mm256_blendv_pd(lanes.zero, _mm256_add_pd(lanes.zero, v), chord));
    if (lanes_in != 0xF) return j + __builtin_popcount(static_cast<unsigned>(lanes_in));
    s = s + 4 * det.step;
    j += 4;
  }
  return fill_portable(xp, r, w, Start{j, s}, det, out + (j - st.j));
}

// add_chords four bins at a time: the same one addition (or subtraction)
// per bin.
template <bool kSubtract>
PROJECTION_AVX2 void add4(const double* chords, int first, int count, double* const* bins,
                          std::size_t arrays) {
  for (std::size_t k = 0; k < arrays; ++k) {
    double* b = bins[k] + first;
    int t = 0;
    for (; t <= count - 4; t += 4) {
      const __m256d old = _mm256_loadu_pd(b + t);
      const __m256d c = _mm256_loadu_pd(chords + t);
      _mm256_storeu_pd(b + t, kSubtract ? _mm256_sub_pd(old, c) : _mm256_add_pd(old, c));
    }
    for (; t < count; ++t) {
      if (kSubtract) {
        b[t] -= chords[t];
      } else {
        b[t] += chords[t];
      }
    }
  }
}

// add_pipe_chords four bins at a time: per bin the same addition, then the
// same subtraction.
PROJECTION_AVX2 void add_pipe4(const double* wall, int wall_first, int wall_count,
                               const double* bore, int bore_first, int bore_count,
                               double* const* bins, std::size_t arrays) {
  const int bore_end = bore_first + bore_count;
  for (std::size_t k = 0; k < arrays; ++k) {
    double* b = bins[k];
    int t = wall_first;
    for (; t + 4 <= bore_first; t += 4) {
      _mm256_storeu_pd(
          b + t, _mm256_add_pd(_mm256_loadu_pd(b + t), _mm256_loadu_pd(wall + (t - wall_first))));
    }
    for (; t < bore_first; ++t) b[t] += wall[t - wall_first];
    for (; t + 4 <= bore_end; t += 4) {
      const __m256d with_wall =
          _mm256_add_pd(_mm256_loadu_pd(b + t), _mm256_loadu_pd(wall + (t - wall_first)));
      _mm256_storeu_pd(b + t, _mm256_sub_pd(with_wall, _mm256_loadu_pd(bore + (t - bore_first))));
    }
    for (; t < bore_end; ++t) b[t] = (b[t] + wall[t - wall_first]) - bore[t - bore_first];
    const int wall_end = wall_first + wall_count;
    for (; t + 4 <= wall_end; t += 4) {
      _mm256_storeu_pd(
          b + t, _mm256_add_pd(_mm256_loadu_pd(b + t), _mm256_loadu_pd(wall + (t - wall_first))));
    }
    for (; t < wall_end; ++t) b[t] += wall[t - wall_first];
  }
}

}  // namespace

template <bool kSubtract>
void add_chords_avx2(const double* chords, int first, int count, double* const* bins,
                     std::size_t arrays) {
  add4<kSubtract>(chords, first, count, bins, arrays);
}

int fill_avx2(double xp, double r, double w, Start st, const Detector& det, double* out) {
  return fill4(xp, r, w, st, det, out);
}

void add_pipe_chords_avx2(const double* wall, int wall_first, int wall_count, const double* bore,
                          int bore_first, int bore_count, double* const* bins, std::size_t arrays) {
  add_pipe4(wall, wall_first, wall_count, bore, bore_first, bore_count, bins, arrays);
}

// The declared form carries no target attribute; only walk4 is compiled for
// AVX2.
template <bool kSubtract>
int walk_avx2(double xp, double r, double w, Start st, const Detector& det, double* const* bins,
              std::size_t arrays) {
  return walk4<kSubtract>(xp, r, w, st, det, bins, arrays);
}

#else

bool avx2_built() { return false; }

// Never called: avx2_built() is false, so no caller chooses this form.
template <bool kSubtract>
int walk_avx2(double xp, double r, double w, Start st, const Detector& det, double* const* bins,
              std::size_t arrays) {
  return walk_portable<kSubtract>(xp, r, w, st, det, bins, arrays);
}

template <bool kSubtract>
void add_chords_avx2(const double* chords, int first, int count, double* const* bins,
                     std::size_t arrays) {
  add_chords<kSubtract>(chords, first, count, bins, arrays);
}

int fill_avx2(double xp, double r, double w, Start st, const Detector& det, double* out) {
  return fill_portable(xp, r, w, st, det, out);
}

void add_pipe_chords_avx2(const double* wall, int wall_first, int wall_count, const double* bore,
                          int bore_first, int bore_count, double* const* bins, std::size_t arrays) {
  add_pipe_chords(wall, wall_first, wall_count, bore, bore_first, bore_count, bins, arrays);
}

#endif

template void add_chords_avx2<false>(const double*, int, int, double* const*, std::size_t);
template void add_chords_avx2<true>(const double*, int, int, double* const*, std::size_t);
template int walk_avx2<false>(double, double, double, Start, const Detector&, double* const*,
                              std::size_t);
template int walk_avx2<true>(double, double, double, Start, const Detector&, double* const*,
                             std::size_t);

}  // namespace projection_walk
