#include "recon2d/score_kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

std::uint64_t bits_of(double x) {
  std::uint64_t b = 0;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// A bin value the scoring loop meets: zero (outside the shadow), a chord
// sum, one just off a whole number, or an odd one.
double random_value(std::mt19937& gen) {
  std::uniform_real_distribution<double> chord(0.0, 80.0);
  switch (std::uniform_int_distribution<int>(0, 7)(gen)) {
    case 0:
    case 1:
      return 0.0;
    case 2:
      return std::floor(chord(gen)) + std::uniform_real_distribution<double>(-1e-9, 1e-9)(gen);
    case 3:
      return -chord(gen);
    case 4:
      return chord(gen) * 1e12;
    default:
      return chord(gen);
  }
}

// The plain loop of the score: the oracle.
double plain(double sum, const std::vector<double>& bins, const std::vector<double>& measured,
             double weight) {
  for (std::size_t j = 0; j < bins.size(); ++j) {
    sum = weight * std::fabs(std::trunc(bins[j] - measured[j])) + sum;
  }
  return sum;
}

// Values of one case: bins and measured of n entries; every third case
// fits closely (measured within one of the bins), so most terms are zeros.
void random_case(std::mt19937& gen, unsigned seed, int n, std::vector<double>& bins,
                 std::vector<double>& measured) {
  bins.assign(static_cast<std::size_t>(n), 0.0);
  measured.assign(bins.size(), 0.0);
  const bool close = seed % 3 == 0;
  for (std::size_t j = 0; j < bins.size(); ++j) {
    bins[j] = random_value(gen);
    measured[j] = close ? bins[j] + std::uniform_real_distribution<double>(-0.99, 0.99)(gen)
                        : random_value(gen);
  }
  if (seed % 7 == 0 && n > 0) measured[static_cast<std::size_t>(n / 2)] = std::nan("");
}

// A NaN sum stays NaN; which NaN it is (its sign and payload) depends on the
// operand order the compiler picks for each addition, in the plain loop too,
// and is no behaviour. Any other sum is compared bit for bit.
testing::AssertionResult same_sum(double want, double got) {
  if (std::isnan(want) ? std::isnan(got) : bits_of(want) == bits_of(got)) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "want " << want << ", got " << got;
}

const double kWeights[] = {0.0025, 1.0, -0.5, 0.0, 3e-300, std::numeric_limits<double>::infinity()};

TEST(ScoreKernel, TwoSumsSideBySideGiveThePlainSums) {
  for (ProjKernel kernel : {ProjKernel::kPortable, ProjKernel::kAvx2}) {
    if (!proj_kernel_available(kernel)) continue;
    for (unsigned seed = 1; seed <= 2000; ++seed) {
      std::mt19937 gen(seed);
      const int n = std::uniform_int_distribution<int>(0, 260)(gen);
      std::vector<double> bins_a, bins_b, measured, unused;
      random_case(gen, seed, n, bins_a, measured);
      // b: a's bins changed in a few places (a child of a), or other values.
      bins_b = bins_a;
      if (seed % 2 == 0) {
        random_case(gen, seed / 2, n, bins_b, unused);
      } else {
        for (double& v : bins_b) {
          if (std::uniform_int_distribution<int>(0, 9)(gen) == 0) v = random_value(gen);
        }
      }
      const double weight = kWeights[seed % std::size(kWeights)];
      const double start_a = seed % 5 == 0 ? 0.0 : 1.25;
      const double start_b = seed % 4 == 0 ? 0.0 : 7.5;
      double sum_a = start_a;
      double sum_b = start_b;
      add_truncated_differences_two(sum_a, bins_a.data(), sum_b, bins_b.data(), measured.data(), n,
                                    weight, kernel);
      ASSERT_TRUE(same_sum(plain(start_a, bins_a, measured, weight), sum_a))
          << proj_kernel_name(kernel) << ", seed " << seed << ", n " << n << ", first sum";
      ASSERT_TRUE(same_sum(plain(start_b, bins_b, measured, weight), sum_b))
          << proj_kernel_name(kernel) << ", seed " << seed << ", n " << n << ", second sum";
    }
  }
}

TEST(ScoreKernel, EveryFormGivesThePlainSumBitForBit) {
  for (ProjKernel kernel : {ProjKernel::kPortable, ProjKernel::kAvx2}) {
    if (!proj_kernel_available(kernel)) continue;
    for (unsigned seed = 1; seed <= 2000; ++seed) {
      std::mt19937 gen(seed);
      const int n = std::uniform_int_distribution<int>(0, 260)(gen);
      std::vector<double> bins, measured;
      random_case(gen, seed, n, bins, measured);
      const double weight = kWeights[seed % std::size(kWeights)];
      const double start = seed % 5 == 0 ? 0.0 : std::uniform_real_distribution<double>(0, 9)(gen);
      const double got =
          add_truncated_differences(start, bins.data(), measured.data(), n, weight, kernel);
      ASSERT_TRUE(same_sum(plain(start, bins, measured, weight), got))
          << proj_kernel_name(kernel) << ", seed " << seed << ", n " << n;
    }
  }
}

}  // namespace
