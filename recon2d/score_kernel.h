#pragma once
// The scoring loop's terms: for j = 0 ... n - 1 in order,
//   sum = weight * |trunc(bins[j] - measured[j])| + sum.
// The portable form adds term by term; the AVX2 form computes four terms at
// once and adds them one by one in the same order, skipping a group of four
// only when all four terms are zeros. That keeps the sum's bits: a sum that
// starts at +0 is never -0 (x + y is -0 only when both are), and adding +0 or
// -0 to a sum that is not -0 keeps it.

#include "acquisition2d/projection.h"

// The sum after the n terms of bins and measured, from `sum`, which must not
// be -0. kAvx2 must be available (proj_kernel_available).
double add_truncated_differences(double sum, const double* bins, const double* measured, int n,
                                 double weight, ProjKernel kernel);

// The same for two sums side by side over bins a and bins b against the same
// measured values: sum_a and sum_b end as two calls above would leave them.
void add_truncated_differences_two(double& sum_a, const double* bins_a, double& sum_b,
                                   const double* bins_b, const double* measured, int n,
                                   double weight, ProjKernel kernel);
