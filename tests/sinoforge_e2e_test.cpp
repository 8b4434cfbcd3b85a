// End-to-end tests of sinoforge: the generator command from the shell, and
// the reconstruction driver run in fresh directories.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "acquisition2d/image_output.h"
#include "acquisition2d/projection.h"
#include "geometry2d/circ_conf.h"
#include "geometry2d/circle_list.h"
#include "geometry2d/picture_settings.h"
#include "test_support/program_runner.h"
#include "tests/pipe_validity.h"

namespace fs = std::filesystem;

namespace {

using test_support::lines_of;

const std::string kExe = SINOFORGE_EXE;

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

const char* const kZeroReport =
    "cross time: 0 sec  --  00:00:00\n"
    "mut time: 0 sec  --  00:00:00\n"
    "top time: 0 sec  --  00:00:00\n"
    "proj time: 0 sec  --  00:00:00\n"
    "cond time: 0 sec  --  00:00:00\n"
    "mut1 time: 0 sec  --  00:00:00\n"
    "mut2 time: 0 sec  --  00:00:00\n"
    "mut3 time: 0 sec  --  00:00:00\n"
    "mut4 time: 0 sec  --  00:00:00\n";

// A valid pipe with three inclusions, off-centre so that every view differs.
const char* const kKnownConf = "5\n50 50 45\n50 50 38\n35 55 8\n62 40 9\n50 68 7\n";
// Four noiseless views; the reconstruction and the truth share them.
const char* const kFourViews =
    "PROJ_NUM = 4\nPROJ_ANGLE = 0\nPROJ_ANGLE = 45\nPROJ_ANGLE = 90\nPROJ_ANGLE = 135\n";

std::vector<double> numbers_of(const std::string& text) {
  std::istringstream in(text);
  std::vector<double> v;
  for (double x; in >> x;) v.push_back(x);
  return v;
}

// A measured-projections file of n zero bins.
std::string zeros(int n) {
  std::string text;
  for (int k = 0; k < n; ++k) text += "0\n";
  return text;
}

std::vector<CircConf> circle_list(const fs::path& p) {
  std::vector<CircConf> confs;
  int count = 0;
  EXPECT_EQ(read_more_params(p.string(), confs, count), 1) << p;
  return confs;
}

// The report of a run: the best-value lines of the loop, and what follows the
// nine timing lines.
struct RunReport {
  std::vector<double> best_lines;     // "best_value: %lf\tindex: %d"
  std::vector<std::string> progress;  // "iter: N" lines during the loop
  int report_lines = 0;
  double best_value = -1;
  int iter = -1;
  CircConf best;  // the printed configuration, as a circle-list reader reads it
  std::string best_text;
};

RunReport parse_run(const std::string& out) {
  RunReport r;
  const std::vector<std::string> lines = lines_of(out);
  std::size_t i = 0;
  for (; i < lines.size() && lines[i].find(" time: ") == std::string::npos; ++i) {
    double v;
    int index;
    if (std::sscanf(lines[i].c_str(), "best_value: %lf\tindex: %d", &v, &index) == 2) {
      r.best_lines.push_back(v);
    } else {
      r.progress.push_back(lines[i]);
    }
  }
  for (; i < lines.size() && lines[i].find(" time: ") != std::string::npos; ++i) ++r.report_lines;
  if (i + 2 < lines.size()) {
    std::sscanf(lines[i].c_str(), "best value: %lf", &r.best_value);
    std::sscanf(lines[i + 1].c_str(), "iter: %d", &r.iter);
    for (std::size_t k = i + 2; k < lines.size(); ++k) r.best_text += lines[k] + "\n";
    test_support::TempFolder scratch;
    test_support::write_file(scratch / "best.t", r.best_text);
    EXPECT_EQ(read_params((scratch / "best.t").string(), r.best), 1) << r.best_text;
  }
  return r;
}

// The picture write_PGM makes of `conf` at the default size.
std::string picture_of(const CircConf& conf) {
  test_support::TempFolder scratch;
  const std::string name = (scratch / "oracle.pgm").string();
  EXPECT_EQ(write_PGM(conf, 100, 100, 255, name.c_str()), 1);
  return test_support::read_file(name);
}

// The run's outputs with the nine timing lines left out: their whole seconds
// may tick between two otherwise identical runs.
std::string without_timing(const std::string& out) {
  std::string kept;
  for (const std::string& line : lines_of(out)) {
    if (line.find(" time: ") == std::string::npos) kept += line + "\n";
  }
  return kept;
}

// The line of a run that made no generation: its limits go between.
const char* const kNothingScored = "sinoforge: no generation ran (max_iter ";
const char* const kNothingScoredEnd =
    " in parameters.t), so nothing was scored; the result is member 0 as loaded\n";

std::string parameters(int max_iter, double target, double p_cross, double p_mut, int seed) {
  char text[200];
  std::snprintf(text, sizeof text, "%d %g %g %g %g %g 0.0025 0.2 %d\n", max_iter, target, p_cross,
                p_mut, p_mut, p_mut, seed);
  return text;
}

// ---------------------------------------------------------------- generator

TEST(SinoforgeGenerator, Usage) {
  test_support::TempFolder dir;
  test_support::RunResult r = test_support::run(kExe, {"-?"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kUsage);
  EXPECT_TRUE(fs::is_empty(dir.path()));
  r = test_support::run(kExe, {"-m", "0", "-q", "-?"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
}

TEST(SinoforgeGenerator, RandomCaseFiles) {
  test_support::TempFolder dir;
  fs::create_directory(dir / "case");
  test_support::RunResult r;
  // 255 (-1) only when the four inclusions found no place; calling again may succeed.
  for (int attempt = 0; attempt < 5; ++attempt) {
    r = test_support::run(kExe, {"-r", "-c", "6", "-w", "case"}, dir.path());
    if (r.status != 255) break;
  }
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "");
  const std::vector<CircConf> confs = circle_list(dir / "case" / "circles_g.t");
  ASSERT_EQ(confs.size(), 1u);
  EXPECT_EQ(confs[0].nr_objects, 6);
  EXPECT_EQ(pipe_check::broken_rule(confs[0], 100, 5.0), "");
  EXPECT_EQ(test_support::read_file(dir / "case" / "origin.txt"),
            test_support::read_file(dir / "case" / "circles_g.t"));
  // No init.t: four noisy views of 100 bins, each dump closed by an empty line.
  const std::string projections = test_support::read_file(dir / "case" / "proj.txt");
  EXPECT_EQ(numbers_of(projections).size(), 400u);
  EXPECT_EQ(lines_of(projections).size(), 404u);
}

// Every refusal keeps its standard output and says why on standard error,
// -q or not.
TEST(SinoforgeGenerator, Refusals) {
  struct Case {
    std::vector<std::string> args;
    const char* init;  // written as init.t when set
    std::string out;
    std::string err;
  };
  const std::string no_dir = "sinoforge: cannot enter 'nowhere': No such file or directory\n";
  const Case cases[] = {
      {{"-r", "-c", "6", "-w", "nowhere"},
       nullptr,
       "Unable to change working directory.\nAbnormal termination.\n",
       no_dir},
      {{"-q", "-r", "-c", "6", "-w", "nowhere"}, nullptr, "", no_dir},
      {{"-r"}, nullptr, "", "sinoforge: random mode (-r) needs -c NUM, 2 circles or more\n"},
      {{"-r", "-c", "1"},
       nullptr,
       "",
       "sinoforge: random mode (-r) needs -c NUM of 2 circles or more, not 1\n"},
      {{"-r", "-c", "5"},
       "PROJ_NUM = 1\nPROJ_ANGLE = 0\n",
       "",
       "sinoforge: init.t names 1 projection; the generator needs at least 2\n"},
      {{"-m", "0", "-r", "-c", "5"},
       nullptr,
       "",
       "sinoforge: the smallest radius (-m) is 0; it must be at least 1e-06\n"},
      {{"-d"}, nullptr, "", "sinoforge: cannot open 'circles_o.t': No such file or directory\n"},
      {{"-r", "-c", "5", "-s", "1.5"},
       nullptr,
       "",
       "sinoforge: -s '1.5': a seed is a whole number from -2147483648 to 4294967295\n"},
  };
  for (const Case& c : cases) {
    test_support::TempFolder dir;
    if (c.init != nullptr) test_support::write_file(dir / "init.t", c.init);
    std::string name;
    for (const std::string& a : c.args) name += a + " ";
    const test_support::RunResult r = test_support::run(kExe, c.args, dir.path());
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_EQ(r.out, c.out) << name;
    EXPECT_EQ(r.err, c.err) << name;
    EXPECT_FALSE(fs::exists(dir / "circles_g.t")) << name;
    EXPECT_FALSE(fs::exists(dir / "proj.txt")) << name;
  }
}

// -s SEED: the same seed, the same case, in any second; seeds 1 and 2 give
// unrelated cases. Without -s two commands in one second repeat each other.
TEST(SinoforgeGenerator, SeedOption) {
  const auto make = [](const std::vector<std::string>& extra) {
    test_support::TempFolder dir;
    std::vector<std::string> args = {"-r", "-c", "5"};
    args.insert(args.end(), extra.begin(), extra.end());
    test_support::RunResult r;
    // 255 only when the inclusions found no place: the same seed always fails then.
    r = test_support::run(kExe, args, dir.path());
    EXPECT_EQ(r.err.empty(), r.status == 0) << r.err;
    return std::make_pair(r.status, r.status == 0 ? test_support::read_file(dir / "circles_g.t") +
                                                        test_support::read_file(dir / "proj.txt")
                                                  : r.err);
  };
  for (const char* seed : {"1", "2", "-1", "4294967295", "123456789"}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    const auto a = make({"-s", seed});
    const auto b = make({"-s", seed});
    EXPECT_EQ(a, b) << seed;
  }
  EXPECT_NE(make({"-s", "1"}), make({"-s", "2"}));
  // -1 and 4294967295 are one seed modulo 2^32.
  EXPECT_EQ(make({"-s", "-1"}), make({"-s", "4294967295"}));
}

// ---------------------------------------------------------------- driver

// No control files but the projections: the default plan asks for 100
// configurations of 3 circles, then 100 of 4, all in out/circles_g.t and no
// case file beside them.
TEST(SinoforgeDriver, DefaultPlan) {
  test_support::TempFolder dir;
  fs::create_directory(dir / "out");
  test_support::write_file(dir / "toReconstruct_filter_o.t", zeros(400));
  test_support::write_file(dir / "parameters.t", parameters(0, 0, 0.25, 0.01, 5));
  const test_support::RunResult r = test_support::run(kExe, {}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(test_support::without_summary(r.err),
            std::string(kNothingScored) + "0, target_value 0" + kNothingScoredEnd);
  const std::vector<CircConf> confs = circle_list(dir / "out" / "circles_g.t");
  ASSERT_EQ(confs.size(), 200u);
  for (std::size_t k = 0; k < confs.size(); ++k) {
    EXPECT_EQ(confs[k].nr_objects, k < 100 ? 3 : 4) << k;
    EXPECT_EQ(pipe_check::broken_rule(confs[k], 100, 5.0), "") << k;
  }
  EXPECT_EQ(test_support::names_in(dir / "out"),
            (std::vector<std::string>{"circles_g.t", "log.csv", "result.pgm", "result.txt"}));
}

// Missing projections are found before the first generator call: the same
// message and status as ever, and out/circles_g.t exactly as it was (absent,
// or an earlier run's), so the next run does not load a failed run's
// population.
TEST(SinoforgeDriver, MissingProjectionsAppendNothing) {
  struct Case {
    const char* what;
    const char* plan;     // conf.txt; null: the default plan of 200
    const char* earlier;  // out/circles_g.t before the run; null: none
  };
  const Case cases[] = {
      {"default plan, fresh out", nullptr, nullptr},
      {"default plan, earlier list", nullptr, "3\n50 50 45\n50 50 38\n50 50 6\n"},
      {"small plan, earlier list", "1 4 3", "2\n50 50 45\n50 50 38\n"},
  };
  for (const Case& c : cases) {
    test_support::TempFolder dir;
    fs::create_directory(dir / "out");
    if (c.plan != nullptr) test_support::write_file(dir / "conf.txt", c.plan);
    if (c.earlier != nullptr) test_support::write_file(dir / "out" / "circles_g.t", c.earlier);
    const test_support::RunResult r = test_support::run(kExe, {}, dir.path());
    EXPECT_EQ(r.status, 255) << c.what;
    EXPECT_EQ(r.out, "Unable to open input projections.\n") << c.what;
    EXPECT_EQ(r.err,
              "sinoforge: cannot open 'toReconstruct_filter_o.t': No such file or directory\n")
        << c.what;
    if (c.earlier == nullptr) {
      EXPECT_EQ(test_support::names_in(dir / "out"), std::vector<std::string>{}) << c.what;
    } else {
      EXPECT_EQ(test_support::read_file(dir / "out" / "circles_g.t"), c.earlier) << c.what;
      EXPECT_EQ(test_support::names_in(dir / "out"), std::vector<std::string>{"circles_g.t"})
          << c.what;
    }
  }
}

// A missing "out" (or a file by that name): the generator, asked to be quiet,
// prints nothing; the driver names the folder on standard error.
TEST(SinoforgeDriver, MissingOutDirectory) {
  struct Case {
    const char* what;
    bool out_is_file;
    std::string err;
  };
  const Case cases[] = {
      {"no out", false, "sinoforge: cannot enter 'out': No such file or directory\n"},
      {"out a file", true, "sinoforge: cannot enter 'out': Not a directory\n"},
  };
  for (const Case& c : cases) {
    test_support::TempFolder dir;
    test_support::write_file(dir / "conf.txt", "1 3 2");
    test_support::write_file(dir / "toReconstruct_filter_o.t", zeros(400));
    if (c.out_is_file) test_support::write_file(dir / "out", "");
    const test_support::RunResult r = test_support::run(kExe, {}, dir.path());
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    // Nothing is made: "out" stays what it was, absent or an empty file.
    std::vector<std::string> names = {"conf.txt", "toReconstruct_filter_o.t"};
    if (c.out_is_file) names.insert(names.begin() + 1, "out");
    EXPECT_EQ(test_support::names_in(dir.path()), names) << c.what;
    if (c.out_is_file) {
      EXPECT_EQ(test_support::read_file(dir / "out"), "") << c.what;
    }
  }
}

// The start directory's init.t is read after the generation phase. One that
// read_init refuses ends the run silently; one that names no projection or
// no picture leaves nothing to compare with and is refused with a message.
TEST(SinoforgeDriver, InvalidStartSettings) {
  struct Case {
    const char* init;
    const char* out;
  };
  const char* const no_views = "Settings file init.t names no projection or no picture size.\n";
  const Case cases[] = {
      {"PROJ_NUM = 3\nPROJ_ANGLE = 0\nPROJ_ANGLE = 60\n", ""},
      {"LAC_CYL = 2\n", no_views},
      {"PROJ_NUM = 2\nPROJ_ANGLE = 0\nPROJ_ANGLE = 90\nPIC_SIZE = 0\n", no_views},
  };
  for (const Case& c : cases) {
    test_support::TempFolder dir;
    fs::create_directory(dir / "out");
    test_support::write_file(dir / "conf.txt", "1 3 2");
    test_support::write_file(dir / "init.t", c.init);
    test_support::write_file(dir / "toReconstruct_filter_o.t", zeros(400));
    const test_support::RunResult r = test_support::run(kExe, {}, dir.path());
    EXPECT_EQ(r.status, 1) << c.init;
    EXPECT_EQ(r.out, c.out) << c.init;
    // The generator read out/init.t (missing: defaults); its configurations are there.
    EXPECT_EQ(circle_list(dir / "out" / "circles_g.t").size(), 2u) << c.init;
    EXPECT_FALSE(fs::exists(dir / "out" / "result.pgm")) << c.init;
  }
}

// Files that exist but do not hold what they should stop the run with a
// message naming them, before the generator is called.
TEST(SinoforgeDriver, RefusedControlFiles) {
  struct Case {
    const char* file;
    const char* text;
    const char* out;
  };
  const Case cases[] = {
      {"conf.txt", "2 3 4 100", "Control file conf.txt holds fewer values than it should.\n"},
      {"conf.txt", "0", "Control file conf.txt asks for no configurations.\n"},
      {"conf.txt", "2 3 4 0 0", "Control file conf.txt asks for no configurations.\n"},
      {"conf.txt", "1 3 -5", "Control file conf.txt holds a negative count.\n"},
      {"penalty.t", "4 1 2 3", "Control file penalty.t holds fewer values than it should.\n"},
      {"parameters.t", "10 0 0.25 0.01",
       "Control file parameters.t holds fewer values than it should.\n"},
  };
  for (const Case& c : cases) {
    test_support::TempFolder dir;
    fs::create_directory(dir / "out");
    test_support::write_file(dir / c.file, c.text);
    const test_support::RunResult r = test_support::run(kExe, {}, dir.path());
    EXPECT_EQ(r.status, 1) << c.file << ": " << c.text;
    EXPECT_EQ(r.out, c.out) << c.file << ": " << c.text;
    EXPECT_FALSE(fs::exists(dir / "out" / "circles_g.t")) << c.file << ": " << c.text;
  }
}

TEST(SinoforgeDriver, ShortProjectionsFile) {
  test_support::TempFolder dir;
  fs::create_directory(dir / "out");
  test_support::write_file(dir / "conf.txt", "1 3 2");
  test_support::write_file(dir / "toReconstruct_filter_o.t", "1 2 3\n");
  const test_support::RunResult r = test_support::run(kExe, {}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Input projections toReconstruct_filter_o.t hold fewer than 400 values.\n");
}

// A circle count that never fits the pipe: in a picture of 20 the bore is at
// most 8 across its radius, too small for two inclusions of radius 5.
TEST(SinoforgeDriver, BoundedGeneratorRetries) {
  test_support::TempFolder dir;
  fs::create_directory(dir / "out");
  test_support::write_file(dir / "conf.txt", "1 4 1");
  test_support::write_file(dir / "toReconstruct_filter_o.t", zeros(40));
  test_support::write_file(dir / "out" / "init.t",
                           "PROJ_NUM = 2\nPROJ_ANGLE = 0\nPROJ_ANGLE = 90\nPIC_SIZE = 20\n");
  const test_support::RunResult r = test_support::run(kExe, {}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(
      r.out,
      "Unable to build a configuration of 4 circles: 1000 generator calls in a row failed.\n");
  EXPECT_FALSE(fs::exists(dir / "out" / "circles_g.t"));
}

// The starting population is built in "out" for the picture of out/init.t;
// the reconstruction runs in the picture of the start directory's init.t.
// When the two pictures differ the run goes on as ever, and says before the
// loop which values differ (beside the picture also the views and the noise,
// which change only the generator's draws) and how to make them agree.
TEST(SinoforgeDriver, PictureSizeWarning) {
  struct Case {
    const char* what;
    const char* generator;       // out/init.t; null: none
    std::string reconstruction;  // init.t
    int size;                    // the reconstruction's picture
    std::string err;
  };
  const std::string four = kFourViews;
  const std::string two = "PROJ_NUM = 2\nPROJ_ANGLE = 0\nPROJ_ANGLE = 90\n";
  const std::string agree = "; cp init.t out/init.t and empty out/circles_g.t to make them agree\n";
  const std::string g64 = four + "PIC_SIZE = 64\n";
  const std::string g64_noisy = two + "PIC_SIZE = 64\nNOISE_PERC = 5\n";
  const Case cases[] = {
      {"no sizes anywhere", nullptr, four, 100, ""},
      {"the generator's size stays in force", g64.c_str(), four, 64, ""},
      {"the same size in both", g64.c_str(), four + "PIC_SIZE = 64\n", 64, ""},
      // Views and noise alone change the draws, not the picture: not named.
      {"the same size, other views and noise", g64_noisy.c_str(), four + "PIC_SIZE = 64\n", 64, ""},
      {"default generator settings, another size for the reconstruction", nullptr,
       four + "PIC_SIZE = 64\n", 64,
       "sinoforge: out/init.t (missing: the generator's defaults) and init.t differ in PIC_SIZE "
       "(100 and 64), NOISE_PERC (15 % and none): the starting population was built for a "
       "picture of 100, the reconstruction's is 64" +
           agree},
      {"no PIC_SIZE in out/init.t", four.c_str(), four + "PIC_SIZE = 80\n", 80,
       "sinoforge: out/init.t and init.t differ in PIC_SIZE (100 and 80): the starting "
       "population was built for a picture of 100, the reconstruction's is 80" +
           agree},
      {"two sizes, other views and noise", g64_noisy.c_str(), four + "PIC_SIZE = 80\n", 80,
       "sinoforge: out/init.t and init.t differ in PIC_SIZE (64 and 80), the views (2 views at "
       "0 90 and 4 views at 0 45 90 135), NOISE_PERC (5 % and none): the starting population "
       "was built for a picture of 64, the reconstruction's is 80" +
           agree},
  };
  for (const Case& c : cases) {
    test_support::TempFolder dir;
    fs::create_directory(dir / "out");
    if (c.generator != nullptr) test_support::write_file(dir / "out" / "init.t", c.generator);
    test_support::write_file(dir / "init.t", c.reconstruction);
    test_support::write_file(dir / "conf.txt", "1 3 2");
    test_support::write_file(dir / "parameters.t", parameters(1, 0, 0.25, 0.01, 5));
    test_support::write_file(dir / "toReconstruct_filter_o.t", zeros(4 * c.size));
    const test_support::RunResult r = test_support::run(kExe, {}, dir.path());
    EXPECT_EQ(r.status, 0) << c.what << "\n" << r.out << r.err;
    EXPECT_EQ(test_support::without_summary(r.err), c.err) << c.what;
    EXPECT_EQ(parse_run(r.out).iter, 1) << c.what;
    // The image is drawn in the reconstruction's picture.
    const std::string header =
        "P5 " + std::to_string(c.size) + " " + std::to_string(c.size) + " 255\n";
    EXPECT_EQ(test_support::read_file(dir / "out" / "result.pgm").substr(0, header.size()), header)
        << c.what;
  }
}

// No generation runs: the zero report, the starting best value, and
// individual 0 (the first configuration generated) printed and drawn.
TEST(SinoforgeDriver, NoGenerations) {
  const struct {
    std::string params;
    const char* limits;
  } runs[] = {{parameters(0, 0, 0.25, 0.01, 5), "0, target_value 0"},
              {parameters(50, 1e7, 0.25, 0.01, 5), "50, target_value 1e+07"}};
  for (const auto& [params, limits] : runs) {
    test_support::TempFolder dir;
    fs::create_directory(dir / "out");
    test_support::write_file(dir / "conf.txt", "2\n3 5\n2 2\n");
    test_support::write_file(dir / "parameters.t", params);
    test_support::write_file(dir / "toReconstruct_filter_o.t", zeros(400));
    const test_support::RunResult r = test_support::run(kExe, {}, dir.path());
    ASSERT_EQ(r.status, 0) << params << r.out;
    const std::vector<CircConf> confs = circle_list(dir / "out" / "circles_g.t");
    ASSERT_EQ(confs.size(), 4u);
    std::string first = "3\n";
    for (int k = 0; k < 3; ++k) {
      char line[100];
      std::snprintf(line, sizeof line, "%g %g %g\n", confs[0].data[k].x, confs[0].data[k].y,
                    confs[0].data[k].r);
      first += line;
    }
    EXPECT_EQ(r.out, std::string(kZeroReport) + "best value: 10000000.000000\niter: 0\n" + first)
        << params;
    EXPECT_EQ(test_support::read_file(dir / "out" / "result.pgm"), picture_of(confs[0])) << params;
    // The log has its header alone; the listed result is individual 0.
    EXPECT_EQ(test_support::read_file(dir / "out" / "log.csv"),
              "generation,evaluations,best,mean,worst,inclusions_best,seconds\n");
    EXPECT_EQ(test_support::read_file(dir / "out" / "result.txt"), first);
    const test_support::Summary s = test_support::summary_of(r.err);
    EXPECT_EQ(s.steps, 0);
    EXPECT_EQ(s.evaluations, 0);
    EXPECT_EQ(s.best, "10000000.000000");
    EXPECT_EQ(s.result, "out/result.txt");
    // Nothing was scored, and standard error says why.
    EXPECT_EQ(test_support::without_summary(r.err),
              std::string(kNothingScored) + limits + kNothingScoredEnd);
  }
}

// A bare pipe (NUM 2) is a valid individual; the run goes on with it.
TEST(SinoforgeDriver, BarePipes) {
  test_support::TempFolder dir;
  fs::create_directory(dir / "out");
  test_support::write_file(dir / "conf.txt", "1 2 5");
  test_support::write_file(dir / "parameters.t", parameters(3, 0, 0.25, 0.1, 9));
  test_support::write_file(dir / "toReconstruct_filter_o.t", zeros(400));
  const test_support::RunResult r = test_support::run(kExe, {}, dir.path());
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<CircConf> confs = circle_list(dir / "out" / "circles_g.t");
  ASSERT_EQ(confs.size(), 5u);
  for (const CircConf& c : confs) EXPECT_EQ(c.nr_objects, 2);
  EXPECT_EQ(parse_run(r.out).iter, 3);
}

// ------------------------------------------------- real runs on a known case

// Makes the measured projections with the generator itself, from kKnownConf,
// and prepares a reconstruction directory around them.
class KnownCase : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(truth_ / "case");
    test_support::write_file(truth_ / "case" / "circles_o.t", kKnownConf);
    test_support::write_file(truth_ / "case" / "init.t", kFourViews);
    const test_support::RunResult r = test_support::run(kExe, {"-w", "case"}, truth_.path());
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_EQ(test_support::read_file(truth_ / "case" / "origin.txt"), kKnownConf);
    projections_ = test_support::read_file(truth_ / "case" / "proj.txt");
  }

  // A run of 24 individuals of four inclusions on the known case; `extra`
  // follows the seed in parameters.t.
  test_support::RunResult reconstruct(const test_support::TempFolder& dir, int max_iter, int seed,
                                      const char* extra = "") {
    fs::create_directory(dir / "out");
    test_support::write_file(dir / "init.t", kFourViews);
    test_support::write_file(dir / "toReconstruct_filter_o.t", projections_);
    test_support::write_file(dir / "conf.txt", "1 6 24");
    std::string params = parameters(max_iter, 0, 0.25, 0.2, seed);
    params.insert(params.size() - 1, extra);
    test_support::write_file(dir / "parameters.t", params);
    return test_support::run(kExe, {}, dir.path());
  }

  test_support::TempFolder truth_;
  std::string projections_;
};

TEST_F(KnownCase, BestValueFallsAndIsDrawn) {
  test_support::TempFolder one, many;
  const test_support::RunResult first = reconstruct(one, 1, 4242);
  const test_support::RunResult last = reconstruct(many, 120, 4242);
  ASSERT_EQ(first.status, 0) << first.out;
  ASSERT_EQ(last.status, 0) << last.out;
  // The same seed gives the same initial population.
  EXPECT_EQ(test_support::read_file(one / "out" / "circles_g.t"),
            test_support::read_file(many / "out" / "circles_g.t"));

  const RunReport a = parse_run(first.out);
  const RunReport b = parse_run(last.out);
  EXPECT_EQ(a.iter, 1);
  EXPECT_EQ(b.iter, 120);
  EXPECT_EQ(b.report_lines, 9);
  EXPECT_TRUE(b.progress.empty());  // no "iter:" line below 1000 generations
  ASSERT_FALSE(a.best_lines.empty());
  ASSERT_FALSE(b.best_lines.empty());
  // Every line is an improvement; printed with six decimals, two that differ
  // only by rounding look equal.
  for (std::size_t k = 1; k < b.best_lines.size(); ++k) {
    EXPECT_LE(b.best_lines[k], b.best_lines[k - 1]) << k;
  }
  EXPECT_NEAR(b.best_value, b.best_lines.back(), 1e-6);
  EXPECT_LT(b.best_value, a.best_value);  // more generations, a better best

  EXPECT_EQ(pipe_check::broken_rule(b.best, 100, 5.0), "") << b.best_text;
  // The printed configuration keeps six significant digits: only pixels that
  // lie within that rounding of a circle's edge may differ from result.pgm.
  const std::string drawn = test_support::read_file(many / "out" / "result.pgm");
  const std::string oracle = picture_of(b.best);
  ASSERT_EQ(drawn.size(), oracle.size());
  ASSERT_EQ(drawn.size(), 15u + 100u * 100u);
  ASSERT_EQ(drawn.substr(0, 15), "P5 100 100 255\n");
  int differing = 0;
  for (std::size_t k = 0; k < drawn.size(); ++k) differing += drawn[k] != oracle[k];
  EXPECT_LE(differing, 10);

  // The log: a row per generation with the best value so far, as the run
  // printed it; the evaluations grow from the 24 loaded individuals on; the
  // listed result is the printed configuration.
  const std::string log = test_support::read_file(many / "out" / "log.csv");
  const auto rows = test_support::csv_rows(log);
  ASSERT_EQ(rows.size(), 121u);
  EXPECT_EQ(log.substr(0, log.find('\n')),
            "generation,evaluations,best,mean,worst,inclusions_best,seconds");
  long long evaluations = 0;
  for (std::size_t k = 1; k < rows.size(); ++k) {
    SCOPED_TRACE("row " + std::to_string(k));
    ASSERT_EQ(rows[k].size(), 7u);
    EXPECT_EQ(rows[k][0], std::to_string(k));
    const long long e = std::stoll(rows[k][1]);
    EXPECT_GT(e, k == 1 ? 24 : evaluations);
    evaluations = e;
    EXPECT_LE(std::stod(rows[k][2]), std::stod(rows[k][3]));
    EXPECT_LE(std::stod(rows[k][3]), std::stod(rows[k][4]));
    if (k > 1) {
      EXPECT_LE(std::stod(rows[k][2]), std::stod(rows[k - 1][2]));
    }
  }
  char printed[64];
  std::snprintf(printed, sizeof printed, "%f", b.best_value);
  EXPECT_EQ(rows.back()[2], printed);
  EXPECT_EQ(rows.back()[5], std::to_string(b.best.nr_objects - 2));
  EXPECT_EQ(test_support::read_file(many / "out" / "result.txt"), b.best_text);
  const test_support::Summary s = test_support::summary_of(last.err);
  ASSERT_TRUE(s.found) << last.err;
  EXPECT_EQ(s.steps, 120);
  EXPECT_EQ(s.evaluations, evaluations);
  EXPECT_EQ(s.best, printed);
  EXPECT_TRUE(s.written);
  EXPECT_EQ(test_support::without_summary(last.err), "");
}

// A seed in parameters.t makes two runs identical.
TEST_F(KnownCase, SeededRunsRepeat) {
  test_support::TempFolder a, b;
  const test_support::RunResult ra = reconstruct(a, 60, 99);
  const test_support::RunResult rb = reconstruct(b, 60, 99);
  ASSERT_EQ(ra.status, 0);
  ASSERT_EQ(rb.status, 0);
  EXPECT_EQ(without_timing(ra.out), without_timing(rb.out));
  EXPECT_EQ(test_support::read_file(a / "out" / "circles_g.t"),
            test_support::read_file(b / "out" / "circles_g.t"));
  EXPECT_EQ(test_support::read_file(a / "out" / "result.pgm"),
            test_support::read_file(b / "out" / "result.pgm"));
  EXPECT_EQ(test_support::read_file(a / "out" / "proj.txt"),
            test_support::read_file(b / "out" / "proj.txt"));
  EXPECT_EQ(test_support::read_file(a / "out" / "result.txt"),
            test_support::read_file(b / "out" / "result.txt"));
  // The same log byte for byte, the elapsed seconds aside.
  const std::string log = test_support::read_file(a / "out" / "log.csv");
  EXPECT_EQ(test_support::csv_rows(log).size(), 61u);
  EXPECT_EQ(test_support::without_seconds(test_support::read_file(b / "out" / "log.csv")),
            test_support::without_seconds(log));
  // Another seed, another run.
  test_support::TempFolder c;
  ASSERT_EQ(reconstruct(c, 60, 100).status, 0);
  EXPECT_NE(test_support::read_file(a / "out" / "circles_g.t"),
            test_support::read_file(c / "out" / "circles_g.t"));
}

// The tuned search (tenth value 1), its mutations and its final polish
// included, repeats itself with a seed and ends with a valid configuration
// whose printed value is the last improvement it printed.
TEST_F(KnownCase, TunedRunsRepeat) {
  test_support::TempFolder a, b;
  const test_support::RunResult ra = reconstruct(a, 60, 99, " 1");
  const test_support::RunResult rb = reconstruct(b, 60, 99, " 1");
  ASSERT_EQ(ra.status, 0) << ra.err;
  ASSERT_EQ(rb.status, 0) << rb.err;
  EXPECT_EQ(without_timing(ra.out), without_timing(rb.out));
  EXPECT_EQ(test_support::read_file(a / "out" / "result.txt"),
            test_support::read_file(b / "out" / "result.txt"));
  EXPECT_EQ(test_support::read_file(a / "out" / "result.pgm"),
            test_support::read_file(b / "out" / "result.pgm"));
  EXPECT_EQ(test_support::summary_of(ra.err).evaluations,
            test_support::summary_of(rb.err).evaluations);
  const RunReport r = parse_run(ra.out);
  EXPECT_EQ(r.iter, 60);
  ASSERT_FALSE(r.best_lines.empty());
  EXPECT_NEAR(r.best_value, r.best_lines.back(), 1e-6);
  EXPECT_EQ(pipe_check::broken_rule(r.best, 100, 5.0), "") << r.best_text;
  // The plain search with the same seed is another run.
  test_support::TempFolder plain;
  ASSERT_EQ(reconstruct(plain, 60, 99).status, 0);
  EXPECT_NE(test_support::read_file(plain / "out" / "result.txt"),
            test_support::read_file(a / "out" / "result.txt"));
}

// penalty.t of four entries: a configuration with more entries scores
// 10000000, so a plan of five-entry pipes without mutations scores nothing
// (the run says so first), while four-entry pipes pay the table's 1000 for
// their size.
TEST_F(KnownCase, SmallPenaltyTable) {
  for (const char* plan : {"1 5 10", "1 4 10"}) {
    test_support::TempFolder dir;
    fs::create_directory(dir / "out");
    test_support::write_file(dir / "init.t", kFourViews);
    test_support::write_file(dir / "toReconstruct_filter_o.t", projections_);
    test_support::write_file(dir / "conf.txt", plan);
    test_support::write_file(dir / "penalty.t", "4\n0 0 0 1000\n");
    // No crossover and no mutation: the population stays as generated.
    test_support::write_file(dir / "parameters.t", parameters(3, 0, 0, 0, 7));
    const test_support::RunResult r = test_support::run(kExe, {}, dir.path());
    if (plan[2] == '5') {
      // Without mutations no removal brings a pipe within the table: the
      // run is made, scores nothing and ends with status 1.
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out.find("best value:"), std::string::npos) << r.out;
      EXPECT_EQ(r.err,
                "sinoforge: penalty.t holds 4 penalties, fewer than the 5 entries of "
                "configurations conf.txt asks for: every starting configuration exceeds the table "
                "and scores 10000000 until removals bring it within\n"
                "sinoforge: no configuration could be scored in 3 generations; no result\n");
      EXPECT_EQ(circle_list(dir / "out" / "circles_g.t").size(), 10u);
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.out;
    const RunReport rep = parse_run(r.out);
    EXPECT_EQ(rep.iter, 3);
    // Nothing is ever made, so the ten loaded pipes are the only individuals
    // scored, once each.
    const auto rows = test_support::csv_rows(test_support::read_file(dir / "out" / "log.csv"));
    ASSERT_EQ(rows.size(), 4u);
    for (std::size_t k = 1; k < rows.size(); ++k) EXPECT_EQ(std::stoi(rows[k][1]), 10) << k;
    EXPECT_EQ(test_support::summary_of(r.err).evaluations, 10);
    EXPECT_FALSE(rep.best_lines.empty()) << r.out;
    EXPECT_GE(rep.best_value, 0.2 * 1000);
    EXPECT_LT(rep.best_value, 1e7);
    EXPECT_EQ(rep.best.nr_objects, 4);
  }
}

// "circles_g.t" from earlier runs: the population starts larger than the
// plan, and the store grows with it however many offspring arrive.
TEST_F(KnownCase, EarlierConfigurationsJoinThePopulation) {
  test_support::TempFolder earlier;
  ASSERT_EQ(reconstruct(earlier, 0, 1).status, 0);
  test_support::TempFolder dir;
  fs::create_directory(dir / "out");
  std::string list;
  for (int k = 0; k < 3; ++k) list += test_support::read_file(earlier / "out" / "circles_g.t");
  test_support::write_file(dir / "out" / "circles_g.t", list);  // 72 configurations
  test_support::write_file(dir / "init.t", kFourViews);
  test_support::write_file(dir / "toReconstruct_filter_o.t", projections_);
  test_support::write_file(dir / "conf.txt", "1 6 2");
  // Every individual crosses and mutates: far more offspring than 8 x R.
  test_support::write_file(dir / "parameters.t", parameters(4, 0, 1.5, 1, 3));
  const test_support::RunResult r = test_support::run(kExe, {}, dir.path());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(circle_list(dir / "out" / "circles_g.t").size(), 74u);
  EXPECT_EQ(parse_run(r.out).iter, 4);
}

// ---------------------------------------- exact scoring (PROJECTOR = EXACT)

// A pipe well off the picture's centre, where reusing angle 0's chords for
// the wall and the bore is furthest from exact; valid in pictures of 63 and 64.
const char* const kOffCentreConf = "5\n30 33 28\n31 32 22\n25 30 6\n38 36 5\n32 20 5\n";

// The generator makes a noise-free case of kOffCentreConf in a picture of
// `size`; the reconstruction starts with the truth itself (an earlier
// configuration of out/circles_g.t, index 0) among three random ones, and
// the penalty weight is 0.
class ExactScoring : public ::testing::TestWithParam<int> {
 protected:
  std::string settings() const {
    return std::string(kFourViews) + "PIC_SIZE = " + std::to_string(GetParam()) + "\n";
  }

  void SetUp() override {
    fs::create_directory(truth_ / "case");
    test_support::write_file(truth_ / "case" / "circles_o.t", kOffCentreConf);
    test_support::write_file(truth_ / "case" / "init.t", settings());
    const test_support::RunResult r = test_support::run(kExe, {"-w", "case"}, truth_.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    projections_ = test_support::read_file(truth_ / "case" / "proj.txt");
  }

  test_support::RunResult reconstruct(const test_support::TempFolder& dir, const char* projector,
                                      const std::string& params) {
    fs::create_directory(dir / "out");
    test_support::write_file(dir / "out" / "circles_g.t", kOffCentreConf);
    test_support::write_file(dir / "out" / "init.t", settings());
    test_support::write_file(dir / "init.t", settings() + "PROJECTOR = " + projector + "\n");
    test_support::write_file(dir / "toReconstruct_filter_o.t", projections_);
    test_support::write_file(dir / "conf.txt", "1 5 3");
    test_support::write_file(dir / "parameters.t", params);
    return test_support::run(kExe, {}, dir.path());
  }

  test_support::TempFolder truth_;
  std::string projections_;
};

const char* const kOneGenerationNoPenalty = "1 0 0 0 0 0 0.0025 0 11\n";
const char* const kEarlierTruth =
    "sinoforge: out/circles_g.t already held 1 configuration of 5 circles from earlier runs; "
    "they join the 3 of this run, which its seed alone no longer repeats (rm out/circles_g.t "
    "before a run for a clean start)\n";

// With the exact scorer the truth scores 0 (the loop ends after the first
// generation, its target reached); with the default one it does not.
TEST_P(ExactScoring, TheTruthScoresZero) {
  test_support::TempFolder exact, fast;
  const test_support::RunResult e = reconstruct(exact, "EXACT", kOneGenerationNoPenalty);
  ASSERT_EQ(e.status, 0) << e.out << e.err;
  EXPECT_EQ(test_support::without_summary(e.err), kEarlierTruth);
  const RunReport re = parse_run(e.out);
  ASSERT_FALSE(re.best_lines.empty()) << e.out;
  EXPECT_EQ(e.out.substr(0, e.out.find('\n')), "best_value: 0.000000\tindex: 0");
  EXPECT_EQ(re.best_value, 0.0);
  EXPECT_EQ(re.best_text, kOffCentreConf);

  const test_support::RunResult f = reconstruct(fast, "FAST", kOneGenerationNoPenalty);
  ASSERT_EQ(f.status, 0) << f.out << f.err;
  const RunReport rf = parse_run(f.out);
  EXPECT_GT(rf.best_value, 0.0) << f.out;
}

// A seeded run with the exact scorer repeats itself.
TEST_P(ExactScoring, SeededRunsRepeat) {
  test_support::TempFolder a, b;
  const std::string params = parameters(40, -1, 0.25, 0.2, 321);
  const test_support::RunResult ra = reconstruct(a, "EXACT", params);
  const test_support::RunResult rb = reconstruct(b, "EXACT", params);
  ASSERT_EQ(ra.status, 0) << ra.err;
  ASSERT_EQ(rb.status, 0) << rb.err;
  EXPECT_EQ(parse_run(ra.out).iter, 40);
  EXPECT_EQ(without_timing(ra.out), without_timing(rb.out));
  EXPECT_EQ(test_support::read_file(a / "out" / "circles_g.t"),
            test_support::read_file(b / "out" / "circles_g.t"));
  EXPECT_EQ(test_support::read_file(a / "out" / "result.pgm"),
            test_support::read_file(b / "out" / "result.pgm"));
}

// RECONBENCH_KERNEL set to `name` for the object's life (unset for
// nullptr), then as it was.
class KernelSetting {
 public:
  explicit KernelSetting(const char* name) {
    const char* old = std::getenv("RECONBENCH_KERNEL");
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (name != nullptr) {
      setenv("RECONBENCH_KERNEL", name, 1);
    } else {
      unsetenv("RECONBENCH_KERNEL");
    }
  }
  ~KernelSetting() {
    if (had_) {
      setenv("RECONBENCH_KERNEL", old_.c_str(), 1);
    } else {
      unsetenv("RECONBENCH_KERNEL");
    }
  }
  KernelSetting(const KernelSetting&) = delete;
  KernelSetting& operator=(const KernelSetting&) = delete;

 private:
  bool had_ = false;
  std::string old_;
};

// The projectors' form changes no byte of a run, with either scorer: every
// form RECONBENCH_KERNEL names, the processor's own choice, and a name that
// is no form (said on standard error, one line; then the fastest form runs).
TEST_P(ExactScoring, EveryProjectorFormGivesTheSameRun) {
  const std::string params = parameters(40, -1, 0.25, 0.2, 321);
  const std::string fastest = proj_kernel_available(ProjKernel::kAvx2) ? "avx2" : "portable";
  struct Case {
    const char* setting;
    std::string said;  // the line on standard error, or ""
  } cases[] = {
      {nullptr, ""},
      {"avx2", proj_kernel_available(ProjKernel::kAvx2)
                   ? ""
                   : "sinoforge: RECONBENCH_KERNEL=avx2: this processor cannot run it; using "
                     "portable\n"},
      {"fastest",
       "sinoforge: RECONBENCH_KERNEL=fastest: not a projector form (portable or avx2); using " +
           fastest + "\n"},
  };
  for (const char* projector : {"EXACT", "FAST"}) {
    test_support::TempFolder plain_dir;
    test_support::RunResult plain;
    {
      const KernelSetting portable("portable");
      plain = reconstruct(plain_dir, projector, params);
    }
    ASSERT_EQ(plain.status, 0) << plain.err;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(projector) + ", RECONBENCH_KERNEL " +
                   (c.setting != nullptr ? c.setting : "unset"));
      test_support::TempFolder dir;
      const KernelSetting setting(c.setting);
      const test_support::RunResult r = reconstruct(dir, projector, params);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(without_timing(r.out), without_timing(plain.out));
      std::string err = test_support::without_summary(r.err);
      const std::size_t at = c.said.empty() ? std::string::npos : err.find(c.said);
      if (!c.said.empty()) {
        ASSERT_NE(at, std::string::npos) << err;
        err.erase(at, c.said.size());
      }
      EXPECT_EQ(err, test_support::without_summary(plain.err));
      for (const char* file : {"circles_g.t", "result.txt", "result.pgm"}) {
        EXPECT_EQ(test_support::read_file(dir / "out" / file),
                  test_support::read_file(plain_dir / "out" / file))
            << file;
      }
    }
  }
}

// Odd and even sizes: the rotation centre is a pixel centre, or between two.
INSTANTIATE_TEST_SUITE_P(OddAndEvenPictures, ExactScoring, ::testing::Values(63, 64));

}  // namespace
