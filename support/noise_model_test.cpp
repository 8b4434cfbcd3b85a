#include "support/noise_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/random.h"

namespace {

TEST(NoiseModel, ParsesTheModelsAndRefusesValuesOutOfRange) {
  struct Good {
    const char* text;
    noise::Kind kind;
    double sigma, i0, mu;
  };
  const Good good[] = {
      {"gaussian:1", noise::Kind::kGaussian, 1, 0, 0},
      {"gaussian:0.25", noise::Kind::kGaussian, 0.25, 0, 0},
      {"gaussian:1e6", noise::Kind::kGaussian, 1e6, 0, 0},
      {"poisson:1e4", noise::Kind::kPoisson, 0, 1e4, 0.5},
      {"poisson:100000:0.01", noise::Kind::kPoisson, 0, 1e5, 0.01},
      {"poisson:1", noise::Kind::kPoisson, 0, 1, 0.5},
  };
  for (const Good& g : good) {
    noise::Model m;
    ASSERT_EQ(noise::parse(g.text, 0.5, m), "") << g.text;
    EXPECT_EQ(m.kind, g.kind) << g.text;
    EXPECT_EQ(m.sigma, g.sigma) << g.text;
    EXPECT_EQ(m.i0, g.i0) << g.text;
    EXPECT_EQ(m.mu, g.mu) << g.text;
  }
  struct Bad {
    const char* text;
    const char* reason;
  };
  const Bad bad[] = {
      {"gaussian:0", "SIGMA 0 lies outside (0, 1000000]"},
      {"gaussian:-1", "SIGMA -1 lies outside"},
      {"gaussian:2e6", "SIGMA 2000000 lies outside"},
      {"gaussian:nan", "SIGMA 'nan' is not a finite number"},
      {"gaussian:inf", "not a finite number"},
      {"gaussian:1x", "SIGMA '1x' is not a number"},
      {"gaussian: 1", "SIGMA ' 1' is not a number"},
      {"gaussian:", "SIGMA is missing"},
      {"gaussian", "SIGMA is missing"},
      {"poisson:0.5", "I0 0.5 lies outside [1, 1000000000000]"},
      {"poisson:1e13", "I0 10000000000000 lies outside"},
      {"poisson:1e4:0", "MU 0 lies outside (0, 100]"},
      {"poisson:1e4:-0.1", "MU -0.10000000000000001 lies outside"},
      {"poisson:1e4:", "MU is missing"},
      {"poisson:1e4:0.1:3", "MU '0.1:3' is not a number"},
      {"poisson", "I0 is missing"},
      {"uniform:3", "unknown noise model 'uniform'"},
      {"", "unknown noise model ''"},
  };
  for (const Bad& b : bad) {
    noise::Model m;
    m.sigma = 42;
    const std::string reason = noise::parse(b.text, 0.5, m);
    EXPECT_NE(reason.find(b.reason), std::string::npos) << b.text << ": " << reason;
    EXPECT_EQ(m.sigma, 42) << b.text << ": the model was changed";
  }
}

TEST(NoiseModel, DescriptionReadsBackExactly) {
  noise::Model m;
  ASSERT_EQ(noise::parse("poisson:12345.678:0.1", 0.02, m), "");
  EXPECT_EQ(noise::describe(m), "model = poisson\ni0 = 12345.678\nmu = 0.10000000000000001\n");
  ASSERT_EQ(noise::parse("gaussian:3", 0.02, m), "");
  EXPECT_EQ(noise::describe(m), "model = gaussian\nsigma = 3\n");
}

// The noise's generator is its own: the same seed repeats its draws, and
// no draw of it moves the process's sequence.
TEST(NoiseDraws, SameSeedSameDrawsAndTheProcessSequenceIsUntouched) {
  stdgen::srand(77);
  const std::uint32_t before = stdgen::state();
  noise::Draws a(5), b(5), c(6);
  std::vector<double> da, db, dc;
  for (int i = 0; i < 100; ++i) {
    da.push_back(a.gaussian() + static_cast<double>(a.poisson(20.0 + i)));
    db.push_back(b.gaussian() + static_cast<double>(b.poisson(20.0 + i)));
    dc.push_back(c.gaussian() + static_cast<double>(c.poisson(20.0 + i)));
  }
  EXPECT_EQ(da, db);
  EXPECT_NE(da, dc);
  EXPECT_EQ(stdgen::state(), before);
}

struct Moments {
  double mean = 0, variance = 0;
};

template <class Draw>
Moments moments(int count, Draw draw) {
  double sum = 0, sum2 = 0;
  for (int i = 0; i < count; ++i) {
    const double v = draw();
    sum += v;
    sum2 += v * v;
  }
  Moments m;
  m.mean = sum / count;
  m.variance = sum2 / count - m.mean * m.mean;
  return m;
}

// The draws' mean and variance match the distribution's over many values.
// Tolerance: 5 standard errors of each estimate (mean: sqrt(var / n);
// variance: sqrt((mu4 - var^2) / n), mu4 = 3 var^2 for the normal and
// var + 3 var^2 for the Poisson), so a correct sampler fails about once in
// 10^6 runs and a biased one (a wrong constant, a lost half of a Box and
// Muller pair, an off-by-one count) fails at once.
TEST(NoiseDraws, MeanAndVarianceMatchTheDistribution) {
  constexpr int kCount = 400000;
  noise::Draws draws(2027);
  const Moments g = moments(kCount, [&] { return draws.gaussian(); });
  EXPECT_NEAR(g.mean, 0.0, 5 * std::sqrt(1.0 / kCount));
  EXPECT_NEAR(g.variance, 1.0, 5 * std::sqrt(2.0 / kCount));
  for (const double mean : {0.3, 4.0, 9.99, 10.0, 37.5, 1e4, 1e6}) {
    const Moments p = moments(kCount, [&] { return static_cast<double>(draws.poisson(mean)); });
    EXPECT_NEAR(p.mean, mean, 5 * std::sqrt(mean / kCount)) << "mean " << mean;
    EXPECT_NEAR(p.variance, mean, 5 * std::sqrt((mean + 2 * mean * mean) / kCount))
        << "mean " << mean;
  }
}

// The models: Gaussian noise on a 3D count, rounded, has the count as its
// mean and SIGMA^2 + 1/12 as its variance (for SIGMA of 1 and more the
// rounding adds a nearly uniform error); Poisson noise after the log has, to
// first order, p as its mean and 1 / (MU^2 I0 exp(-MU p)) as its variance
// (before rounding, which at these fluxes, a standard deviation below one
// count, is no uniform error). Tolerances as above, with the first-order
// Poisson terms given a further 2 % (their second-order bias at these fluxes
// is below 0.5 %).
TEST(NoiseModel, CountsKeepTheirMeanAndGetTheModelsVariance) {
  constexpr int kCount = 200000;
  noise::Draws draws(11);
  for (const double sigma : {1.0, 3.0}) {
    const noise::Model m{noise::Kind::kGaussian, sigma, 0, 0};
    const double var = sigma * sigma + 1.0 / 12;
    const Moments c =
        moments(kCount, [&] { return static_cast<double>(noise::noisyCount(m, 40, draws)); });
    EXPECT_NEAR(c.mean, 40.0, 5 * std::sqrt(var / kCount)) << "sigma " << sigma;
    EXPECT_NEAR(c.variance, var, 5 * std::sqrt(2 * var * var / kCount)) << "sigma " << sigma;
  }
  for (const double i0 : {1e4, 1e5}) {
    const noise::Model m{noise::Kind::kPoisson, 0, i0, 0.02};
    const double var = 1.0 / (0.02 * 0.02 * i0 * std::exp(-0.02 * 30));
    const Moments c = moments(kCount, [&] { return noise::noisyValue(m, 30, draws); });
    EXPECT_NEAR(c.mean, 30.0, 5 * std::sqrt(var / kCount) + 0.02 * std::sqrt(var)) << i0;
    EXPECT_NEAR(c.variance, var, 5 * std::sqrt(2 * var * var / kCount) + 0.02 * var) << i0;
  }
}

TEST(NoiseModel, CountsAreClippedAtZeroAndNoneChangesNothing) {
  noise::Draws draws(3);
  const noise::Model g{noise::Kind::kGaussian, 5.0, 0, 0};
  int zeros = 0;
  for (int i = 0; i < 10000; ++i) {
    const std::int32_t v = noise::noisyCount(g, 0, draws);
    ASSERT_GE(v, 0);
    zeros += v == 0;
  }
  EXPECT_GT(zeros, 5000) << "half the draws fall below 0 and all those are 0";
  // Fewer than one photon counts as one: the largest value is ln(I0) / MU.
  const noise::Model p{noise::Kind::kPoisson, 0, 100, 1.0};
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(noise::noisyCount(p, 1000, draws), 5);  // round(4.605)
  const noise::Model none;
  EXPECT_EQ(noise::noisyCount(none, 17, draws), 17);
}

}  // namespace
