/*
 * Adds the weighted whole parts of bin differences to a running sum, through a portable loop or an
 * AVX2 one chosen by the kernel argument. The AVX2 loops take four bins at a time and leave the
 * last zero to three to the portable loop. Terms are added in bin order throughout, since
 * floating-point addition in another order can round differently.
 */
#include "recon2d/score_kernel.h"

#include <cmath>

#if defined(__x86_64__) && defined(__GNUC__)
#define SCORE_AVX2_BUILT 1
#include <immintrin.h>
#else
// Without the AVX2 form, the kernel argument has no effect and the portable loop does all the
// work.
#define SCORE_AVX2_BUILT 0
#endif

namespace {

// With weight 1 and differences 1.7, -2.3 and 0.9, a sum of 0 goes to 1, then 3, and stays 3. An n
// of 0 returns the sum unchanged.
double add_portable(double sum, const double* bins, const double* measured, int n, double weight) {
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
  // -0.0 has only its sign bit set, so the andnot below clears the sign and acts as fabs.
  const __m256d sign = _mm256_set1_pd(-0.0);
  const __m256d w = _mm256_set1_pd(weight);
  const __m256d zero = _mm256_setzero_pd();
  int j = 0;
  for (; j + 4 <= n; j += 4) {
    const __m256d d = _mm256_sub_pd(_mm256_loadu_pd(bins + j), _mm256_loadu_pd(measured + j));
    // Rounding toward zero matches std::trunc: -2.3 gives -2, not -3.
    const __m256d whole = _mm256_round_pd(d, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m256d t = _mm256_mul_pd(w, _mm256_andnot_pd(sign, whole));
    // Unordered counts as not equal: a NaN term is added.
    if (_mm256_movemask_pd(_mm256_cmp_pd(t, zero, _CMP_NEQ_UQ)) == 0) continue;
    // The aligned store needs a 32-byte boundary; the bins carry no such promise and are read with
    // unaligned loads.
    alignas(32) double terms[4];
    _mm256_store_pd(terms, t);
    // Four scalar additions, not a horizontal sum, which would group the terms differently.
    sum = terms[0] + sum;
    sum = terms[1] + sum;
    sum = terms[2] + sum;
    sum = terms[3] + sum;
  }
  // With n = 10, two groups cover bins 0 to 7 and j is 8, so two bins remain here.
  return add_portable(sum, bins + j, measured + j, n - j, weight);
}

__attribute__((target("avx2"))) void add_two_avx2(double& sum_a, const double* bins_a,
                                                  double& sum_b, const double* bins_b,
                                                  const double* measured, int n, double weight) {
  const __m256d sign = _mm256_set1_pd(-0.0);
  const __m256d w = _mm256_set1_pd(weight);
  const __m256d zero = _mm256_setzero_pd();
  double a = sum_a;
  double b = sum_b;
  int j = 0;
  for (; j + 4 <= n; j += 4) {
    // One load of the measured values serves both sides.
    const __m256d m = _mm256_loadu_pd(measured + j);
    const __m256d da = _mm256_sub_pd(_mm256_loadu_pd(bins_a + j), m);
    const __m256d db = _mm256_sub_pd(_mm256_loadu_pd(bins_b + j), m);
    const __m256d ta = _mm256_mul_pd(
        w, _mm256_andnot_pd(sign, _mm256_round_pd(da, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC)));
    const __m256d tb = _mm256_mul_pd(
        w, _mm256_andnot_pd(sign, _mm256_round_pd(db, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC)));
    // The group is skipped only when all eight terms are zero; one nonzero or NaN term on either
    // side makes both sides add.
    const int nonzero = _mm256_movemask_pd(_mm256_cmp_pd(ta, zero, _CMP_NEQ_UQ)) |
                        _mm256_movemask_pd(_mm256_cmp_pd(tb, zero, _CMP_NEQ_UQ));
    if (nonzero == 0) continue;
    // Zeros of one side added with the other's terms keep its sum.
    alignas(32) double terms_a[4];
    alignas(32) double terms_b[4];
    _mm256_store_pd(terms_a, ta);
    _mm256_store_pd(terms_b, tb);
    // The additions alternate between sides, but neither sum depends on the other, and each keeps
    // its own bin order.
    a = terms_a[0] + a;
    b = terms_b[0] + b;
    a = terms_a[1] + a;
    b = terms_b[1] + b;
    a = terms_a[2] + a;
    b = terms_b[2] + b;
    a = terms_a[3] + a;
    b = terms_b[3] + b;
  }
  sum_a = add_portable(a, bins_a + j, measured + j, n - j, weight);
  sum_b = add_portable(b, bins_b + j, measured + j, n - j, weight);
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

void add_truncated_differences_two(double& sum_a, const double* bins_a, double& sum_b,
                                   const double* bins_b, const double* measured, int n,
                                   double weight, ProjKernel kernel) {
#if SCORE_AVX2_BUILT
  if (kernel == ProjKernel::kAvx2) {
    add_two_avx2(sum_a, bins_a, sum_b, bins_b, measured, n, weight);
    return;
  }
#endif
  // One after the other gives the same two sums, since each depends only on its own bins and the
  // shared measured values.
  sum_a = add_truncated_differences(sum_a, bins_a, measured, n, weight, kernel);
  sum_b = add_truncated_differences(sum_b, bins_b, measured, n, weight, kernel);
}
