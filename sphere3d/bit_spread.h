#pragma once
// A column word's 64 bits spread into 64 bytes, one byte per bit position,
// so that bits can be summed position by position with AVX2 byte adds.

#include <cstdint>

#include "sphere3d/kernel_attributes.h"

#if SPHERE3D_HAVE_AVX2

// The 64 bits of a word as 64 bytes of 0 or 1, bit k in byte k (bytes 0 to
// 31 in `lo`, 32 to 63 in `hi`): each byte takes the word's byte k / 8,
// keeps bit k % 8, and makes it 0 or 1.
struct BitSpread {
  __m256i low, high, bits, one;
  SPHERE3D_AVX2 BitSpread()
      : low(_mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2,
                             3, 3, 3, 3, 3, 3, 3, 3)),
        high(_mm256_setr_epi8(4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6,
                              6, 7, 7, 7, 7, 7, 7, 7, 7)),
        bits(_mm256_set1_epi64x(static_cast<std::int64_t>(0x8040201008040201ull))),
        one(_mm256_set1_epi8(1)) {}
  // The word at `at`, read straight into all four lanes.
  SPHERE3D_AVX2 void operator()(const std::uint64_t* at, __m256i& lo, __m256i& hi) const {
    spread(_mm256_broadcastq_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at))), lo, hi);
  }
  SPHERE3D_AVX2 void operator()(std::uint64_t word, __m256i& lo, __m256i& hi) const {
    spread(_mm256_set1_epi64x(static_cast<std::int64_t>(word)), lo, hi);
  }

 private:
  SPHERE3D_AVX2 void spread(__m256i v, __m256i& lo, __m256i& hi) const {
    lo = _mm256_min_epu8(_mm256_and_si256(_mm256_shuffle_epi8(v, low), bits), one);
    hi = _mm256_min_epu8(_mm256_and_si256(_mm256_shuffle_epi8(v, high), bits), one);
  }
};

#endif
