#include "recon2d/generator.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "acquisition2d/projection.h"
#include "geometry2d/circle_list.h"
#include "geometry2d/picture_settings.h"
#include "geometry2d/validity.h"
#include "support/random.h"
#include "test_support/files.h"
#include "test_support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------- option scan

GeneratorRequest scan(std::vector<const char*> args) {
  args.insert(args.begin(), "sinoforge");
  return scan_generator_options(static_cast<int>(args.size()), args.data());
}

TEST(GeneratorOptionScan, Samples) {
  struct Case {
    std::vector<const char*> args;
    bool help, random, debug, quiet;
    int num;
    std::optional<double> min_radius;
    std::optional<std::string> work_dir;
  };
  const Case cases[] = {
      {{}, false, false, false, false, -1, {}, {}},
      {{"-?"}, true, false, false, false, -1, {}, {}},
      {{"-d"}, false, false, true, false, -1, {}, {}},
      {{"-q"}, false, false, false, true, -1, {}, {}},
      {{"-r"}, false, true, false, false, -1, {}, {}},
      // Only the second character counts.
      {{"-rq"}, false, true, false, false, -1, {}, {}},
      {{"-cx", "7"}, false, false, false, false, 7, {}, {}},
      {{"-c", "12abc"}, false, false, false, false, 12, {}, {}},
      {{"-c", "abc"}, false, false, false, false, 0, {}, {}},
      // A value is taken whatever it looks like, and scanning goes on after it.
      {{"-c", "-r", "-q"}, false, false, false, true, 0, {}, {}},
      {{"-w", "-?"}, false, false, false, false, -1, {}, "-?"},
      {{"-m", "3.5"}, false, false, false, false, -1, 3.5, {}},
      {{"-m", "junk"}, false, false, false, false, -1, 0.0, {}},
      {{"-m", "1e-3x"}, false, false, false, false, -1, 0.001, {}},
      {{"-w", "case"}, false, false, false, false, -1, {}, "case"},
      // The last occurrence wins.
      {{"-c", "3", "-c", "5", "-w", "a", "-w", "b"}, false, false, false, false, 5, {}, "b"},
      // Skipped: unknown letters, a lone dash, non-options, upper-case letters.
      {{"-x", "-", "foo", "-C", "9", "-R", "-Q"}, false, false, false, false, -1, {}, {}},
      // A value option given last has no value and changes nothing.
      {{"-c", "4", "-r", "-c"}, false, true, false, false, 4, {}, {}},
      {{"-m"}, false, false, false, false, -1, {}, {}},
      {{"-w", "x", "-w"}, false, false, false, false, -1, {}, "x"},
      // The driver's vector.
      {{"-c", "3", "-r", "-d", "-q", "-w", "out"}, false, true, true, true, 3, {}, "out"},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const char* a : c.args) name += std::string(a) + " ";
    const GeneratorRequest o = scan(c.args);
    EXPECT_EQ(o.help, c.help) << name;
    EXPECT_EQ(o.random, c.random) << name;
    EXPECT_EQ(o.debug, c.debug) << name;
    EXPECT_EQ(o.quiet, c.quiet) << name;
    EXPECT_EQ(o.num, c.num) << name;
    EXPECT_EQ(o.min_radius, c.min_radius) << name;
    EXPECT_EQ(o.work_dir, c.work_dir) << name;
  }
}

TEST(GeneratorStatus, MapsOutcomes) {
  EXPECT_EQ(generator_status(GeneratorOutcome::kDone), 0);
  EXPECT_EQ(generator_status(GeneratorOutcome::kHelp), 0);
  EXPECT_EQ(generator_status(GeneratorOutcome::kBuilderFailed), -1);
  for (GeneratorOutcome o :
       {GeneratorOutcome::kNoWorkDir, GeneratorOutcome::kBadSettings,
        GeneratorOutcome::kTooFewProjections, GeneratorOutcome::kMinRadiusTooSmall,
        GeneratorOutcome::kBadCircleCount, GeneratorOutcome::kCirclesGNotWritten,
        GeneratorOutcome::kCirclesONotRead, GeneratorOutcome::kInvalidConf,
        GeneratorOutcome::kCaseNotWritten}) {
    EXPECT_EQ(generator_status(o), 1) << static_cast<int>(o);
  }
}

// ------------------------------------------------------------- one call

// Each test runs in a fresh directory, with the process-wide values and the
// working directory put back afterwards: the generator changes all of them.
class GeneratorRun : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = fs::current_path();
    fs::current_path(dir_);
    quiet_mode = false;
    debug = false;
    min_search_radius = 5.0;
    pic_size = 100;
    stdgen::srand(12345);
  }
  void TearDown() override {
    fs::current_path(old_cwd_);
    quiet_mode = false;
    debug = false;
    min_search_radius = 5.0;
    pic_size = 100;
  }

  GeneratorOutcome run(std::vector<const char*> args) {
    return run_generator(scan(std::move(args))).outcome;
  }
  // Runs and returns what the call printed.
  std::string run_captured(std::vector<const char*> args, GeneratorOutcome& outcome) {
    testing::internal::CaptureStdout();
    outcome = run(std::move(args));
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }

  static void write(const fs::path& p, const std::string& text) {
    test_support::write_file(p, text);
  }
  static std::string read(const fs::path& p) { return test_support::read_file(p); }
  static std::vector<double> numbers(const fs::path& p) {
    std::ifstream in(p);
    std::vector<double> v;
    double x;
    while (in >> x) v.push_back(x);
    return v;
  }

  fs::path old_cwd_;
  test_support::TempFolder folder_{"gen"};
  fs::path dir_ = fs::canonical(folder_.path());
};

// A valid pipe with three inclusions, placed off-centre so that every view differs.
constexpr const char* kKnownConf = "5\n50 50 45\n50 50 38\n35 55 6\n62 40 8\n50 70 5\n";
constexpr const char* kNoiselessTwoViews = "PROJ_NUM = 2\nPROJ_ANGLE = 0\nPROJ_ANGLE = 90\n";

const char* const kUsage =
    "Usage: sinoforge [OPTION]...\n\n"
    "Generates projections from random or user-specified configurations.\n\n"
    "Options:\n"
    "  -?\t\tDisplay this help and exit.\n"
    "  -c NUM\tUse NUM (>=2) circles when building random configuration.\n"
    "\t\tMust be specified when using -r.\n"
    "  -d\t\tEnables debug mode.\n"
    "  -m NUM\tMinimal radius of allowed circles. Default is 5 .\n"
    "  -q\t\tEnables quiet mode.\n"
    "  -r\t\tGenerate projections from random configuration.\n"
    "  -w DIR\tSpecifies the working directory.\n";

TEST_F(GeneratorRun, HelpInWorkingDirectory) {
  fs::create_directory("sub");
  GeneratorOutcome outcome;
  // -m 3 changes the radius, not the usage line, and a bad -m does not stop -?.
  EXPECT_EQ(run_captured({"-m", "3", "-w", "sub", "-?"}, outcome), kUsage);
  EXPECT_EQ(outcome, GeneratorOutcome::kHelp);
  EXPECT_EQ(fs::current_path(), dir_ / "sub");
  EXPECT_EQ(min_search_radius, 3.0);
  EXPECT_TRUE(fs::is_empty(dir_ / "sub"));  // nothing read or written

  EXPECT_EQ(run_captured({"-m", "0", "-?"}, outcome), kUsage);
  EXPECT_EQ(outcome, GeneratorOutcome::kHelp);

  EXPECT_EQ(run_captured({"-q", "-?"}, outcome), "");
  EXPECT_EQ(outcome, GeneratorOutcome::kHelp);
}

TEST_F(GeneratorRun, MissingWorkingDirectory) {
  GeneratorOutcome outcome;
  EXPECT_EQ(run_captured({"-w", "nowhere", "-?"}, outcome),
            "Unable to change working directory.\nAbnormal termination.\n");
  EXPECT_EQ(outcome, GeneratorOutcome::kNoWorkDir);
  EXPECT_EQ(fs::current_path(), dir_);
  EXPECT_EQ(run_captured({"-q", "-w", "nowhere"}, outcome), "");
  EXPECT_EQ(outcome, GeneratorOutcome::kNoWorkDir);
  // quiet_mode stays set for the rest of the process.
  EXPECT_EQ(run_captured({"-w", "nowhere"}, outcome), "");
  EXPECT_EQ(outcome, GeneratorOutcome::kNoWorkDir);
}

TEST_F(GeneratorRun, RefusalsInTheirOrder) {
  struct Case {
    const char* init;  // nullptr: no init.t
    const char* circles_o;
    std::vector<const char*> args;
    GeneratorOutcome outcome;
  };
  const char* two_angles_of_three = "PROJ_NUM = 3\nPROJ_ANGLE = 0\nPROJ_ANGLE = 60\n";
  const char* one_view = "PROJ_NUM = 1\nPROJ_ANGLE = 0\n";
  const Case cases[] = {
      // Settings come before the mode: a bad count is not reached.
      {two_angles_of_three, nullptr, {"-r", "-c", "1"}, GeneratorOutcome::kBadSettings},
      {one_view, nullptr, {"-r", "-c", "1"}, GeneratorOutcome::kTooFewProjections},
      {"", nullptr, {"-r", "-c", "5"}, GeneratorOutcome::kTooFewProjections},
      {one_view, nullptr, {"-m", "0", "-r"}, GeneratorOutcome::kTooFewProjections},
      {nullptr, nullptr, {"-m", "0", "-r", "-c", "1"}, GeneratorOutcome::kMinRadiusTooSmall},
      {nullptr, nullptr, {"-m", "1e-7", "-r", "-c", "5"}, GeneratorOutcome::kMinRadiusTooSmall},
      {nullptr, nullptr, {"-m", "nan", "-r", "-c", "5"}, GeneratorOutcome::kMinRadiusTooSmall},
      {nullptr, nullptr, {"-r"}, GeneratorOutcome::kBadCircleCount},
      {nullptr, nullptr, {"-r", "-c", "1"}, GeneratorOutcome::kBadCircleCount},
      {nullptr, nullptr, {"-r", "-c", "abc"}, GeneratorOutcome::kBadCircleCount},
      {nullptr, nullptr, {"-r", "-c"}, GeneratorOutcome::kBadCircleCount},
      // User-configuration mode ignores -c.
      {nullptr, nullptr, {"-c", "1"}, GeneratorOutcome::kCirclesONotRead},
      {nullptr, "5\n50 50 45\n", {}, GeneratorOutcome::kCirclesONotRead},
      {nullptr, "4\n50 50 45\n50 50 38\n45 50 6\n52 50 6\n", {}, GeneratorOutcome::kInvalidConf},
      {nullptr, kKnownConf, {"-m", "6"}, GeneratorOutcome::kInvalidConf},  // radius 5 now too small
      {nullptr, kKnownConf, {"-c", "1"}, GeneratorOutcome::kDone},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const char* a : c.args) name += std::string(a) + " ";
    fs::remove("init.t");
    fs::remove("circles_o.t");
    if (c.init != nullptr) write("init.t", c.init);
    if (c.circles_o != nullptr) write("circles_o.t", c.circles_o);
    min_search_radius = 5.0;
    EXPECT_EQ(run(c.args), c.outcome) << name;
    EXPECT_FALSE(fs::exists("circles_g.t")) << name;
    EXPECT_EQ(fs::exists("proj.txt"), c.outcome == GeneratorOutcome::kDone) << name;
    fs::remove("proj.txt");
    fs::remove("origin.txt");
  }
}

TEST_F(GeneratorRun, UnwritableFiles) {
  fs::create_directory("circles_g.t");
  EXPECT_EQ(run({"-r", "-c", "4"}), GeneratorOutcome::kCirclesGNotWritten);
  fs::remove("circles_g.t");
  fs::create_directory("proj.txt");
  GeneratorOutcome outcome;
  EXPECT_EQ(run_captured({"-r", "-c", "4"}, outcome), "Unable to write proj.txt.\n");
  EXPECT_EQ(outcome, GeneratorOutcome::kCaseNotWritten);
}

// -c 7 -m 3: one configuration of seven entries, all radii at least 3.
TEST_F(GeneratorRun, RandomModeAppendsOneConfiguration) {
  ASSERT_EQ(run({"-c", "7", "-m", "3", "-r"}), GeneratorOutcome::kDone);
  EXPECT_EQ(min_search_radius, 3.0);
  std::vector<CircConf> confs;
  int count = 0;
  ASSERT_EQ(read_more_params("circles_g.t", confs, count), 1);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(confs[0].nr_objects, 7);
  EXPECT_EQ(cond_check(confs[0]), 1);
  for (int k = 0; k < confs[0].nr_objects; ++k) EXPECT_GE(confs[0].data[k].r, 3.0 - 1e-6);
  // The case files: the same configuration, and four default views of 100 bins.
  EXPECT_EQ(read("origin.txt"), read("circles_g.t"));
  const std::vector<double> bins = numbers("proj.txt");
  EXPECT_EQ(bins.size(), 400u);
  for (double b : bins) EXPECT_GE(b, 0.0);

  // A second call appends; origin.txt holds only the newest configuration.
  const std::string first = read("circles_g.t");
  ASSERT_EQ(run({"-r", "-c", "4"}), GeneratorOutcome::kDone);
  const std::string both = read("circles_g.t");
  ASSERT_EQ(both.compare(0, first.size(), first), 0);
  EXPECT_EQ(read("origin.txt"), both.substr(first.size()));
  ASSERT_EQ(read_more_params("circles_g.t", confs, count), 1);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(confs[1].nr_objects, 4);
}

// A configuration as a circle list prints it.
std::string printed(const CircConf& conf) {
  std::FILE* f = std::tmpfile();
  if (f == nullptr) return "(no temporary file)";
  write_conf(f, conf);
  std::rewind(f);
  std::string text;
  for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) text += static_cast<char>(c);
  std::fclose(f);
  return text;
}

// A call reports the configuration it appended to circles_g.t, as it was
// written there; a call that appends nothing reports nothing.
TEST_F(GeneratorRun, ReportsTheConfigurationItAppended) {
  const GeneratorResult made = run_generator(scan({"-r", "-c", "6"}));
  ASSERT_EQ(made.outcome, GeneratorOutcome::kDone);
  ASSERT_TRUE(made.appended.has_value());
  EXPECT_EQ(made.appended->nr_objects, 6);
  EXPECT_EQ(cond_check(*made.appended), 1);
  const std::string first = read("circles_g.t");
  EXPECT_EQ(printed(*made.appended), first);

  const GeneratorResult failed = run_generator(scan({"-m", "30", "-r", "-c", "4"}));
  EXPECT_EQ(failed.outcome, GeneratorOutcome::kBuilderFailed);
  EXPECT_FALSE(failed.appended.has_value());
  write("circles_o.t", kKnownConf);
  const GeneratorResult from_file = run_generator(scan({"-m", "5"}));
  EXPECT_EQ(from_file.outcome, GeneratorOutcome::kDone);
  EXPECT_FALSE(from_file.appended.has_value());

  // The append comes after the case files are complete: when they fail,
  // nothing is appended.
  fs::remove("proj.txt");
  fs::create_directory("proj.txt");
  const GeneratorResult late = run_generator(scan({"-q", "-r", "-c", "4"}));
  EXPECT_EQ(late.outcome, GeneratorOutcome::kCaseNotWritten);
  EXPECT_FALSE(late.appended.has_value());
  EXPECT_EQ(read("circles_g.t"), first);
}

// Two inclusions of radius 30 never fit a bore of at most 48: the builder
// fails, and nothing at all is written.
TEST_F(GeneratorRun, BuilderFailureWritesNothing) {
  ASSERT_EQ(run({"-r", "-c", "3"}), GeneratorOutcome::kDone);
  const std::string before = read("circles_g.t");
  const std::string origin = read("origin.txt");
  const std::string projections = read("proj.txt");
  EXPECT_EQ(run({"-m", "30", "-r", "-c", "4"}), GeneratorOutcome::kBuilderFailed);
  EXPECT_EQ(read("circles_g.t"), before);
  EXPECT_EQ(read("origin.txt"), origin);
  EXPECT_EQ(read("proj.txt"), projections);
}

TEST_F(GeneratorRun, TwoCirclesGiveABarePipe) {
  GeneratorOutcome outcome = GeneratorOutcome::kBuilderFailed;
  // Only a wall drawn exactly onto the picture's edge can fail; a few calls suffice.
  for (int i = 0; i < 5 && outcome == GeneratorOutcome::kBuilderFailed; ++i) {
    outcome = run({"-r", "-c", "2"});
  }
  ASSERT_EQ(outcome, GeneratorOutcome::kDone);
  CircConf conf;
  ASSERT_EQ(read_params("circles_g.t", conf), 1);
  EXPECT_EQ(conf.nr_objects, 2);
  EXPECT_EQ(cond_check(conf), 1);
}

// The noise draws take place, one per bin, although nothing noisy is kept but proj.txt.
TEST_F(GeneratorRun, NoiseAdvancesTheSharedSequence) {
  write("circles_o.t", kKnownConf);
  stdgen::srand(777);
  ASSERT_EQ(run({}), GeneratorOutcome::kDone);  // no init.t: four views, 15 per cent
  const std::uint32_t after = stdgen::state();
  stdgen::srand(777);
  for (int i = 0; i < 4 * 100; ++i) stdgen::rand();
  EXPECT_EQ(after, stdgen::state());

  write("init.t", kNoiselessTwoViews);
  const std::uint32_t before = stdgen::state();
  ASSERT_EQ(run({}), GeneratorOutcome::kDone);
  EXPECT_EQ(stdgen::state(), before);
}

// proj.txt holds the views in angle order, bin by bin, as the driver reads them.
TEST_F(GeneratorRun, UserConfigurationCase) {
  write("circles_o.t", kKnownConf);
  write("init.t",
        "pic_size = 64\nPROJ_NUM = 3\nPROJ_ANGLE = 90\nPROJ_ANGLE = 0\n"
        "PROJ_ANGLE = 30\nLAC_CYL = 0.5\nLAC_CIRC = 2\n");
  // A smaller picture: the known configuration no longer fits.
  EXPECT_EQ(run({}), GeneratorOutcome::kInvalidConf);
  write("circles_o.t", "3\n32 32 30\n32 32 24\n20 30 6\n");
  ASSERT_EQ(run({"-q"}), GeneratorOutcome::kDone);
  EXPECT_EQ(read("origin.txt"), "3\n32 32 30\n32 32 24\n20 30 6\n");

  CircConf conf;
  ASSERT_EQ(read_params("circles_o.t", conf), 1);
  conf.lac_cyl = 0.5;
  conf.lac_circ = 2;
  const std::vector<double> bins = numbers("proj.txt");
  ASSERT_EQ(bins.size(), 3u * 64u);
  const double angles[] = {90, 0, 30};
  double largest = 0;
  for (int k = 0; k < 3; ++k) {
    Projection p;
    proj(p, conf, angles[k], 0, 63, 31.5, 31.5, 1);
    ASSERT_EQ(p.nr_bins, 64);
    for (int j = 0; j < 64; ++j) {
      EXPECT_NEAR(bins[k * 64 + j], p.bins[j], 5e-7) << "view " << k << " bin " << j;
      largest = std::max(largest, p.bins[j]);
    }
  }
  // The inclusion weighs 2 and the wall 0.5: the views must not be all zero.
  EXPECT_GT(largest, 10.0);
}

}  // namespace
