#include "recon2d/score_kernel.h"

#include <cmath>

#if defined(__x86_64__) && defined(__GNUC__)
#define SCORE_AVX2_BUILT 1
#include <immintrin.h>
#else
#define SCORE_AVX2_BUILT 0
#endif

namespace {

double add_portable(double sum, const double* bins, const double* measured, int n,
                    double weight) {
  for (int j = 0; j < n; ++j) {
    const double d = bins[j] - measured[j];
    sum = weight * std::fabs(std::trunc(d)) + sum;
  }
  return sum;
}

#if SCORE_AVX2_BUILT
// Compiled for AVX2 only, not FMA: the product and the sum stay separate.
__attribute__((target("avx2"))) double add_avx2(double sum, const double* bins,
                                                const double* measured, int n, double weight) {
  const __m256d sign = _mm256_set1_pd(-0.0);
  const __m256d w = _mm256_set1_pd(weight);
  const __m256d zero = _mm256_setzero_pd();
  int j = 0;
  for (; j + 4 <= n; j += 4) {
    const __m256d d = _mm256_sub_pd(_mm256_loadu_pd(bins + j), _mm256_loadu_pd(measured + j));
    const __m256d whole = _mm256_round_pd(d, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m256d t = _mm256_mul_pd(w, _mm256_andnot_pd(sign, whole));
    // Unordered counts as not equal: a NaN term is added.
    if (_mm256_movemask_pd(_mm256_cmp_pd(t, zero, _CMP_NEQ_UQ)) == 0) continue;
    alignas(32) double terms[4];
    _mm256_store_pd(terms, t);
    sum = terms[0] + sum;
    sum = terms[1] + sum;
    sum = terms[2] + sum;
    sum = terms[3] + sum;
  }
  return add_portable(sum, bins + j, measured + j, n - j, weight);
}
#endif

}  // namespace

double add_truncated_differences(double sum, const double* bins, const double* measured, int n,
                                 double weight, ProjKernel kernel) {
#if SCORE_AVX2_BUILT
  if (kernel == ProjKernel::kAvx2) return add_avx2(sum, bins, measured, n, weight);
#else
  (void)kernel;
#endif
  return add_portable(sum, bins, measured, n, weight);
}
