// The noise models and their draws.

#include "support/noise_model.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numbers>

#include "support/seed.h"

namespace noise {

namespace {

// The whole text as a finite real, or the reason.
std::string real(std::string_view text, const char* name, double& value) {
  // strtod needs a terminating zero, which a string_view does not promise, hence the copy.
  const std::string s(text);
  if (s.empty()) return std::string(name) + " is missing";
  // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
  // otherwise refuse a good number.
  errno = 0;
  char* end = nullptr;
  value = std::strtod(s.c_str(), &end);
  // strtod skips leading blanks by itself, so they are refused by looking at the first character.
  // An `end` short of the text's end means trailing characters, as in "1x".
  if (end != s.c_str() + s.size() || s.front() == ' ' || s.front() == '\t')
    return std::string(name) + " '" + s + "' is not a number";
  // "nan" and "inf" are valid to strtod and set no error, so isfinite has to catch them.
  if (!std::isfinite(value) || errno == ERANGE)
    return std::string(name) + " '" + s + "' is not a finite number";
  return "";
}

std::string realText(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

}  // namespace

// The result is built in `read` and assigned last, so a refused text leaves `m` as it was.
std::string parse(std::string_view text, double defaultMu, Model& m) {
  const std::size_t colon = text.find(':');
  const std::string_view kind = text.substr(0, colon);
  const std::string_view rest = colon == std::string_view::npos ? "" : text.substr(colon + 1);
  Model read;
  if (kind == "gaussian") {
    read.kind = Kind::kGaussian;
    if (std::string e = real(rest, "SIGMA", read.sigma); !e.empty()) return e;
    if (!(read.sigma > 0 && read.sigma <= kMaxSigma))
      return "SIGMA " + realText(read.sigma) + " lies outside (0, " + realText(kMaxSigma) + "]";
  } else if (kind == "poisson") {
    read.kind = Kind::kPoisson;
    // Only the first colon after I0 splits: "1e4:0.1:3" gives the MU text "0.1:3", which real then
    // refuses. An empty MU after a colon is refused too and does not fall back to the default.
    const std::size_t second = rest.find(':');
    if (std::string e = real(rest.substr(0, second), "I0", read.i0); !e.empty()) return e;
    read.mu = defaultMu;
    if (second != std::string_view::npos)
      if (std::string e = real(rest.substr(second + 1), "MU", read.mu); !e.empty()) return e;
    if (!(read.i0 >= kMinI0 && read.i0 <= kMaxI0))
      return "I0 " + realText(read.i0) + " lies outside [" + realText(kMinI0) + ", " +
             realText(kMaxI0) + "]";
    if (!(read.mu > 0 && read.mu <= kMaxMu))
      return "MU " + realText(read.mu) + " lies outside (0, " + realText(kMaxMu) + "]";
  } else {
    return "unknown noise model '" + std::string(kind) + "' (gaussian:SIGMA or poisson:I0[:MU])";
  }
  m = read;
  return "";
}

// A refused seed leaves `seed` empty, even if an earlier option had set it, while a refused model
// leaves `model` unchanged.
std::string take_option(bool seedOption, const char* text, Model& model,
                        std::optional<std::uint32_t>& seed) {
  if (seedOption) {
    seed = seed::parse(text);
    return seed ? "" : seed::refusal("--noise-seed", text);
  }
  const std::string why = parse(text, kDefaultMu, model);
  return why.empty() ? "" : "--noise '" + std::string(text) + "': " + why;
}

std::string describe(const Model& m) {
  switch (m.kind) {
    case Kind::kNone:
      return "model = none\n";
    case Kind::kGaussian:
      return "model = gaussian\nsigma = " + realText(m.sigma) + "\n";
    case Kind::kPoisson:
      return "model = poisson\ni0 = " + realText(m.i0) + "\nmu = " + realText(m.mu) + "\n";
  }
  return "";
}

std::uint32_t defaultSeed(std::uint32_t generatorSeed) {
  return seed::mix(generatorSeed ^ 0x6e6f6973u);
}

Draws::Draws(std::uint32_t seed) : sequence_(seed::mix(seed)) {}

// The two draws are separate statements because the order of calls within one expression is not
// fixed, and swapping them would change the sequence. The added 0.5 keeps the result off both
// ends: a = b = 0 gives 0.5 / 2^30.
double Draws::uniform() {
  const int a = sequence_.rand();
  const int b = sequence_.rand();
  return (32768.0 * a + b + 0.5) / 1073741824.0;
}

// The logarithm is finite because uniform() does not return 0. Its smallest value, 2^-31, bounds
// the result at about 6.56 in size.
double Draws::gaussian() {
  const double u1 = uniform();
  const double u2 = uniform();
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

// Below a mean of 10 the product method takes few uniforms; above it the
// transformed rejection of Hoermann (1993, "The transformed rejection method
// for generating Poisson random variables") takes about 1.2 tries of two
// uniforms whatever the mean.
std::int64_t Draws::poisson(double mean) {
  // With a mean of 1 the limit is about 0.368: uniforms 0.8, 0.6 and 0.5 give the products 0.8,
  // 0.48 and 0.24, so the count is 2. A mean of 0 has the limit 1 and gives 0 after one uniform.
  if (mean < 10.0) {
    const double limit = std::exp(-mean);
    std::int64_t k = 0;
    for (double product = uniform(); product > limit; product *= uniform()) ++k;
    return k;
  }
  const double slam = std::sqrt(mean);
  const double loglam = std::log(mean);
  const double b = 0.931 + 2.53 * slam;
  const double a = -0.059 + 0.02483 * b;
  const double invalpha = 1.1239 + 1.1328 / (b - 3.4);
  const double vr = 0.9277 - 3.6224 / (b - 2.0);
  for (;;) {
    const double u = uniform() - 0.5;
    const double v = uniform();
    // `us` is the distance of `u` from the nearer end of (-0.5, 0.5). It stays above 0, so the
    // divisions by it below are defined.
    const double us = 0.5 - std::fabs(u);
    const double k = std::floor((2.0 * a / us + b) * u + mean + 0.43);
    // Most of the centre is accepted here without computing logarithms. At a mean of 10 the
    // smallest k this can return is 4.
    if (us >= 0.07 && v <= vr) return static_cast<std::int64_t>(k);
    // A negative k has to go before the lgamma below, as it is no count.
    if (k < 0 || (us < 0.013 && v > us)) continue;
    // The right side is the logarithm of the Poisson probability of k, lgamma(k + 1) being ln k!.
    // Working in logarithms keeps large means from overflowing.
    if (std::log(v) + std::log(invalpha) - std::log(a / (us * us) + b) <=
        -mean + k * loglam - std::lgamma(k + 1.0))
      return static_cast<std::int64_t>(k);
  }
}

double noisyValue(const Model& m, double p, Draws& draws) {
  switch (m.kind) {
    case Kind::kNone:
      return p;
    case Kind::kGaussian:
      return p + m.sigma * draws.gaussian();
    case Kind::kPoisson: {
      // With I0 = 1e4, MU = 0.02 and p = 50 the mean is about 3679 photons; a draw of 3600 gives
      // -ln(0.36) / 0.02, about 51.1. A draw above I0 gives a negative value. Counting 0 photons
      // as 1 avoids the logarithm of 0.
      const std::int64_t photons = draws.poisson(m.i0 * std::exp(-m.mu * p));
      const double counted = static_cast<double>(photons < 1 ? 1 : photons);
      return -std::log(counted / m.i0) / m.mu;
    }
  }
  return p;
}

std::int32_t noisyCount(const Model& m, std::int32_t p, Draws& draws) {
  const double v = std::round(noisyValue(m, p, draws));
  // Both bounds are checked before the cast, since converting a double that does not fit the
  // integer is undefined. Written this way the test also turns a NaN into 0.
  if (!(v > 0)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

}  // namespace noise
