// sinoforge on input no configuration can be scored against, on settings
// files that never end, with standard output lost, under fatal signals while
// it builds its population, and on a full disk.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/random.h"
#include "test_support/program_runner.h"
#include "tests/bad_input_table.h"
#include "tests/small_file_system.h"
#include "test_support/spawned_program.h"

namespace fs = std::filesystem;

namespace {

const std::string kExe = SINOFORGE_EXE;
constexpr int kTimeoutMs = 300000;  // a bound for a hung run, not a measurement

const std::string kParameters = "20 0 0.25 0.01 0.01 0.01 0.0025 0.2 7\n";
const std::string kPlan = "1 5 20\n";

struct Ended {
  int status = -1;
  int signal = 0;
  std::string out, err;
};

Ended run(const std::vector<std::string>& args, const fs::path& dir,
          const spawned::Options& options = {}) {
  spawned::Program p(kExe, args, dir, options);
  EXPECT_TRUE(p.started());
  EXPECT_TRUE(p.wait(kTimeoutMs)) << "no end";
  return {p.exit_status(), p.killed_by(), p.out, test_support::without_summary(p.err)};
}

// The measured projections of a random case of five circles, one value a
// line (the generator's proj.txt).
class SinoforgeReliability : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir_ / "case");
    const Ended made = run({"-r", "-c", "5", "-w", "case"}, dir_.path());
    ASSERT_EQ(made.status, 0) << made.out;
    measured_ = test_support::read_file(dir_ / "case" / "proj.txt");
  }

  // A reconstruction folder with its control files; `replace` swaps one
  // of them for other content.
  fs::path reconstruction(const test_support::TempFolder& dir, const std::string& name = "",
                          const std::string& content = "") {
    fs::create_directory(dir / "out");
    test_support::write_file(dir / "toReconstruct_filter_o.t", measured_);
    test_support::write_file(dir / "parameters.t", kParameters);
    test_support::write_file(dir / "conf.txt", kPlan);
    if (!name.empty()) test_support::write_file(dir / name, content);
    return dir.path();
  }

  // The measured values with the k-th (from 1) replaced by `value`.
  std::string measured_with(int k, const std::string& value) const {
    std::vector<std::string> lines = test_support::lines_of(measured_);
    std::string text;
    int seen = 0;
    for (const std::string& line : lines) {
      text += (!line.empty() && ++seen == k) ? value : line;
      text += '\n';
    }
    return text;
  }

  test_support::TempFolder dir_;
  std::string measured_;
};

// Input against which no configuration can be scored used to print the
// unscored mark as the best value, draw member 0 and end with 0. Now the
// run refuses it with the file and the value, status 1, and draws nothing.
TEST_F(SinoforgeReliability, InputNoConfigurationCanBeScoredAgainst) {
  std::string huge;
  for (const std::string& line : test_support::lines_of(measured_))
    huge += line.empty() ? "\n" : "1e9\n";
  struct Row {
    const char* what;
    std::string file, content;
    std::string err;
  };
  const std::vector<Row> rows = {
      {"nan among the measured values", "toReconstruct_filter_o.t", measured_with(17, "nan"),
       "sinoforge: toReconstruct_filter_o.t: value 17 is not a finite number (nan)\n"},
      {"a measured value beyond a double", "toReconstruct_filter_o.t", measured_with(1, "1e400"),
       "sinoforge: toReconstruct_filter_o.t: value 1 is not a finite number (inf)\n"},
      {"-inf measured", "toReconstruct_filter_o.t", measured_with(400, "-inf"),
       "sinoforge: toReconstruct_filter_o.t: value 400 is not a finite number (-inf)\n"},
      {"proj_weight inf", "parameters.t", "20 0 0.25 0.01 0.01 0.01 inf 0.2 7\n",
       "sinoforge: parameters.t: value 7 is not a finite number (inf)\n"},
      {"penalty_weight nan", "parameters.t", "20 0 0.25 0.01 0.01 0.01 0.0025 nan 7\n",
       "sinoforge: parameters.t: value 8 is not a finite number (nan)\n"},
      {"a penalty nan", "penalty.t", "6 5 4 3 nan 1 0\n",
       "sinoforge: penalty.t: value 5 is not a finite number (nan)\n"},
      {"LAC_CYL beyond a double", "init.t",
       "PROJ_NUM = 4\nPROJ_ANGLE = 0\nPROJ_ANGLE = 45\n"
       "PROJ_ANGLE = 90\nPROJ_ANGLE = 135\nLAC_CYL = 1e400\n",
       "sinoforge: init.t: LAC_CYL is not a finite number (inf)\n"},
      // A table shorter than the plan runs (removals can bring a member
      // within it); a table of none scores nothing ever.
      {"a penalty table of 0 entries", "penalty.t", "0\n",
       "sinoforge: penalty.t holds 0 penalties, fewer than the 5 entries of configurations "
       "conf.txt asks for: every starting configuration exceeds the table and scores 10000000 "
       "until removals bring it within\n"
       "sinoforge: no configuration could be scored in 20 generations; no result\n"},
      {"measured values no configuration comes near", "toReconstruct_filter_o.t", huge,
       "sinoforge: no configuration scored below 10000000 in 20 generations; no result\n"},
  };
  for (const Row& row : rows) {
    test_support::TempFolder dir;
    const Ended e = run({}, reconstruction(dir, row.file, row.content));
    EXPECT_EQ(e.status, 1) << row.what << "\n" << e.out.substr(0, 300);
    EXPECT_EQ(e.err, row.err) << row.what;
    EXPECT_EQ(e.out.find("best value:"), std::string::npos) << row.what;
    EXPECT_FALSE(fs::exists(dir / "out" / "result.pgm")) << row.what;
  }
  // The same case with nothing out of place is reconstructed as usual.
  test_support::TempFolder dir;
  const Ended e = run({}, reconstruction(dir));
  EXPECT_EQ(e.status, 0) << e.out;
  EXPECT_EQ(e.err, "");
  EXPECT_NE(e.out.find("best value: "), std::string::npos);
}

// A settings or control file that never ends (/dev/zero) used to keep the
// reading going for ever; it is refused with a message, status 1.
TEST_F(SinoforgeReliability, EndlessSettingsFiles) {
  struct Row {
    const char* what;
    bool generator;
    std::string file;
  };
  const Row rows[] = {
      {"the reconstruction's init.t", false, "init.t"},
      {"the generator's init.t", true, "case/init.t"},
      {"conf.txt", false, "conf.txt"},
      {"parameters.t", false, "parameters.t"},
      {"penalty.t", false, "penalty.t"},
  };
  for (const Row& row : rows) {
    test_support::TempFolder dir;
    if (row.generator) {
      fs::create_directory(dir / "case");
    } else {
      reconstruction(dir);
      fs::remove(dir / row.file);
    }
    fs::create_symlink("/dev/zero", dir / row.file);
    const Ended e =
        row.generator ? run({"-r", "-c", "5", "-w", "case"}, dir.path()) : run({}, dir.path());
    EXPECT_EQ(e.status, 1) << row.what;
    EXPECT_EQ(e.err, "sinoforge: cannot read '" + row.file + "': larger than 64 MiB\n") << row.what;
    EXPECT_FALSE(fs::exists(dir / "out" / "result.pgm")) << row.what;
  }
}

// `sinoforge > /dev/full`: the printed lines are lost, everything else is
// done, and the run ends with 255 and one line saying so (before, the lost
// configuration went unnoticed with status 0). The generator's usage text
// alike; a generator run that prints nothing loses nothing.
TEST_F(SinoforgeReliability, StandardOutputLost) {
  struct Row {
    const char* what;
    std::vector<std::string> args;
    int status;
  };
  const Row rows[] = {
      {"the reconstruction", {}, 255},
      {"the usage text", {"-?"}, 255},
      {"a random case, printing nothing", {"-r", "-c", "5", "-w", "case"}, 0},
  };
  for (const Row& row : rows) {
    test_support::TempFolder dir;
    reconstruction(dir);
    fs::create_directory(dir / "case");
    spawned::Options options;
    options.standard_output = "/dev/full";
    const Ended e = run(row.args, dir.path(), options);
    EXPECT_EQ(e.signal, 0) << row.what;
    EXPECT_EQ(e.status, row.status) << row.what;
    EXPECT_EQ(e.err, row.status == 0 ? "" : "sinoforge: standard output was lost\n") << row.what;
  }
  test_support::TempFolder dir;
  spawned::Options options;
  options.standard_output = "/dev/full";
  run({}, reconstruction(dir), options);
  EXPECT_TRUE(fs::exists(dir / "out" / "result.pgm"));
}

// Fatal signals at random moments while the reconstruction builds its
// population (every generator call writes out/origin.txt and out/proj.txt):
// no temporary is left in out (before: in 14 of 45 tries).
TEST_F(SinoforgeReliability, SignalsDuringThePopulationBuildLeaveNoTemporaries) {
  test_support::TempFolder dir;
  reconstruction(dir, "parameters.t", "0 0 0.25 0.01 0.01 0.01 0.0025 0.2 7\n");
  fs::remove(dir / "conf.txt");  // the default plan: 200 configurations
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(run({}, dir.path()).status, 0);
  const long span_us = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
  const unsigned seed = 45;
  stdgen::srand(seed);
  const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
  int killed = 0;
  for (int k = 0; k < 48; ++k) {
    fs::remove_all(dir / "out");
    fs::create_directory(dir / "out");
    spawned::Program p(kExe, {}, dir.path());
    ASSERT_TRUE(p.started());
    usleep(static_cast<useconds_t>(stdgen::rand() * 32768L % (span_us + 1)));
    kill(p.pid(), signals[k % 4]);
    ASSERT_TRUE(p.wait(kTimeoutMs));
    killed += p.killed_by() != 0;
    EXPECT_EQ(bad_input::temporaries(dir.path()), std::vector<std::string>{})
        << "seed " << seed << " shot " << k;
  }
  EXPECT_GT(killed, 0);
}

// The generator on a disk with room for circles_g.t's entry but not for the
// case's projections: nothing is appended, and the earlier case files stay
// as they were (before, the entry was appended first and stayed, an orphan).
TEST_F(SinoforgeReliability, GeneratorOnAFullDiskAppendsNothing) {
  small_fs::SmallFileSystem disk(256 * 1024);
  spawned::Options options;
  fs::create_directory(disk / "case");
  const std::string earlier_list = "3\n50 50 40\n50 50 30\n50 60 5\n";
  test_support::write_file(disk / "case" / "circles_g.t", earlier_list);
  test_support::write_file(disk / "case" / "origin.txt", "earlier origin\n");
  test_support::write_file(disk / "case" / "proj.txt", "earlier projections\n");
  if (disk.mounted()) {
    disk.fill_leaving(4 * 1024);  // one page: origin.txt's temporary, not proj.txt's
  } else {
    std::printf("no mount permitted: a file size limit stands in for the full disk\n");
    options.file_size_limit = 1000;
  }
  const Ended e = run({"-r", "-c", "6", "-w", "case"}, disk.path(), options);
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.out, "Unable to write proj.txt.\n");
  EXPECT_EQ(test_support::read_file(disk / "case" / "circles_g.t"), earlier_list);
  EXPECT_EQ(test_support::read_file(disk / "case" / "origin.txt"), "earlier origin\n");
  EXPECT_EQ(test_support::read_file(disk / "case" / "proj.txt"), "earlier projections\n");
  EXPECT_EQ(bad_input::temporaries(disk.path()), std::vector<std::string>{});
}

}  // namespace
