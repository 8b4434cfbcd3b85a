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

TEST(ScoreKernel, EveryFormGivesThePlainSumBitForBit) {
  const double weights[] = {0.0025, 1.0, -0.5, 0.0, 3e-300,
                            std::numeric_limits<double>::infinity()};
  for (ProjKernel kernel : {ProjKernel::kPortable, ProjKernel::kAvx2}) {
    if (!proj_kernel_available(kernel)) continue;
    for (unsigned seed = 1; seed <= 2000; ++seed) {
      std::mt19937 gen(seed);
      const int n = std::uniform_int_distribution<int>(0, 260)(gen);
      std::vector<double> bins(static_cast<std::size_t>(n)), measured(bins.size());
      // Some cases fit closely: the measured values are the bins give or
      // take less than one, so most terms are zeros.
      const bool close = seed % 3 == 0;
      for (std::size_t j = 0; j < bins.size(); ++j) {
        bins[j] = random_value(gen);
        measured[j] = close ? bins[j] + std::uniform_real_distribution<double>(-0.99, 0.99)(gen)
                            : random_value(gen);
      }
      if (seed % 7 == 0 && n > 0) measured[static_cast<std::size_t>(n / 2)] = std::nan("");
      const double weight = weights[seed % std::size(weights)];
      const double start = seed % 5 == 0 ? 0.0 : std::uniform_real_distribution<double>(0, 9)(gen);
      const double want = plain(start, bins, measured, weight);
      const double got =
          add_truncated_differences(start, bins.data(), measured.data(), n, weight, kernel);
      // A NaN sum stays NaN; which NaN it is (its sign and payload) depends on
      // the operand order the compiler picks for each addition, in the plain
      // loop too, and is no behaviour.
      if (std::isnan(want)) {
        ASSERT_TRUE(std::isnan(got)) << proj_kernel_name(kernel) << ", seed " << seed;
        continue;
      }
      ASSERT_EQ(bits_of(want), bits_of(got))
          << proj_kernel_name(kernel) << ", seed " << seed << ", n " << n << ": want " << want
          << ", got " << got;
    }
  }
}

}  // namespace
