/*
 * Runs scanSpherecastOptions on tables of command lines and compares the returned settings with
 * the expected ones. Each table row goes through scan(), which puts a program name in front of the
 * arguments and passes them on as a C argument array. The first test covers the short options,
 * warnings and refusals, the second the axes value, the third the noise, phantom and format
 * options. Rows share no state, since each scan builds a new SpherecastSettings, so a row can be
 * added or moved without affecting the others.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gen3d/spherecast.h"

namespace {

// The strings in args live until this function returns, so the pointers taken from them stay valid
// during the scan. No null pointer follows the last argument; argc alone marks the end.
SpherecastSettings scan(std::vector<std::string> args) {
  std::vector<const char*> argv{"spherecast"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  return scanSpherecastOptions(static_cast<int>(argv.size()), argv.data());
}

// One command line and the settings it must give. The last two members default to no warnings and
// no refusal, and both are compared, so a row that omits them asserts that the scan raised no
// complaint.
struct Sample {
  std::vector<std::string> args;
  bool help;
  std::string output;
  std::string conf;
  int size;
  std::optional<std::uint32_t> seed;
  std::vector<std::string> warnings = {};
  std::optional<std::string> refusal = std::nullopt;
};

// The tail shared by the seed refusals; a row puts the option and the quoted text in front of it.
const char* const kRule = "a seed is a whole number from -2147483648 to 4294967295";

// The file names expected when -o and -c are absent or stand last without a value.
const char* const kP = "projections.txt";
const char* const kC = "Rudavi_conf.txt";

TEST(SpherecastOptionScan, Samples) {
  // The size falls back to 50 after the whole scan, not at each -p, so "-p 30 -p 0" ends at 50
  // instead of keeping 30. An oversized number saturates: 99999999999 gives 2147483647. In "-o -p
  // 20" the -o consumes "-p" as its file name, which leaves "20" as a plain word and the size at
  // its default.
  const Sample samples[] = {
      {{}, false, kP, kC, 50, std::nullopt},
      {{"-?"}, true, kP, kC, 50, std::nullopt},
      {{"-o", "a.txt", "-?", "-p", "20"}, true, "a.txt", kC, 20, std::nullopt},
      {{"-o", "out.txt"}, false, "out.txt", kC, 50, std::nullopt},
      {{"-c", "c.txt"}, false, kP, "c.txt", 50, std::nullopt},
      {{"-p", "20"}, false, kP, kC, 20, std::nullopt},
      {{"-p", "0"}, false, kP, kC, 50, std::nullopt},
      {{"-p", "-7"}, false, kP, kC, 50, std::nullopt},
      {{"-p", "abc"},
       false,
       kP,
       kC,
       50,
       std::nullopt,
       {"-p 'abc' is not a number; using the default 50"}},
      {{"-p", "  +33xyz"}, false, kP, kC, 33, std::nullopt},
      {{"-p", "99999999999"}, false, kP, kC, 2147483647, std::nullopt},
      {{"-p", "5"}, false, kP, kC, 5, std::nullopt},  // refused later, not here
      // Trailing options keep their defaults.
      {{"-o"}, false, kP, kC, 50, std::nullopt},
      {{"-c"}, false, kP, kC, 50, std::nullopt},
      {{"-p"}, false, kP, kC, 50, std::nullopt},
      {{"-s"}, false, kP, kC, 50, std::nullopt},
      {{"-p", "20", "-p"}, false, kP, kC, 20, std::nullopt},
      // The second character selects; the rest of the word is ignored.
      {{"-pic", "30", "-output", "o.txt", "-conf", "k.txt"},
       false,
       "o.txt",
       "k.txt",
       30,
       std::nullopt},
      {{"-?xyz"}, true, kP, kC, 50, std::nullopt},
      // A value is taken even when it begins with '-'.
      {{"-o", "-p", "20"}, false, "-p", kC, 50, std::nullopt},
      {{"-c", "-?"}, false, kP, "-?", 50, std::nullopt},
      // Unknown letters and non-options are ignored, and the next argument is
      // examined on its own.
      {{"-x", "-p", "25"}, false, kP, kC, 25, std::nullopt, {"unknown option '-x' ignored"}},
      {{"-", "-p", "25"}, false, kP, kC, 25, std::nullopt},
      {{"p", "12", "-q", "40"}, false, kP, kC, 50, std::nullopt, {"unknown option '-q' ignored"}},
      {{"-P", "40"}, false, kP, kC, 50, std::nullopt, {"unknown option '-P' ignored"}},
      {{"-H"}, false, kP, kC, 50, std::nullopt, {"unknown option '-H' ignored"}},
      // Long names: --seed is -s; an unknown one refuses the command line.
      {{"--seed=9", "-p", "20"}, false, kP, kC, 20, 9u},
      {{"--size", "20"},
       false,
       kP,
       kC,
       50,
       std::nullopt,
       {},
       std::string("unknown option '--size'; the long options are --seed --axes --help --noise "
                   "--noise-seed --spheres --volume --npy --tiff")},
      // The last occurrence counts.
      {{"-p", "20", "-p", "30", "-o", "a", "-o", "b"}, false, "b", kC, 30, std::nullopt},
      {{"-p", "30", "-p", "0"}, false, kP, kC, 50, std::nullopt},
      // -s SEED: a whole number from -2^31 to 2^32 - 1, modulo 2^32.
      {{"-s", "42"}, false, kP, kC, 50, 42u},
      {{"-s", "0"}, false, kP, kC, 50, 0u},
      {{"-s", "-1"}, false, kP, kC, 50, 4294967295u},
      {{"-s", "3000000000"}, false, kP, kC, 50, 3000000000u},
      {{"-s", "1", "-s", "2"}, false, kP, kC, 50, 2u},
      {{"-s", "12abc"}, false, kP, kC, 50, std::nullopt, {}, std::string("-s '12abc': ") + kRule},
      {{"-s", "-2147483649"},
       false,
       kP,
       kC,
       50,
       std::nullopt,
       {},
       std::string("-s '-2147483649': ") + kRule},
  };
  // Counts rows from 0, so a failure message points to the row in the table.
  int i = 0;
  for (const Sample& s : samples) {
    const SpherecastSettings got = scan(s.args);
    // Asking for help does not stop the scan: the row with -? between -o and -p still expects both
    // of their values.
    EXPECT_EQ(got.help, s.help) << "sample " << i;
    // No row here gives -h or --help, so the full help flag must stay false throughout.
    EXPECT_FALSE(got.fullHelp) << "sample " << i;
    EXPECT_EQ(got.outputFileName, s.output) << "sample " << i;
    EXPECT_EQ(got.confFile, s.conf) << "sample " << i;
    EXPECT_EQ(got.picSize, s.size) << "sample " << i;
    EXPECT_EQ(got.seed, s.seed) << "sample " << i;
    // Compares the whole list, so an extra, missing or reordered warning fails as well as a wrong
    // text.
    EXPECT_EQ(got.complaints.warnings, s.warnings) << "sample " << i;
    EXPECT_EQ(got.complaints.refusal, s.refusal) << "sample " << i;
    ++i;
  }
}

// -a N: converted like -p; the command decides what it accepts.
TEST(SpherecastOptionScan, Axes) {
  // Text that is not a whole number is refused and leaves the earlier value, so "x" and " 3d" stay
  // at 1, whereas "3e0" counts as the whole number 3. -3 is stored as given because the scan sets
  // no narrower range than int. In "-o -a 3" the -a is taken as the file name. Only axes is
  // compared here; the refusal itself is not.
  const struct {
    std::vector<std::string> args;
    int axes;
  } samples[] = {
      {{}, 1},
      {{"-a", "3"}, 3},
      {{"-a", "1"}, 1},
      {{"-axes", "3"}, 3},
      {{"-a"}, 1},
      {{"-a", "3", "-a"}, 3},
      {{"-a", "x"}, 1},  // refused; the default stays
      {{"-a", " 3d"}, 1},
      {{"-a", "3e0"}, 3},
      {{"-a", "-3"}, -3},
      {{"-a", "3", "-a", "1"}, 1},
      {{"-o", "-a", "3"}, 1},
      {{"--axes", "3"}, 3},
      {{"--axes=3"}, 3},
  };
  for (const auto& s : samples) {
    // Joins the arguments into one string so that a failure shows the command line that caused it.
    std::string where;
    for (const std::string& a : s.args) where += a + " ";
    EXPECT_EQ(scan(s.args).axes, s.axes) << where;
  }
}

}  // namespace

namespace {

// The long options of the extras: what they set, and what they refuse.
TEST(SpherecastOptionScan, NoisePhantomsAndFormats) {
  // The expected noise model, files and format for one command line. In a row with a refusal the
  // members before it are only placeholders, since the loop compares nothing else there.
  struct ExtraSample {
    std::vector<std::string> args;
    noise::Kind kind;
    double value;  // SIGMA or I0
    double mu;
    std::optional<std::uint32_t> noiseSeed;
    std::string spheres, volume;
    ProjectionsFormat format;
    std::optional<std::string> refusal = std::nullopt;
  };
  const noise::Kind kNone = noise::Kind::kNone, kG = noise::Kind::kGaussian,
                    kPoisson = noise::Kind::kPoisson;
  const ProjectionsFormat kText = ProjectionsFormat::kText;
  // A Poisson model without MU takes noise::kDefaultMu, while a Gaussian one leaves mu at 0. The
  // noise seed wraps modulo 2^32, so -4 becomes 4294967296 - 4 = 4294967292. The last two rows
  // cover a missing value and a value given to an option that takes none.
  const ExtraSample samples[] = {
      {{}, kNone, 0, 0, std::nullopt, "", "", kText},
      {{"--noise", "gaussian:3"}, kG, 3, 0, std::nullopt, "", "", kText},
      {{"--noise=poisson:1e4"}, kPoisson, 1e4, noise::kDefaultMu, std::nullopt, "", "", kText},
      {{"--noise", "poisson:1e5:0.05", "--noise-seed", "-4"},
       kPoisson,
       1e5,
       0.05,
       4294967292u,
       "",
       "",
       kText},
      {{"--spheres", "s.txt", "--npy"},
       kNone,
       0,
       0,
       std::nullopt,
       "s.txt",
       "",
       ProjectionsFormat::kNpy},
      {{"--volume", "v.npy", "--tiff"},
       kNone,
       0,
       0,
       std::nullopt,
       "",
       "v.npy",
       ProjectionsFormat::kTiff},
      {{"--noise", "gaussian:0"},
       kNone,
       0,
       0,
       std::nullopt,
       "",
       "",
       kText,
       "--noise 'gaussian:0': SIGMA 0 lies outside (0, 1000000]"},
      {{"--noise", "poisson:1e4:0"},
       kNone,
       0,
       0,
       std::nullopt,
       "",
       "",
       kText,
       "--noise 'poisson:1e4:0': MU 0 lies outside (0, 100]"},
      {{"--noise-seed", "x"},
       kNone,
       0,
       0,
       std::nullopt,
       "",
       "",
       kText,
       "--noise-seed 'x': a seed is a whole number from -2147483648 to 4294967295"},
      {{"--spheres", "a", "--volume", "b"},
       kNone,
       0,
       0,
       std::nullopt,
       "a",
       "b",
       kText,
       "--spheres and --volume both name the truth; give one of them"},
      {{"--noise"}, kNone, 0, 0, std::nullopt, "", "", kText, "option --noise needs a value"},
      {{"--npy=1"}, kNone, 0, 0, std::nullopt, "", "", kText, "option --npy takes no value"},
  };
  for (const ExtraSample& s : samples) {
    std::string where;
    for (const std::string& a : s.args) where += a + " ";
    const SpherecastSettings got = scan(s.args);
    // Compared before the early continue, so rows that expect no refusal also prove that none was
    // raised.
    EXPECT_EQ(got.complaints.refusal, s.refusal) << where;
    // What a refused command line leaves in the other settings is not part of this test; the row
    // with both --spheres and --volume lists their names, but they are not checked.
    if (s.refusal) continue;
    EXPECT_EQ(got.noise.kind, s.kind) << where;
    // The value column serves two fields: "gaussian:3" is checked against sigma and "poisson:1e4"
    // against i0. Rows without noise fall to the i0 side and expect 0 there.
    EXPECT_EQ(s.kind == kG ? got.noise.sigma : got.noise.i0, s.value) << where;
    EXPECT_EQ(got.noise.mu, s.mu) << where;
    EXPECT_EQ(got.noiseSeed, s.noiseSeed) << where;
    EXPECT_EQ(got.spheresFile, s.spheres) << where;
    EXPECT_EQ(got.volumeFile, s.volume) << where;
    EXPECT_EQ(got.format, s.format) << where;
    EXPECT_FALSE(got.help || got.fullHelp) << where;
  }
}

}  // namespace
