/*
 * Runs the option scan on lists of arguments held in memory and compares the settings it returns,
 * complaints included, with the settings expected. One test pins the defaults as literal values.
 * The other walks a table in which a row states just its differences from a default-constructed
 * record, so a row by itself would not notice a changed default. Warnings and refusals are
 * compared as exact text, which ties these tests to the wording of the messages as well as to the
 * parsing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recon3d/voxelbreed_command.h"

namespace {

// Builds an argument list as main would get it and returns the scanned settings. The pointers
// handed over belong to the strings in args, which is the function's own copy and is not changed
// after they are taken, so they hold until the scan has returned.
VoxelbreedSettings scan(std::vector<std::string> args) {
  // The first entry stands in the program name's place, so scan({}) passes an argc of 1, not 0.
  std::vector<const char*> argv{"voxelbreed"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  // No null pointer is appended after the last argument, unlike in main's argv, so the count alone
  // tells the scan where to stop.
  return scanVoxelbreedOptions(static_cast<int>(argv.size()), argv.data());
}

// With no arguments, no option code runs and the record comes back as it was constructed. The
// literals here are what hold the defaults in place, since the table below takes its own from the
// same constructor.
TEST(VoxelbreedOptionScan, Defaults) {
  const VoxelbreedSettings s = scan({});
  EXPECT_FALSE(s.help);
  EXPECT_EQ(s.inputFileName, "projections.txt");
  EXPECT_EQ(s.outputFileName, "result_conf.txt");
  EXPECT_EQ(s.popSize, 1000);
  EXPECT_EQ(s.epsilon, 0);
  EXPECT_EQ(s.maxiter, 3000);
  EXPECT_EQ(s.pos_CO, 0.0);
  EXPECT_EQ(s.pos_m_nr, 0.0);
  EXPECT_EQ(s.pos_m_move, 0.0);
  EXPECT_EQ(s.pos_m_size, 0.0);
  // An unset seed is a state of its own, distinct from seed 0, which is why presence is tested and
  // not a value.
  EXPECT_FALSE(s.seed.has_value());
  EXPECT_EQ(s.threads, 0);
  EXPECT_EQ(s.logFileName, "");
}

// Each row: the arguments and the settings expected; fields not named in
// the row keep their defaults (checked through the full record).
struct ScanCase {
  // Printed with each mismatch, since the rows share one test and a failure would otherwise not
  // tell which row it came from.
  const char* what;
  std::vector<std::string> args;
  VoxelbreedSettings expected;
};

// Applies a row's changes to a fresh default record. The parameter is a plain function pointer, so
// the lambdas in the table must capture nothing.
VoxelbreedSettings with(void (*change)(VoxelbreedSettings&)) {
  VoxelbreedSettings s;
  change(s);
  return s;
}

// Compares field by field with EXPECT checks, which do not stop at a mismatch, so one run reports
// every differing field compared here. A new setting needs its own line here before the table can
// notice it.
void expectSame(const VoxelbreedSettings& got, const VoxelbreedSettings& want, const char* what) {
  EXPECT_EQ(got.help, want.help) << what;
  EXPECT_EQ(got.fullHelp, want.fullHelp) << what;
  EXPECT_EQ(got.quiet, want.quiet) << what;
  EXPECT_EQ(got.progress, want.progress) << what;
  EXPECT_EQ(got.inputFileName, want.inputFileName) << what;
  EXPECT_EQ(got.outputFileName, want.outputFileName) << what;
  EXPECT_EQ(got.popSize, want.popSize) << what;
  EXPECT_EQ(got.epsilon, want.epsilon) << what;
  EXPECT_EQ(got.maxiter, want.maxiter) << what;
  EXPECT_EQ(got.pos_CO, want.pos_CO) << what;
  EXPECT_EQ(got.pos_m_nr, want.pos_m_nr) << what;
  EXPECT_EQ(got.pos_m_move, want.pos_m_move) << what;
  EXPECT_EQ(got.pos_m_size, want.pos_m_size) << what;
  EXPECT_EQ(got.seed, want.seed) << what;
  EXPECT_EQ(got.threads, want.threads) << what;
  EXPECT_EQ(got.checkpointFileName, want.checkpointFileName) << what;
  EXPECT_EQ(got.resumeFileName, want.resumeFileName) << what;
  EXPECT_EQ(got.checkpointEverySeconds, want.checkpointEverySeconds) << what;
  EXPECT_EQ(got.checkpointIterations, want.checkpointIterations) << what;
  EXPECT_EQ(got.evaluationBudget, want.evaluationBudget) << what;
  EXPECT_EQ(got.tuned, want.tuned) << what;
  EXPECT_EQ(got.sphereCap, want.sphereCap) << what;
  EXPECT_EQ(got.islands, want.islands) << what;
  EXPECT_EQ(got.logFileName, want.logFileName) << what;
  // The whole list is compared, so a missing, extra or reordered warning fails the row.
  EXPECT_EQ(got.complaints.warnings, want.complaints.warnings) << what;
  EXPECT_EQ(got.complaints.refusal, want.complaints.refusal) << what;
}

TEST(VoxelbreedOptionScan, Table) {
  const std::vector<ScanCase> cases = {
      {"help", {"-?"}, with([](VoxelbreedSettings& s) { s.help = true; })},
      {"help among others", {"-p", "20", "-?", "-m", "7"}, with([](VoxelbreedSettings& s) {
         s.help = true;
         s.popSize = 20;
         s.maxiter = 7;
       })},
      {"every option",
       {"-i", "in.txt", "-o", "out.txt", "-p", "50",   "-e", "12", "-m", "300",
        "-1", "0.5",    "-2", "0.25",    "-3", "1e-1", "-4", "2",  "-s", "77"},
       with([](VoxelbreedSettings& s) {
         s.inputFileName = "in.txt";
         s.outputFileName = "out.txt";
         s.popSize = 50;
         s.epsilon = 12;
         s.maxiter = 300;
         s.pos_CO = 0.5;
         s.pos_m_nr = 0.25;
         // The value is given as 1e-1; strtod reads it to the same double as the literal 0.1, so
         // exact comparison works.
         s.pos_m_move = 0.1;
         // Probabilities are not clamped: 2 stays 2.0, and drawPasses lets anything above 1 always
         // pass.
         s.pos_m_size = 2.0;
         s.seed = 77u;
       })},
      {"replacement of 0 or less",
       {"-p", "0", "-e", "-2", "-m", "-5"},
       with([](VoxelbreedSettings&) {})},
      {"-m 0 gives 3000", {"-m", "0"}, with([](VoxelbreedSettings&) {})},
      {"last occurrence counts",
       {"-p", "5", "-p", "9", "-o", "first.txt", "-o", "second.txt"},
       with([](VoxelbreedSettings& s) {
         // Each occurrence assigns the field again, so 9 replaces 5. In the same way a later -1
         // puts back the fallback 1000 instead of keeping an earlier 5.
         s.popSize = 9;
         s.outputFileName = "second.txt";
       })},
      {"a positive value then a non-positive one",
       {"-p", "5", "-p", "-1"},
       with([](VoxelbreedSettings&) {})},
      {"trailing option keeps its setting", {"-m"}, with([](VoxelbreedSettings&) {})},
      {"trailing -o keeps the default", {"-p", "3", "-o"}, with([](VoxelbreedSettings& s) {
         s.popSize = 3;
       })},
      {"value beginning with a minus is taken", {"-o", "-p", "7"}, with([](VoxelbreedSettings& s) {
         // Here -p is consumed as the file name, which leaves 7 as a bare word that is ignored, so
         // popSize stays 1000.
         s.outputFileName = "-p";
       })},
      {"only the second character counts",
       {"-pop", "12", "-max", "40", "-1x", "0.3"},
       with([](VoxelbreedSettings& s) {
         s.popSize = 12;
         s.maxiter = 40;
         s.pos_CO = 0.3;
       })},
      {"unknown letter is ignored, with a warning, and the next argument examined alone",
       {"-x", "-p", "8", "-H"},
       with([](VoxelbreedSettings& s) {
         // An unknown letter takes no value, so -p 8 is still read. Case matters: -h is a flag
         // while -H is unknown.
         s.popSize = 8;
         s.complaints.warnings = {"unknown option '-x' ignored", "unknown option '-H' ignored"};
       })},
      {"lone minus names nothing", {"-", "-m", "4"}, with([](VoxelbreedSettings& s) {
         s.maxiter = 4;
       })},
      {"words without a minus are ignored",
       {"hello", "20", "-e", "3"},
       with([](VoxelbreedSettings& s) { s.epsilon = 3; })},
      {"atoi-like integers; no number is a warning",
       {"-p", " +42abc", "-m", "abc"},
       with([](VoxelbreedSettings& s) {
         // The conversion skips the space, accepts the sign and stops at the first letter, giving
         // 42 without a warning. The text abc converts to 0, which positiveOr then turns into
         // 3000, as the warning says.
         s.popSize = 42;
         s.complaints.warnings = {"-m 'abc' is not a number; using the default 3000"};
       })},
      {"every integer without a number is named; -j refuses",
       {"-p", "x", "-e", "", "-j", "all"},
       with([](VoxelbreedSettings& s) {
         s.complaints.warnings = {"-p 'x' is not a number; using the default 1000",
                                  "-e '' is not a number; using the default 0"};
         // -j goes through the strict reader, which records a refusal and returns 0, so threads
         // keeps its default value.
         s.complaints.refusal = "-j 'all' is not a whole number";
       })},
      // The bench's own integers take whole numbers only; the first
      // refusal is the one shown.
      {"budgets in exponent form", {"-b", "1e6", "-c", "2.5e1"}, with([](VoxelbreedSettings& s) {
         // The value decides, not the notation: 1e6 is 1000000 and 2.5e1 is 25, both whole.
         s.evaluationBudget = 1000000;
         s.sphereCap = 25;
       })},
      {"a budget that is no whole number",
       {"-b", "2.5e-1", "-b", "1,000"},
       with([](VoxelbreedSettings& s) {
         // 2.5e-1 is 0.25, hence not whole. The second -b is refused too, but a refusal already
         // recorded is kept, and neither one touches the budget.
         s.complaints.refusal = "-b '2.5e-1' is not a whole number";
       })},
      {"hexadecimal is refused", {"-b", "0x10"}, with([](VoxelbreedSettings& s) {
         s.complaints.refusal = "-b '0x10' is not a whole number";
       })},
      {"-c, -k and -j beyond int",
       {"-k", "3x", "-c", "99999999999"},
       with([](VoxelbreedSettings& s) { s.complaints.refusal = "-k '3x' is not a whole number"; })},
      {"-c beyond int", {"-c", "99999999999"}, with([](VoxelbreedSettings& s) {
         // The text is a whole number but exceeds INT_MAX, so the message names the range instead.
         // The same digits would pass for -b, whose limits are those of long long.
         s.complaints.refusal =
             "-c '99999999999' is not a whole number from -2147483648 to 2147483647";
       })},
      {"integers out of range clamp", {"-p", "99999999999"}, with([](VoxelbreedSettings& s) {
         // -p converts as atoi does here, clamping to INT_MAX without a complaint, where -c
         // refuses the same text.
         s.popSize = 2147483647;
       })},
      {"strtod-like reals",
       {"-1", "  .75xyz", "-2", "junk", "-3", "-1", "-4", "+3.5e0"},
       with([](VoxelbreedSettings& s) {
         s.pos_CO = 0.75;
         s.pos_m_nr = 0.0;
         // The -1 after -3 is consumed as its value and not read as option 1, so pos_CO keeps
         // 0.75. Negative probabilities are stored as given; drawPasses never passes them.
         s.pos_m_move = -1.0;
         s.pos_m_size = 3.5;
         s.complaints.warnings = {"-2 'junk' is not a number; using 0"};
       })},
      {"negative seed wraps", {"-s", "-1"}, with([](VoxelbreedSettings& s) {
         // The seed is unsigned 32-bit: -1 becomes 2^32 - 1 = 4294967295, the same seed as in the
         // next row.
         s.seed = 4294967295u;
       })},
      {"seeds above 2^31 - 1", {"-s", "4294967295"}, with([](VoxelbreedSettings& s) {
         s.seed = 4294967295u;
       })},
      {"a seed that is not whole is refused", {"-s", "12abc"}, with([](VoxelbreedSettings& s) {
         // A failed parse leaves the seed unset, so the expected record names the refusal alone.
         s.complaints.refusal =
             "-s '12abc': a seed is a whole number from -2147483648 to 4294967295";
       })},
      {"a seed beyond 2^32 - 1 is refused", {"-s", "4294967296"}, with([](VoxelbreedSettings& s) {
         // 4294967296 is one past the largest seed; it is refused and not wrapped round to 0.
         s.complaints.refusal =
             "-s '4294967296': a seed is a whole number from -2147483648 to 4294967295";
       })},
      {"seed 0 is a seed", {"-s", "0"}, with([](VoxelbreedSettings& s) { s.seed = 0u; })},
      {"threads", {"-j", "15", "-p", "4"}, with([](VoxelbreedSettings& s) {
         s.threads = 15;
         s.popSize = 4;
       })},
      {"threads 0 or less leave the choice to the run",
       {"-j", "3", "-j", "-2"},
       with([](VoxelbreedSettings&) {})},
      {"tuned search and its settings",
       {"-t", "-b", "1350000", "-c", "12", "-k", "6"},
       with([](VoxelbreedSettings& s) {
         s.tuned = true;
         s.evaluationBudget = 1350000;
         s.sphereCap = 12;
         s.islands = 6;
       })},
      {"-t takes no value: the next argument is examined alone",
       {"-t", "-p", "9"},
       with([](VoxelbreedSettings& s) {
         s.tuned = true;
         s.popSize = 9;
       })},
      {"budgets beyond int, and 0 or less for none",
       {"-b", "5000000000", "-c", "-3", "-k", "0"},
       with([](VoxelbreedSettings& s) { s.evaluationBudget = 5000000000LL; })},
      {"a non-positive budget lifts the limit",
       {"-b", "7", "-b", "-1"},
       with([](VoxelbreedSettings&) {})},
      // The log's name is taken as it is, even when it starts with "-"; a
      // trailing -l, without a value, keeps the name before it.
      {"log", {"-l", "run.csv", "-l", "-m.csv"}, with([](VoxelbreedSettings& s) {
         s.logFileName = "-m.csv";
       })},
      {"trailing log", {"-l", "a.csv", "-l"}, with([](VoxelbreedSettings& s) {
         s.logFileName = "a.csv";
       })},
      // Long names act as their letters; an unknown one refuses the line.
      {"long names",
       {"--seed", "5", "--threads=3", "--log", "l.csv", "--budget", "900", "--tuned", "--cap", "7",
        "--islands", "2"},
       with([](VoxelbreedSettings& s) {
         // A value may follow as the next argument or after an equals sign. --tuned takes none, so
         // --cap after it is still read as an option.
         s.seed = 5u;
         s.threads = 3;
         s.logFileName = "l.csv";
         s.evaluationBudget = 900;
         s.tuned = true;
         s.sphereCap = 7;
         s.islands = 2;
       })},
      {"-q and --progress are flags; -qx is -q",
       {"-qx", "--progress", "-m", "5"},
       with([](VoxelbreedSettings& s) {
         s.quiet = true;
         s.progress = true;
         s.maxiter = 5;
       })},
      {"--quiet is -q", {"--quiet"}, with([](VoxelbreedSettings& s) { s.quiet = true; })},
      {"-h and --help ask for the whole help", {"-h", "--help"}, with([](VoxelbreedSettings& s) {
         // The two help requests are separate fields: -h sets fullHelp and leaves help, which
         // belongs to -?, false.
         s.fullHelp = true;
       })},
      {"an unknown long name is refused",
       {"--threads", "4", "--pop", "9"},
       with([](VoxelbreedSettings& s) {
         // A setting read before the refusal stays in the record. The message lists the long names
         // in the order of kLongOptions, so adding or moving an entry there changes this text.
         s.threads = 4;
         s.complaints.refusal =
             "unknown option '--pop'; the long options are --seed --threads --log --budget "
             "--tuned --cap --islands --time --help --volume --checkpoint --checkpoint-every "
             "--resume --checkpoint-iterations --quiet --progress";
       })},
      // The checkpoint options have long names only; the intervals are read
      // strictly, and one that is no positive number refuses the line.
      {"checkpoints",
       {"--checkpoint", "run.ckpt", "--resume=old.ckpt", "--checkpoint-every", "2.5",
        "--checkpoint-iterations", "4"},
       with([](VoxelbreedSettings& s) {
         s.checkpointFileName = "run.ckpt";
         s.resumeFileName = "old.ckpt";
         s.checkpointEverySeconds = 2.5;
         s.checkpointIterations = 4;
       })},
      {"a checkpoint interval of 0 is refused",
       {"--checkpoint-every", "0"},
       with([](VoxelbreedSettings& s) {
         // The interval is assigned only when it parses, so a refused one leaves the default in
         // place.
         s.complaints.refusal = "--checkpoint-every '0': a number of seconds above 0 is wanted";
       })},
      {"a checkpoint interval with text after it is refused",
       {"--checkpoint-every", "10s"},
       with([](VoxelbreedSettings& s) {
         // The whole text must be a number here, unlike for -1, where .75xyz reads as 0.75.
         s.complaints.refusal = "--checkpoint-every '10s': a number of seconds above 0 is wanted";
       })},
      {"a checkpoint iteration count below 1 is refused",
       {"--checkpoint-iterations", "-2"},
       with([](VoxelbreedSettings& s) {
         // Where -p and -m replace 0 or less by a default, this count refuses it.
         s.complaints.refusal = "--checkpoint-iterations '-2': a whole number above 0 is wanted";
       })},
      {"a long seed that is no seed is refused as -s is",
       {"--seed", "x"},
       with([](VoxelbreedSettings& s) {
         // The long name is turned into its letter before the value is handled, so the message
         // says -s although --seed was typed.
         s.complaints.refusal = "-s 'x': a seed is a whole number from -2147483648 to 4294967295";
       })},
  };
  // Each row gets a scan of its own, so neither settings nor complaints carry over to the next.
  for (const ScanCase& c : cases) expectSame(scan(c.args), c.expected, c.what);
}

}  // namespace
