#pragma once
// Noise models for the test data, as the field's simulators apply them:
// additive Gaussian noise, and Poisson (photon-counting) noise on the
// intensity before the log.
//
//   gaussian:SIGMA    a value p becomes p + e, e drawn from N(0, SIGMA^2)
//   poisson:I0[:MU]   a value p becomes -ln(max(I, 1) / I0) / MU, where I is
//                     drawn from Poisson(I0 exp(-MU p)): I0 photons reach a
//                     detector pixel through nothing, MU is the attenuation
//                     of one unit of p
//
// The 3D counts are rounded (half away from zero) and clipped at 0 after
// this (noisyCount); the 2D values are kept as reals.
//
// The draws come from a generator of their own, the project's standard
// generator held apart (stdgen::Sequence) and seeded with mix(seed): making
// a case noisy draws nothing from the process's sequence, so the case (its
// truth) is the one the same seed gives without noise. Each uniform takes
// two draws of 15 bits, u = (32768 a + b + 0.5) / 2^30, in (0, 1).
//   Gaussian: two uniforms u1, u2 (four draws); e = SIGMA sqrt(-2 ln u1)
//             cos(2 pi u2) (Box and Muller, the cosine half only).
//   Poisson:  mean below 10: multiply uniforms until the product falls to
//             exp(-mean) or below; the count is the number of uniforms less
//             one (Knuth). Mean 10 and above: Hoermann's transformed
//             rejection (PTRS), two uniforms per try.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/random.h"

namespace noise {

enum class Kind { kNone, kGaussian, kPoisson };

// The attenuation of one unit of p when poisson:I0 is given without MU: a
// path of 50 units (a 3D count through a cube of 50, a 2D bin of a pipe in a
// picture of 100, whose bins reach about 60) keeps exp(-1) of the photons, so
// no detector pixel starves at I0 = 1e4.
inline constexpr double kDefaultMu = 0.02;

// The ranges a model's values must lie in: beyond them the noise says
// nothing a user could mean (SIGMA 0, fewer than one photon) or the values
// leave what a count can hold.
inline constexpr double kMaxSigma = 1e6;
inline constexpr double kMinI0 = 1.0, kMaxI0 = 1e12;
inline constexpr double kMaxMu = 100.0;

struct Model {
  Kind kind = Kind::kNone;
  double sigma = 0;  // gaussian
  double i0 = 0;     // poisson
  double mu = 0;     // poisson

  bool operator==(const Model&) const = default;
};

// Reads "gaussian:SIGMA" or "poisson:I0[:MU]" (MU defaults to defaultMu).
// Numbers are decimal reals as strtod reads them, the whole field. "" or the
// reason the text is refused.
std::string parse(std::string_view text, double defaultMu, Model& m);

// The value `text` of a case maker's --noise (when `seedOption` is false:
// a model, with kDefaultMu) or --noise-seed (a seed, support/seed.h), as
// both case makers read them: "" when `model` or `seed` took it, else the
// refusal of the command line, which names the option and the text.
std::string take_option(bool seedOption, const char* text, Model& model,
                        std::optional<std::uint32_t>& seed);

// The model as the metadata file records it: "model = gaussian" and
// "sigma = ..." lines, or "model = poisson", "i0 = ..." and "mu = ..."; reals
// with "%.17g", so they read back exactly.
std::string describe(const Model& m);

// The noise seed when none is given: derived from the seed the program's
// generator took (a -s value after mixing, or the clock), so that a seeded
// case is noisy the same way on every run: mix(generatorSeed XOR
// 0x6e6f6973) ("nois").
std::uint32_t defaultSeed(std::uint32_t generatorSeed);

// The noise's own generator.
class Draws {
 public:
  // The sequence starts from mix(seed) (support/seed.h).
  explicit Draws(std::uint32_t seed);
  double uniform();
  // One draw of N(0, 1).
  double gaussian();
  // One draw of Poisson(mean), mean >= 0.
  std::int64_t poisson(double mean);

 private:
  stdgen::Sequence sequence_;
};

// The real value p under the model (kNone gives p).
double noisyValue(const Model& m, double p, Draws& draws);

// A 3D count under the model: noisyValue, rounded half away from zero,
// clipped at 0 (and at INT32_MAX, which the ranges above keep out of reach).
std::int32_t noisyCount(const Model& m, std::int32_t p, Draws& draws);

}  // namespace noise
