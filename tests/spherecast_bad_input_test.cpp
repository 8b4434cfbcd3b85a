// What spherecast does with every kind of bad input: options that are not
// numbers or are out of range, and output files that cannot be written
// (missing directories, directories in their place, names too long, a disk
// that fills up). The exact standard output, the status, the files that
// must and must not exist afterwards, and the files left as they were.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support/program_runner.h"
#include "tests/bad_input_table.h"

namespace {

using bad_input::directory;
using bad_input::file;
using bad_input::Row;
using bad_input::with_err;

const std::string kExe = SPHERECAST_EXE;

const std::string kConf = "Rudavi_conf.txt";
const std::string kProjs = "projections.txt";

// The first line of a projections file: its picture size.
std::string size_line(const std::string& projections) {
  return projections.substr(0, projections.find('\n'));
}

TEST(SpherecastBadInput, Table) {
  const std::string no_conf = "Can't open output file.\nCan't write configuration.\n";
  const std::string no_projs = "Can't open output file.\nCan't write projections.\n";
  const std::string conf_failed = "Can't write output file.\nCan't write configuration.\n";
  const std::string projs_failed = "Can't write output file.\nCan't write projections.\n";
  const std::string too_small = "Picture size must be at least 10.\n";
  const std::string no_memory = "Can't allocate memory for projections.\n";
  const std::string long_name(300, 'n');
  const auto E_long = [&long_name](const char*) {
    return "spherecast: cannot write '" + long_name + "': File name too long\n";
  };
  const std::string seed_rule = "': a seed is a whole number from -2147483648 to 4294967295\n";
  const std::vector<Row> rows = {
      // Picture sizes: 0 or less, or no number, give the default 50.
      {"-p 0", {"-p", "0"}, {}, "", 0, {kConf, kProjs}},
      {"-p negative", {"-p", "-7"}, {}, "", 0, {kConf, kProjs}},
      with_err({"-p not a number", {"-p", "abc"}, {}, "", 0, {kConf, kProjs}},
               "spherecast: -p 'abc' is not a number; using the default 50\n"),
      with_err({"-p empty", {"-p", ""}, {}, "", 0, {kConf, kProjs}},
               "spherecast: -p '' is not a number; using the default 50\n"),
      {"-p without its value", {"-p"}, {}, "", 0, {kConf, kProjs}},
      // Beside each message naming no file, the option and the reason.
      with_err({"-p below 10", {"-p", "9"}, {}, too_small, 1, {}, {kConf, kProjs}},
               "spherecast: -p 9: picture size 9 is below 10, the smallest the random spheres "
               "fit (their radii run from 5 to N/2)\n"),
      with_err({"-p 1", {"-p", "1"}, {}, too_small, 1, {}, {kConf, kProjs}},
               "spherecast: -p 1: picture size 1 is below 10, the smallest the random spheres "
               "fit (their radii run from 5 to N/2)\n"),
      with_err({"-p absurd", {"-p", "2000000000"}, {}, no_memory, 255, {}, {kConf, kProjs}},
               "spherecast: -p 2000000000: picture size 2000000000 needs 3 x 2000000000^2 "
               "projection values (4.8e+19 bytes), more than the 16 GiB one array may take\n"),
      with_err({"-p beyond int",
                {"-p", "99999999999999999999"},
                {},
                no_memory,
                255,
                {},
                {kConf, kProjs}},
               "spherecast: -p 2147483647 (a size beyond int is read as INT_MAX): picture size "
               "2147483647 needs 3 x 2147483647^2 projection values (5.53e+19 bytes), more than "
               "the 16 GiB one array may take\n"),
      with_err({"-p of 5000 digits",
                {"-p", std::string(5000, '7')},
                {},
                no_memory,
                255,
                {},
                {kConf, kProjs}},
               "spherecast: -p 2147483647 (a size beyond int is read as INT_MAX): picture size "
               "2147483647 needs 3 x 2147483647^2 projection values (5.53e+19 bytes), more than "
               "the 16 GiB one array may take\n"),
      // The projections fit, the cube of 27e9 voxels does not.
      with_err({"-p 3000",
                {"-p", "3000"},
                {},
                "Can't allocate memory for picture.\n",
                1,
                {},
                {kConf, kProjs}},
               "spherecast: -p 3000: picture size 3000 needs a cube of 3000^3 voxels (27.0 GB "
               "as bytes), more than the 16 GiB one array may take\n"),
      with_err(
          {"unknown options and a lone minus", {"-x", "-", "-Z", "7"}, {}, "", 0, {kConf, kProjs}},
          "spherecast: unknown option '-x' ignored\nspherecast: unknown option '-Z' ignored\n"),

      // The configuration file cannot be opened: nothing is written.
      with_err({"-c in a missing directory",
                {"-c", "missing/c.txt"},
                {},
                no_conf,
                255,
                {},
                {kProjs, "missing"}},
               "spherecast: cannot write 'missing/c.txt': No such file or directory\n"),
      with_err({"-c names a directory",
                {"-c", "taken"},
                {directory("taken")},
                no_conf,
                255,
                {},
                {kProjs},
                {"taken"}},
               "spherecast: cannot write 'taken': Is a directory\n"),
      with_err({"-c below a file",
                {"-c", "plain/c.txt"},
                {file("plain", "p")},
                no_conf,
                255,
                {},
                {kProjs},
                {"plain"}},
               "spherecast: cannot write 'plain/c.txt': Not a directory\n"),
      with_err({"-c empty", {"-c", ""}, {}, no_conf, 255, {}, {kProjs, kConf}},
               "spherecast: cannot write '': No such file or directory\n"),
      with_err({"-c name too long", {"-c", long_name}, {}, no_conf, 255, {}, {kProjs, kConf}},
               E_long("c")),
      {"-c without its value", {"-c"}, {}, "", 0, {kConf, kProjs}},

      // The projections file cannot be opened: the configuration that
      // belongs with it is not written either.
      with_err({"-o in a missing directory",
                {"-o", "missing/p.txt"},
                {},
                no_projs,
                255,
                {},
                {kConf, kProjs, "missing"}},
               "spherecast: cannot write 'missing/p.txt': No such file or directory\n"),
      with_err({"-o names a directory",
                {"-o", "taken"},
                {directory("taken")},
                no_projs,
                255,
                {},
                {kConf, kProjs},
                {"taken"}},
               "spherecast: cannot write 'taken': Is a directory\n"),
      with_err({"-o below a file",
                {"-o", "plain/p.txt"},
                {file("plain", "p")},
                no_projs,
                255,
                {},
                {kConf, kProjs},
                {"plain"}},
               "spherecast: cannot write 'plain/p.txt': Not a directory\n"),
      with_err({"-o empty", {"-o", ""}, {}, no_projs, 255, {}, {kConf, kProjs}},
               "spherecast: cannot write '': No such file or directory\n"),
      with_err({"-o name too long", {"-o", long_name}, {}, no_projs, 255, {}, {kConf, kProjs}},
               E_long("o")),
      {"-o without its value", {"-o"}, {}, "", 0, {kConf, kProjs}},
      {"-o a device", {"-o", "/dev/null"}, {}, "", 0, {kConf}, {kProjs}},

      // As on a full disk: a file that cannot be written whole is reported,
      // and an earlier file of that name stays as it was.
      with_err({"configuration cannot be written whole",
                {},
                {file(kConf, "1\n7 7 7 7\n"), file(kProjs, "10\nearlier")},
                conf_failed,
                255,
                {},
                {},
                {kConf, kProjs},
                4},
               "spherecast: cannot write 'Rudavi_conf.txt': File too large\n"),
      // The pair stays as it was: no new truth beside old projections.
      with_err({"projections cannot be written whole",
                {},
                {file(kConf, "1\n7 7 7 7\n"), file(kProjs, "10\nearlier")},
                projs_failed,
                255,
                {},
                {},
                {kConf, kProjs},
                2000},
               "spherecast: cannot write 'projections.txt': File too large\n"),
  };
  for (const Row& row : rows) bad_input::check(kExe, row);
}

// Files and directories we may not write (permission bits do not bind root).
// The configuration and its projections are written as a pair: when one
// cannot be written, neither is.
TEST(SpherecastBadInput, PermissionsRefused) {
  if (!bad_input::permissions_bind()) GTEST_SKIP() << "permission bits do not bind this user";
  using bad_input::read_only;
  const std::string no_conf = "Can't open output file.\nCan't write configuration.\n";
  const std::string no_projs = "Can't open output file.\nCan't write projections.\n";
  const std::vector<Row> rows = {
      with_err({"configuration file read-only",
                {},
                {read_only(file(kConf, "1\n7 7 7 7\n"))},
                no_conf,
                255,
                {},
                {kProjs},
                {kConf}},
               "spherecast: cannot write 'Rudavi_conf.txt': Permission denied\n"),
      with_err({"-c in a read-only directory",
                {"-c", "closed/c.txt"},
                {read_only(directory("closed"))},
                no_conf,
                255,
                {},
                {kProjs, "closed/c.txt"},
                {"closed"}},
               "spherecast: cannot write 'closed/c.txt': Permission denied\n"),
      with_err({"projections file read-only",
                {},
                {read_only(file(kProjs, "10\nearlier"))},
                no_projs,
                255,
                {},
                {kConf},
                {kProjs}},
               "spherecast: cannot write 'projections.txt': Permission denied\n"),
      with_err({"-o in a read-only directory",
                {"-o", "closed/p.txt"},
                {read_only(directory("closed"))},
                no_projs,
                255,
                {},
                {kConf, "closed/p.txt"},
                {"closed"}},
               "spherecast: cannot write 'closed/p.txt': Permission denied\n"),
  };
  for (const Row& row : rows) bad_input::check(kExe, row);
}

// A size that is refused leaves no trace; one that is replaced by the
// default really is 50.
TEST(SpherecastBadInput, ReplacedSizesAre50) {
  for (const char* value : {"0", "-7", "abc", ""}) {
    test_support::TempFolder dir;
    const test_support::RunResult r = test_support::run(kExe, {"-p", value}, dir.path());
    ASSERT_EQ(r.status, 0) << value;
    EXPECT_EQ(size_line(test_support::read_file(dir / kProjs)), "50") << value;
  }
}

}  // namespace
