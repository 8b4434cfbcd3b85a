// End-to-end tests of spherecast: the real program in fresh directories.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/random.h"
#include "support/seed.h"
#include "test_support/program_runner.h"
#include "test_support/voxel_oracle_3d.h"

namespace {

namespace fs = std::filesystem;

// Runs the spherecast program as a separate process in temporary directories and checks its exit
// status, its printed text and the files it leaves behind. A successful run is judged twice.
// checkOutput parses both files strictly and feeds the spheres it read to the voxel oracle, whose
// counts must equal the projections, while expectedDraws replays the random generator to tell
// which spheres a given seed must produce. The parsers report a bad format as a test failure and
// carry on with what they could read, so one fault may show up as several failures. Refused or
// failed runs are checked by status, message and number of files left.
const char* const kHelp =
    "-?             --  print this help\n"
    "-o [filename]  --  change the output filename\n"
    "-c [number]    --  change the configuration file name\n"
    "-p [number]    --  change the picture size\n";

// One sphere as it stands on a configuration line: centre x, y, z and radius r, in that order. The
// braced initialisation in parseConf relies on this member order.
struct Sphere {
  int x, y, z, r;
  // Compares all four members, which lets whole vectors be compared with EXPECT_EQ. Such a
  // comparison also demands the same order of spheres, not just the same set.
  bool operator==(const Sphere&) const = default;
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// Sphere. Without it a failed comparison would print the raw bytes of each sphere.
void PrintTo(const Sphere& s, std::ostream* os) {
  *os << "{" << s.x << " " << s.y << " " << s.z << " " << s.r << "}";
}

test_support::RunResult run(const test_support::TempFolder& dir,
                            const std::vector<std::string>& args) {
  return test_support::run(SPHERECAST_EXE, args, dir.path());
}

// Counts the entries directly inside the directory, whatever their names. A stray temporary file
// therefore breaks an expected count just as a missing output file does.
int fileCount(const test_support::TempFolder& dir) {
  int n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++n;
  return n;
}

// An optional minus sign and at least one digit, nothing else.
bool isDecimal(const std::string& s) {
  // Index of the first digit: 1 for "-7", 0 for "7". The size test on the next line then refuses
  // both "" and "-". A leading plus is refused as well, and no range is checked.
  const std::size_t digits = s.starts_with('-') ? 1 : 0;
  if (s.size() == digits) return false;
  return std::all_of(s.begin() + digits, s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Splits at every `sep`; the text must end with `sep` (checked), and the
// pieces are what stands before each one.
std::vector<std::string> piecesEndingWith(const std::string& text, char sep) {
  std::vector<std::string> pieces;
  std::size_t pos = 0;
  // With a space as separator "a b " gives "a" and "b", and "a  b " gives "a", "" and "b", so
  // doubled separators show up as empty pieces. Empty text gives no pieces and reports nothing;
  // callers check for that themselves.
  while (pos < text.size()) {
    const std::size_t end = text.find(sep, pos);
    if (end == std::string::npos) {
      // The separator is printed as its character code, because a raw line end would be invisible
      // in the message.
      ADD_FAILURE() << "text does not end with " << int(sep) << ": ..." << text.substr(pos);
      break;
    }
    pieces.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return pieces;
}

// Parses a configuration file, checking its exact format: the count on the
// first line, then one "x y z r" line per sphere, each ending with a line end.
std::vector<Sphere> parseConf(const std::string& text) {
  std::vector<Sphere> spheres;
  const std::vector<std::string> lines = piecesEndingWith(text, '\n');
  if (lines.empty()) {
    // The ASSERT macros return without a value and so only compile in void functions. The helpers
    // that return something use ADD_FAILURE or EXPECT and leave by hand.
    ADD_FAILURE() << "empty configuration file";
    return spheres;
  }
  EXPECT_TRUE(isDecimal(lines[0])) << lines[0];
  for (std::size_t i = 1; i < lines.size(); ++i) {
    // The last number of a line has no space behind it, so one is added to satisfy
    // piecesEndingWith. "1 2 3 5" gives four pieces, while a line that already ends in a space
    // gives a fifth, empty one and fails the size check.
    const std::vector<std::string> f = piecesEndingWith(lines[i] + " ", ' ');
    const bool ok = f.size() == 4 && std::all_of(f.begin(), f.end(), isDecimal);
    EXPECT_TRUE(ok) << "line " << i << ": " << lines[i];
    // Keeps std::stoi away from text that is not a number. The skipped line also makes the count
    // check after the loop fail.
    if (!ok) continue;
    spheres.push_back({std::stoi(f[0]), std::stoi(f[1]), std::stoi(f[2]), std::stoi(f[3])});
  }
  // Compared as text, so a count written with a leading zero, such as "03" for three spheres, is
  // an error too.
  EXPECT_EQ(std::to_string(spheres.size()), lines[0]);
  return spheres;
}

// Parses a projections file, checking its exact format: "N\n", then 3 N^2
// values each followed by one space on one line, and no line end at the end.
std::vector<int> parseProjs(const std::string& text, int* n) {
  // *n is written only once the size line has proved to be a number. On the early returns it keeps
  // the caller's value, so callers set it to 0 first.
  std::vector<int> values;
  const std::size_t first = text.find('\n');
  if (first == std::string::npos) {
    ADD_FAILURE() << "no size line";
    return values;
  }
  const std::string head = text.substr(0, first);
  EXPECT_TRUE(isDecimal(head)) << head;
  // Tested again because EXPECT_TRUE records the failure but does not stop, and std::stoi would
  // throw on text without digits.
  if (!isDecimal(head)) return values;
  *n = std::stoi(head);
  const std::string rest = text.substr(first + 1);
  EXPECT_EQ(rest.find('\n'), std::string::npos) << "values must stand on one line";
  for (const std::string& v : piecesEndingWith(rest, ' ')) {
    EXPECT_TRUE(isDecimal(v)) << "value '" << v << "'";
    // A bad value, including the empty piece left by a doubled space, is dropped, so the total
    // below comes out short as well.
    if (isDecimal(v)) values.push_back(std::stoi(v));
  }
  // Starting from 3u keeps the product unsigned, like size(). For size 50 it is 7500.
  EXPECT_EQ(values.size(), 3u * *n * *n);
  return values;
}

// What the plain voxel oracle (test_support) projects for `spheres`: z
// only, every block the column counts along z; three-axis, the counts along
// z, y and x.
std::vector<int> expectedProjs(const std::vector<Sphere>& spheres, int n, bool threeAxis = false) {
  std::vector<Rudavi> drawn;
  // The oracle takes the program's own sphere type, so the parsed spheres are converted one by
  // one, in file order.
  for (const Sphere& s : spheres) drawn.push_back({s.x, s.y, s.z, s.r});
  return test_support::oracleProjs(test_support::oracleCube(confOf(drawn), n), n,
                                   threeAxis ? ProjectionMode::kThreeAxis : ProjectionMode::kZOnly);
}

// The configuration the generator's draws give for `seed` and size n: the
// sphere count, then x, y, z and r of each sphere.
std::vector<Sphere> expectedDraws(unsigned seed, int n) {
  stdgen::srand(seed);
  // Gives 1 to 10 spheres. This draw has to come first, since all later values are taken from the
  // same sequence.
  const int count = stdgen::rand() % 10 + 1;
  std::vector<Sphere> spheres;
  for (int i = 0; i < count; ++i) {
    Sphere s;
    // The order of these four draws is part of what is tested: swapping two would hand each member
    // the number meant for the other.
    s.x = stdgen::rand() % n;
    s.y = stdgen::rand() % n;
    s.z = stdgen::rand() % n;
    // Radii run from 5 to n / 2: for n = 20 the draw is modulo 6, giving 5 to 10, and for n = 10
    // or 11 it is modulo 1, giving 5 alone. Needs n of at least 10, because at 8 or 9 the divisor
    // would be 0.
    s.r = stdgen::rand() % (n / 2 - 4) + 5;
    spheres.push_back(s);
  }
  return spheres;
}

// Checks a successful run's two files against each other and the ranges for
// size n; returns the configuration.
std::vector<Sphere> checkOutput(const test_support::TempFolder& dir, int n,
                                const std::string& projName = "projections.txt",
                                const std::string& confName = "Rudavi_conf.txt") {
  const std::string confText = test_support::read_file(dir / confName);
  const std::string projText = test_support::read_file(dir / projName);
  EXPECT_FALSE(confText.empty());
  EXPECT_EQ(confText.back(), '\n');
  EXPECT_FALSE(projText.empty());
  EXPECT_EQ(projText.back(), ' ');
  const std::vector<Sphere> spheres = parseConf(confText);
  EXPECT_GE(spheres.size(), 1u);
  EXPECT_LE(spheres.size(), 10u);
  for (const Sphere& s : spheres) {
    for (int c : {s.x, s.y, s.z}) {
      EXPECT_GE(c, 0);
      EXPECT_LT(c, n);
    }
    // The same limits as the radius draw in expectedDraws: at size 20, 5 to 10.
    EXPECT_GE(s.r, 5);
    EXPECT_LE(s.r, n / 2);
  }
  int size = 0;
  const std::vector<int> values = parseProjs(projText, &size);
  EXPECT_EQ(size, n);
  for (int v : values) {
    EXPECT_GE(v, 0);
    // A value counts the set voxels of one column, and a column is n voxels long.
    EXPECT_LE(v, n);
  }
  // Ties the two files together: the spheres read from the configuration are drawn again by the
  // oracle and must give the very values in the projections file.
  EXPECT_EQ(values, expectedProjs(spheres, n));
  return spheres;
}

TEST(Spherecast, NoArgumentsWritesBothFilesInTheirFormats) {
  test_support::TempFolder dir;
  const test_support::RunResult r = run(dir, {});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(fileCount(dir), 2);
  checkOutput(dir, 50);
  EXPECT_TRUE(test_support::read_file(dir / "projections.txt").starts_with("50\n"));
}

TEST(Spherecast, SeededRunsFollowTheGeneratorsDrawOrderAndMatchTheOracle) {
  // The seed is a whole number from -2147483648 to 4294967295 taken modulo
  // 2^32; the generator is seeded with its mix (support/seed.h).
  struct Seed {
    const char* text;
    std::uint32_t value;
  };
  // The value is the seed before mixing. "-1" wraps to 2^32 - 1, and "+42" shows that a plus sign
  // is accepted on the command line.
  const Seed seeds[] = {{"1", 1u},
                        {"2", 2u},
                        {"17", 17u},
                        {"65535", 65535u},
                        {"0", 0u},
                        {"-1", 4294967295u},
                        {"4000000000", 4000000000u},
                        {"+42", 42u}};
  for (const Seed& seed : seeds) {
    for (int n : {10, 11, 20, 50}) {
      SCOPED_TRACE(testing::Message() << "n " << n);
      test_support::TempFolder dir;
      const test_support::RunResult r = run(dir, {"-s", seed.text, "-p", std::to_string(n)});
      // Stops the test here, as the checks below need the files of a successful run.
      ASSERT_EQ(r.status, 0) << seed.text << " " << n;
      EXPECT_EQ(r.out, "");
      const std::vector<Sphere> spheres = checkOutput(dir, n);
      EXPECT_EQ(spheres, expectedDraws(seed::mix(seed.value), n))
          << "seed " << seed.text << " size " << n;
    }
  }
}

TEST(Spherecast, WithoutSeedTheClockSeeds) {
  // Only decidable when the run starts and ends within one second; retry.
  for (int attempt = 0; attempt < 5; ++attempt) {
    test_support::TempFolder dir;
    const unsigned before = stdgen::clock_seed();
    const test_support::RunResult r = run(dir, {"-p", "20"});
    const unsigned after = stdgen::clock_seed();
    ASSERT_EQ(r.status, 0);
    // Equal readings before and after prove that the program read the same second in between;
    // otherwise the seed it used is unknown.
    if (before != after) continue;
    // The clock value goes to the generator as it is, whereas a seed given with -s passes through
    // seed::mix first.
    EXPECT_EQ(checkOutput(dir, 20), expectedDraws(before, 20));
    return;
  }
  GTEST_SKIP() << "every run crossed a second boundary";
}

TEST(Spherecast, HelpWinsOverEverythingAndWritesNothing) {
  // Help wins from any position, even beside values that would be refused alone, such as size 5 or
  // 7 axes, and "-?x" counts as help too.
  const std::vector<std::vector<std::string>> argSets = {
      {"-?"},
      {"-a", "3", "-?"},
      {"-?", "-a", "7"},
      {"-o", "a.txt", "-?", "-p", "20"},
      {"-p", "5", "-?"},
      {"-c", "no/such/dir/c.txt", "-?x"},
      {"-?", "-s", "3", "-p", "2000000000"},
  };
  for (const auto& args : argSets) {
    test_support::TempFolder dir;
    const test_support::RunResult r = run(dir, args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kHelp);
    EXPECT_EQ(fileCount(dir), 0);
  }
}

TEST(Spherecast, PictureSize20GivesRadii5To10) {
  // Both start outside the possible range of 5 to 10, so the first sphere replaces them.
  int rmin = 99, rmax = 0;
  for (unsigned seed = 1; seed <= 25; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test_support::TempFolder dir;
    ASSERT_EQ(run(dir, {"-p", "20", "-s", std::to_string(seed)}).status, 0);
    for (const Sphere& s : checkOutput(dir, 20)) {
      rmin = std::min(rmin, s.r);
      rmax = std::max(rmax, s.r);
    }
  }
  // checkOutput already bounds each radius; these two show that both ends are really reached. The
  // seeds are fixed, so the result is repeatable.
  EXPECT_EQ(rmin, 5);
  EXPECT_EQ(rmax, 10);
}

TEST(Spherecast, NonPositiveOrNonNumericSizeBecomes50) {
  for (const char* value : {"0", "-7", "abc", "", "-0"}) {
    test_support::TempFolder dir;
    const test_support::RunResult r = run(dir, {"-p", value, "-s", "9"});
    EXPECT_EQ(r.status, 0) << value;
    EXPECT_TRUE(test_support::read_file(dir / "projections.txt").starts_with("50\n")) << value;
    checkOutput(dir, 50);
  }
}

TEST(Spherecast, TrailingOptionsKeepTheirDefaults) {
  // Covers options that stand last without their value, unknown options and a plain word. None of
  // them is an error, and the size stays at 50.
  const std::vector<std::vector<std::string>> argSets = {
      {"-c"}, {"-o"},    {"-p"}, {"-s", "5", "-p"}, {"-s"}, {"-s", "5", "-c"},
      {"-x"}, {"plain"}, {"-a"}, {"-s", "5", "-a"}};
  for (const auto& args : argSets) {
    test_support::TempFolder dir;
    const test_support::RunResult r = run(dir, args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(fileCount(dir), 2);
    checkOutput(dir, 50);
  }
  test_support::TempFolder dir;
  // The bare -p at the end must not undo the 20 given earlier.
  ASSERT_EQ(run(dir, {"-p", "20", "-s", "4", "-p"}).status, 0);
  checkOutput(dir, 20);
}

TEST(Spherecast, OptionsNameTheFiles) {
  test_support::TempFolder dir;
  // Longer spellings work like the short options: -out as -o, -conf as -c and -pic as -p.
  const test_support::RunResult r =
      run(dir, {"-out", "p.dat", "-conf", "c.dat", "-pic", "12", "-s", "8"});
  EXPECT_EQ(r.status, 0);
  // Exactly two files means that none was also written under a default name.
  EXPECT_EQ(fileCount(dir), 2);
  EXPECT_EQ(checkOutput(dir, 12, "p.dat", "c.dat"), expectedDraws(seed::mix(8), 12));
}

TEST(Spherecast, SizesBelow10AreRefused) {
  // Starts at 1 because 0 and negative sizes are not refused but replaced by 50.
  for (int n = 1; n <= 9; ++n) {
    SCOPED_TRACE(testing::Message() << "n " << n);
    test_support::TempFolder dir;
    const test_support::RunResult r = run(dir, {"-p", std::to_string(n)});
    EXPECT_EQ(r.status, 1) << n;
    EXPECT_EQ(r.out, "Picture size must be at least 10.\n") << n;
    EXPECT_EQ(fileCount(dir), 0) << n;
  }
  test_support::TempFolder dir;
  EXPECT_EQ(run(dir, {"-p", "10"}).status, 0);
  checkOutput(dir, 10);
}

TEST(Spherecast, UnwritableConfigurationFile) {
  test_support::TempFolder dir;
  const test_support::RunResult r = run(dir, {"-c", "no/such/dir/c.txt"});
  // The status tells failures apart: 255 here and for unwritable or unallocatable projections, 1
  // for refused arguments and for a cube that cannot be allocated.
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "Can't open output file.\nCan't write configuration.\n");
  EXPECT_EQ(r.err, "spherecast: cannot write 'no/such/dir/c.txt': No such file or directory\n");
  EXPECT_EQ(fileCount(dir), 0);
}

// The configuration and its projections are a pair: when the projections
// cannot be written, an earlier configuration stays, and none is made.
TEST(Spherecast, UnwritableProjectionsFileLeavesTheConfigurationAlone) {
  {
    test_support::TempFolder dir;
    const test_support::RunResult r = run(dir, {"-o", "no/such/dir/p.txt", "-s", "21"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "Can't open output file.\nCan't write projections.\n");
    EXPECT_EQ(r.err, "spherecast: cannot write 'no/such/dir/p.txt': No such file or directory\n");
    // No configuration may appear either, although only the projections path is bad.
    EXPECT_EQ(fileCount(dir), 0);
  }
  {
    test_support::TempFolder dir;
    // A valid earlier configuration is planted, and its bytes must survive the failed run.
    test_support::write_file(dir / "Rudavi_conf.txt", "1\n9 9 9 5\n");
    const test_support::RunResult r = run(dir, {"-o", "no/such/dir/p.txt", "-s", "21"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(test_support::read_file(dir / "Rudavi_conf.txt"), "1\n9 9 9 5\n");
    EXPECT_EQ(fileCount(dir), 1);
  }
}

TEST(Spherecast, AllocationFailures) {
  {
    // 3 * (2 * 10^9)^2 projection values cannot be represented.
    test_support::TempFolder dir;
    // That is 1.2 * 10^19 values, more than the largest signed 64-bit number, about 9.2 * 10^18.
    const test_support::RunResult r = run(dir, {"-p", "2000000000"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "Can't allocate memory for projections.\n");
    EXPECT_EQ(fileCount(dir), 0);
  }
  {
    // The projections fit; init cannot allocate the 2.7 * 10^10 voxel cube.
    test_support::TempFolder dir;
    const test_support::RunResult r = run(dir, {"-p", "3000"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Can't allocate memory for picture.\n");
    EXPECT_EQ(fileCount(dir), 0);
  }
}

// -a 3: the same configuration, and a projections file whose blocks count
// along z, y and x, followed by the trailer line. -a 1 is the file without
// -a, byte for byte.
TEST(Spherecast, ThreeAxisFileHoldsTheViewsAlongZYAndXAndItsTrailer) {
  // The leading line end closes the line of values. parseProjs allows no line end there, so the
  // trailer is cut off before parsing.
  const std::string trailer = "\naxes zyx 1\n";
  for (const unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    for (const int n : {10, 20, 50, 63, 64, 65}) {
      SCOPED_TRACE(testing::Message() << "n " << n);
      const std::string where = "seed " + std::to_string(seed) + " size " + std::to_string(n);
      const std::vector<std::string> args{"-s", std::to_string(seed), "-p", std::to_string(n)};
      // Each run writes the same default names, so the three need separate directories to be
      // compared afterwards.
      test_support::TempFolder plain, one, three;
      ASSERT_EQ(run(plain, args).status, 0) << where;
      std::vector<std::string> withOne = args, withThree = args;
      withOne.insert(withOne.end(), {"-a", "1"});
      withThree.insert(withThree.end(), {"-a", "3"});
      ASSERT_EQ(run(one, withOne).status, 0) << where;
      const test_support::RunResult r = run(three, withThree);
      ASSERT_EQ(r.status, 0) << where;
      EXPECT_EQ(r.out, "") << where;
      EXPECT_EQ(r.err, "") << where;
      EXPECT_EQ(fileCount(three), 2) << where;

      EXPECT_EQ(test_support::read_file(one / "projections.txt"),
                test_support::read_file(plain / "projections.txt"))
          << where;
      const std::string conf = test_support::read_file(three / "Rudavi_conf.txt");
      EXPECT_EQ(conf, test_support::read_file(plain / "Rudavi_conf.txt")) << where;
      const std::vector<Sphere> spheres = parseConf(conf);
      EXPECT_EQ(spheres, expectedDraws(seed::mix(seed), n)) << where;

      const std::string text = test_support::read_file(three / "projections.txt");
      ASSERT_TRUE(text.ends_with(trailer)) << where;
      int size = 0;
      const std::vector<int> values =
          parseProjs(text.substr(0, text.size() - trailer.size()), &size);
      EXPECT_EQ(size, n) << where;
      EXPECT_EQ(values, expectedProjs(spheres, n, true)) << where;
      // Guards the comparison above: if the three-axis counts equalled the z-only ones, it could
      // not tell the two modes apart.
      EXPECT_NE(values, expectedProjs(spheres, n)) << where;
    }
  }
}

TEST(Spherecast, AxesOtherThan1Or3AreRefused) {
  // Two kinds of refusal: a whole number other than 1 or 3 is repeated bare, other text in quotes.
  // "3x" and "3.0" show that a leading 3 is not enough.
  const struct {
    const char* value;
    const char* err;
  } cases[] = {
      {"0", "spherecast: -a 0: the projections have 1 or 3 axes\n"},
      {"2", "spherecast: -a 2: the projections have 1 or 3 axes\n"},
      {"4", "spherecast: -a 4: the projections have 1 or 3 axes\n"},
      {"-3", "spherecast: -a -3: the projections have 1 or 3 axes\n"},
      {"abc", "spherecast: -a 'abc' is not a whole number\n"},
      {"", "spherecast: -a '' is not a whole number\n"},
      {"3x", "spherecast: -a '3x' is not a whole number\n"},
      {"3.0", "spherecast: -a '3.0' is not a whole number\n"},
  };
  for (const auto& c : cases) {
    test_support::TempFolder dir;
    const test_support::RunResult r = run(dir, {"-s", "3", "-a", c.value});
    EXPECT_EQ(r.status, 1) << c.value;
    // This message goes to the error stream only, unlike the refusal of a small size, which is
    // expected on standard output.
    EXPECT_EQ(r.out, "") << c.value;
    EXPECT_EQ(r.err, c.err) << c.value;
    EXPECT_EQ(fileCount(dir), 0) << c.value;
  }
}

TEST(Spherecast, SameSeedSameFiles) {
  for (const char* seed : {"1", "77", "31337"}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test_support::TempFolder a, b;
    ASSERT_EQ(run(a, {"-s", seed}).status, 0);
    ASSERT_EQ(run(b, {"-s", seed}).status, 0);
    EXPECT_EQ(test_support::read_file(a / "projections.txt"),
              test_support::read_file(b / "projections.txt"));
    EXPECT_EQ(test_support::read_file(a / "Rudavi_conf.txt"),
              test_support::read_file(b / "Rudavi_conf.txt"));
  }
  // The counterpart: two different seeds must not give the same configuration, or the checks above
  // would also pass if -s were ignored.
  test_support::TempFolder a, b;
  ASSERT_EQ(run(a, {"-s", "1"}).status, 0);
  ASSERT_EQ(run(b, {"-s", "2"}).status, 0);
  EXPECT_NE(test_support::read_file(a / "Rudavi_conf.txt"),
            test_support::read_file(b / "Rudavi_conf.txt"));
}

}  // namespace
