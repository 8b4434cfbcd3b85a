#pragma once
// The projectors' shared steps: the detector layout, a circle's first
// position, the walk over the positions a circle covers in its portable and
// its AVX2 form, and the chord memo, which a caller that keeps its own memo
// (a test, a benchmark) creates from this header.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "geometry2d/arith.h"

namespace projection_walk {

// Detector layout shared by all views of one call, bounds already ordered.
struct Detector {
  double lo;
  double hi;
  double step;
  int nr_bins;
};

// First detector position of a circle: the last position at or before its
// left edge, or lo when the circle reaches below lo. When even that index is
// past the last bin the circle touches no bin; it is then given index
// nr_bins and position hi, so the walk does not run.
struct Start {
  int j;
  double s;
};

inline Start start_of(double xp, double r, const Detector& det) {
  if (xp - r > det.lo) {
    const double q = (xp - r - det.lo) / det.step;
    if (!(q < det.nr_bins)) return {det.nr_bins, det.hi};
    const int j = static_cast<int>(q);
    return {j, j * det.step + det.lo};
  }
  return {0, det.lo};
}

// Walks the detector positions a circle covers, from `st` while the position
// is at or before its right edge and strictly below hi, and adds (kSubtract:
// subtracts) each chord sqrt(d) * 2 * w (d > 0) to bin j of each of the
// `arrays` bin arrays, in array order. Positions are reached by repeated
// addition of step. With step above 1 and hi - lo not a whole multiple of
// step, a position below hi can have the index nr_bins; such positions have
// no bin and are skipped (the index only grows, so the walk stops there).
// Returns the index after the walk's last position.
template <bool kSubtract>
int walk_portable(double xp, double r, double w, Start st, const Detector& det, double* const* bins,
                  std::size_t arrays) {
  int j = st.j;
  double s = st.s;
  while (xp + r >= s && s < det.hi && j < det.nr_bins) {
    const double d = sqr_d(r) - sqr_d(xp - s);
    if (d > 0) {
      const double v = std::sqrt(d) * 2 * w;
      for (std::size_t k = 0; k < arrays; ++k) {
        if (kSubtract) {
          bins[k][j] -= v;
        } else {
          bins[k][j] += v;
        }
      }
    }
    s = s + det.step;
    ++j;
  }
  return j;
}

// Whether every position the walks can reach, lo + j * step for j up to
// nr_bins + 3, is a double exactly: step a power of two, lo a whole multiple
// of it, and all those multiples below 2^52 steps. Then repeated addition of
// step, and lo + j * step in any order of evaluation, give the same bits, and
// the AVX2 walk may form four positions at once.
bool exact_positions(const Detector& det);

// Whether this build has the AVX2 walk (x86-64 with GCC or clang).
bool avx2_built();

// The walk of walk_portable, four positions at a time, with the same bits in
// every bin: each formula in the same form and order (no fused multiply-add,
// the correctly rounded square root of both forms), a bin changed only where
// d > 0, and the positions that do not fill four lanes walked one at a time.
// Only for detectors with exact_positions, on a processor with AVX2.
template <bool kSubtract>
int walk_avx2(double xp, double r, double w, Start st, const Detector& det, double* const* bins,
              std::size_t arrays);

// The walk of walk_portable into a fresh array: out[j - st.j] receives
// 0 + v_j where d > 0 and 0 at the walk's other positions, what the walk
// leaves in bins that start at +0, and the index after the walk's last
// position is returned. `out` holds nr_bins - st.j values; the AVX2 form
// may also write zeros after the walk's end, below nr_bins.
int fill_portable(double xp, double r, double w, Start st, const Detector& det, double* out);
int fill_avx2(double xp, double r, double w, Start st, const Detector& det, double* out);

// Adds (kSubtract: subtracts) chords[t] to bin first + t of each array.
template <bool kSubtract>
void add_chords(const double* chords, int first, int count, double* const* bins,
                std::size_t arrays) {
  for (std::size_t k = 0; k < arrays; ++k) {
    double* b = bins[k] + first;
    for (int t = 0; t < count; ++t) {
      if (kSubtract) {
        b[t] -= chords[t];
      } else {
        b[t] += chords[t];
      }
    }
  }
}

// add_chords four bins at a time; on a processor with AVX2 only.
template <bool kSubtract>
void add_chords_avx2(const double* chords, int first, int count, double* const* bins,
                     std::size_t arrays);

// The pipe's two remembered walks in one pass: wall[t] added to bin
// wall_first + t, then bore[t] subtracted from bin bore_first + t, each bin
// changed in that order, as add_chords<false> for the wall and then
// add_chords<true> for the bore leave it. The bore's bins must lie within
// the wall's.
inline void add_pipe_chords(const double* wall, int wall_first, int wall_count, const double* bore,
                            int bore_first, int bore_count, double* const* bins,
                            std::size_t arrays) {
  for (std::size_t k = 0; k < arrays; ++k) {
    double* b = bins[k];
    int t = wall_first;
    for (; t < bore_first; ++t) b[t] += wall[t - wall_first];
    for (; t < bore_first + bore_count; ++t)
      b[t] = (b[t] + wall[t - wall_first]) - bore[t - bore_first];
    for (; t < wall_first + wall_count; ++t) b[t] += wall[t - wall_first];
  }
}

// add_pipe_chords four bins at a time; on a processor with AVX2 only.
void add_pipe_chords_avx2(const double* wall, int wall_first, int wall_count, const double* bore,
                          int bore_first, int bore_count, double* const* bins, std::size_t arrays);

}  // namespace projection_walk

// Chords remembered between projections (the derivation is above proj in
// projection.cpp): one slot per pipe circle (wall or bore) and detector,
// direct-mapped by the circle's bits, and the cos t and sin t of the last
// angles. The memo only saves work: a projection through it has the bits of
// one without it, and any slot may be overwritten at any time. The slots'
// chords lie in one array, `stride` values per slot, taken on first use and
// again when a detector with more bins comes (its pages are touched only as
// slots fill: about 13 MB at most for 100 bins, in huge pages where the
// system gives them, as the slots are spread all over it; no array above
// kMaxChordBytes); the programs' calls use one memo per thread.
struct ChordMemo {
  static constexpr std::size_t kSlots = 16384;

  struct Slot {
    // The key, compared bit for bit: the circle's detector coordinate,
    // radius and weight, and the detector.
    std::uint64_t xp = 0, r = 0, w = 0, lo = 0, hi = 0, step = 0;
    int nr_bins = -1;  // -1: the slot holds nothing yet
    int first = 0;     // the walk's first bin
    int count = 0;     // what the walk adds to bins first ... first + count - 1
  };

  std::vector<Slot> slots = std::vector<Slot>(kSlots);

  // The chords of slot i at chords[i * stride], for chord_slots slots; none
  // yet (or the array could not be had: the walks then run without memo).
  // Taken with aligned_alloc (in huge pages where the system gives them), so
  // given back with free.
  struct Free {
    void operator()(double* p) const { std::free(p); }
  };
  std::unique_ptr<double[], Free> chords;
  std::size_t stride = 0;
  std::size_t chord_slots = 0;
  // The array's bound: 16384 slots of up to 1024 bins; a larger detector
  // (or a table of more slots) walks without the memo.
  static constexpr std::size_t kMaxChordBytes = std::size_t{128} << 20;

  // The last views' cos t and sin t by the angle's bits, a run projecting
  // at the same few angles again and again: looked up in order, the oldest
  // replaced.
  struct Turn {
    std::uint64_t angle = 0;
    double cos_t = 0, sin_t = 0;
  };
  static constexpr int kTurns = 16;
  Turn turns[kTurns];
  int filled_turns = 0;  // turns[0 ... filled_turns - 1] hold angles
  int next_turn = 0;     // the slot a new angle takes
};
