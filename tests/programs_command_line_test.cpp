// The command lines of the four programs, run for real: long options, help,
// and the inputs each one refuses or warns about. Each row states the exact
// standard output and standard error, the status and the files left.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/bad_input_table.h"

namespace {

using bad_input::file;
using bad_input::Row;
using bad_input::with_err;

const std::string kVoxelbreed = VOXELBREED_EXE;
const std::string kSpherecast = SPHERECAST_EXE;
const std::string kSinoforge = SINOFORGE_EXE;
const std::string kTruthscore = TRUTHSCORE_EXE;

struct ProgramRow {
  const std::string& exe;
  Row row;
};

// The smallest cube voxelbreed takes, every column empty.
std::string empty_projections() {
  std::string text = "10\n";
  for (int k = 0; k < 300; ++k) text += "0 ";
  return text;
}

TEST(ProgramsCommandLine, UnknownLongOptionsAreRefused) {
  const std::vector<ProgramRow> rows = {
      {kVoxelbreed,
       with_err({"voxelbreed --pop",
                 {"--pop", "9"},
                 {file("projections.txt", empty_projections())},
                 "",
                 1,
                 {},
                 {"result_conf.txt"}},
                "voxelbreed: unknown option '--pop'; the long options are --seed --threads --log "
                "--budget --tuned --cap --islands --help --checkpoint --checkpoint-every "
                "--resume --checkpoint-iterations\n")},
      {kVoxelbreed, with_err({"voxelbreed long value standing last",
                              {"-m", "1", "--log"},
                              {},
                              "",
                              1,
                              {},
                              {"result_conf.txt"}},
                             "voxelbreed: option --log needs a value\n")},
      {kSpherecast,
       with_err(
           {"spherecast --size",
            {"--size", "20"},
            {},
            "",
            1,
            {},
            {"projections.txt", "Rudavi_conf.txt"}},
           "spherecast: unknown option '--size'; the long options are --seed --axes --help\n")},
      {kSinoforge,
       with_err({"sinoforge --count",
                 {"-r", "--count", "3"},
                 {},
                 "",
                 1,
                 {},
                 {"circles_g.t", "origin.txt", "proj.txt"}},
                "sinoforge: unknown option '--count'; the long options are --seed --help\n")},
      {kTruthscore,
       with_err({"truthscore --pgn", {"3d", "t", "r", "p", "--pgn", "x"}, {}, "", 1},
                "truthscore: unknown option '--pgn'; the long options are --csv --png --penalty "
                "--parameters --help (truthscore --help shows the usage)\n")},
  };
  for (const ProgramRow& r : rows) bad_input::check(r.exe, r.row);
}

// The long spellings give the very files the short ones give.
TEST(ProgramsCommandLine, LongOptionsActAsTheirLetters) {
  struct Pair {
    const std::string& exe;
    std::vector<std::string> short_args, long_args;
    std::vector<std::string> outputs;
  };
  const std::vector<Pair> pairs = {
      {kSpherecast,
       {"-p", "12", "-s", "5", "-a", "3"},
       {"-p", "12", "--seed", "5", "--axes=3"},
       {"projections.txt", "Rudavi_conf.txt"}},
      {kVoxelbreed,
       {"-s", "3", "-j", "1", "-t", "-b", "2000", "-c", "4", "-k", "2", "-l", "log.csv"},
       {"--seed=3", "--threads", "1", "--tuned", "--budget", "2000", "--cap", "4", "--islands", "2",
        "--log", "log.csv"},
       {"result_conf.txt"}},
      {kSinoforge,
       {"-r", "-c", "3", "-s", "11"},
       {"-r", "-c", "3", "--seed", "11"},
       {"origin.txt", "proj.txt"}},
  };
  const std::string init = "PROJ_NUM = 2\nPROJ_ANGLE = 0\nPROJ_ANGLE = 90\n";
  for (const Pair& p : pairs) {
    std::vector<std::string> texts[2];
    for (int form = 0; form < 2; ++form) {
      e2e::TempDir dir;
      e2e::write_file(dir / "init.t", init);
      e2e::write_file(dir / "projections.txt", empty_projections());
      const e2e::RunResult r = e2e::run(p.exe, form == 0 ? p.short_args : p.long_args, dir.path());
      EXPECT_EQ(r.status, 0) << p.exe << " form " << form << "\n" << r.err;
      for (const std::string& name : p.outputs) texts[form].push_back(e2e::read_file(dir / name));
    }
    EXPECT_EQ(texts[0], texts[1]) << p.exe;
  }
}

}  // namespace
