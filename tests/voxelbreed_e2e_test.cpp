// End-to-end tests of voxelbreed on projections written by spherecast.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "test_support/program_runner.h"
#include "tests/sphere_files.h"

#ifndef VOXELBREED_SPHERECAST_EXE
#error "voxelbreed_e2e_deps provides the path of spherecast"
#endif

namespace {

const std::string kExe = VOXELBREED_EXE;
const std::string kSpherecast = VOXELBREED_SPHERECAST_EXE;

using sphere_files::numbers;
using sphere_files::Sphere;
using sphere_files::Views;

// The configuration file format: a count line, then one "x y z r" line per
// sphere, every line ended.
std::vector<Sphere> parseConf(const std::string& text) {
  std::vector<Sphere> spheres;
  std::istringstream in(text);
  std::string line;
  EXPECT_TRUE(std::getline(in, line)) << text;
  const int count = std::atoi(line.c_str());
  EXPECT_EQ(std::to_string(count), line) << text;
  while (std::getline(in, line)) {
    const std::vector<long long> v = numbers(line);
    EXPECT_EQ(v.size(), 4u) << line;
    if (v.size() == 4) spheres.push_back({v[0], v[1], v[2], v[3]});
  }
  EXPECT_EQ(static_cast<int>(spheres.size()), count) << text;
  EXPECT_FALSE(text.empty() || text.back() != '\n') << text;
  return spheres;
}

struct Progress {
  int initialBest = -1;
  struct Line {
    int iteration, best, item;
  };
  std::vector<Line> lines;
};

// Parses the progress lines; every line must have one of the two forms.
Progress parseProgress(const std::string& out) {
  Progress p;
  std::istringstream in(out);
  std::string line;
  EXPECT_TRUE(std::getline(in, line));
  char tail = 0;
  EXPECT_EQ(std::sscanf(line.c_str(), "best fitness: %d%c", &p.initialBest, &tail), 1) << line;
  while (std::getline(in, line)) {
    Progress::Line l{};
    const int got = std::sscanf(line.c_str(), "iteration: %d - best fitness: %d (%d)%c",
                                &l.iteration, &l.best, &l.item, &tail);
    EXPECT_EQ(got, 3) << line;
    EXPECT_EQ(line, "iteration: " + std::to_string(l.iteration) + " - best fitness: " +
                        std::to_string(l.best) + " (" + std::to_string(l.item) + ")");
    p.lines.push_back(l);
  }
  return p;
}

// A projections file of `values` zeros.
std::string projectionsText(const std::string& sizeText, long long values) {
  std::string text = sizeText + "\n";
  for (long long k = 0; k < values; ++k) text += "0 ";
  return text;
}

class Voxelbreed : public ::testing::Test {
 protected:
  // Test data from spherecast with its own seed (a voxelbreed run with the
  // same seed would draw the very same configuration first), z only or
  // three-axis (-a 3).
  void makeData(int size, int seed = 1000, Views kind = Views::kZOnly) {
    std::vector<std::string> args{"-s", std::to_string(seed), "-p", std::to_string(size)};
    if (kind == Views::kThreeAxis) args.insert(args.end(), {"-a", "3"});
    const test_support::RunResult r = test_support::run(kSpherecast, args, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    projections = test_support::read_file(dir / "projections.txt");
    views = kind;
  }
  test_support::RunResult run(const std::vector<std::string>& args) {
    return test_support::run(kExe, args, dir.path());
  }
  // The written result, scored by the oracle against the data in its mode.
  long long resultFitness(const std::string& name = "result_conf.txt") {
    return sphere_files::fitness(projections, parseConf(test_support::read_file(dir / name)),
                                 views);
  }

  test_support::TempFolder dir;
  std::string projections;
  Views views = Views::kZOnly;
};

TEST_F(Voxelbreed, HelpTextAndNothingElse) {
  makeData(20);
  const test_support::RunResult r = run({"-p", "5", "-?", "-m", "3"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "-?             --  print this text\n"
            "-i [filename]  --  change the input filename\n"
            "-o [filename]  --  change the output filename\n"
            "-p [number]    --  change the size of the population\n"
            "-e [number]    --  change the epsilon value\n"
            "-m [number]    --  change the maximum number of iterations\n"
            "-1 [number]    --  change the possibility of crossover\n"
            "-2 [number]    --  change the possibility of mutation(increase/decrease the number "
            "of sphares)\n"
            "-3 [number]    --  change the possibiliti of mutation(move one sphare)\n"
            "-4 [number]    --  change the possibiliti of mutation(resize one sphare)\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "result_conf.txt"));
}

// With the default options nothing breeds: exactly 3000 identical iteration
// lines after the initial best, and the result is that best member.
TEST_F(Voxelbreed, DefaultsRunIdle) {
  makeData(20);
  const test_support::RunResult r = run({"-s", "7", "-l", "log.csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Progress p = parseProgress(r.out);
  ASSERT_GT(p.initialBest, 0);
  ASSERT_EQ(p.lines.size(), 3000u);
  for (std::size_t k = 0; k < p.lines.size(); ++k) {
    EXPECT_EQ(p.lines[k].iteration, static_cast<int>(k) + 1);
    EXPECT_EQ(p.lines[k].best, p.initialBest);
    EXPECT_EQ(p.lines[k].item, p.lines[0].item);
  }
  EXPECT_TRUE(p.lines[0].item >= 0 && p.lines[0].item < 1000);
  EXPECT_EQ(resultFitness(), p.initialBest);
  // Standard error says so, and what to give instead.
  EXPECT_EQ(test_support::without_summary(r.err),
            "voxelbreed: every probability is 0 (-1 ... -4), so the run changes nothing; give -t "
            "for the tuned search or probabilities with -1 ... -4\n");
  // No operator, no offspring: the initial population's 1000 evaluations
  // are all the run makes.
  const test_support::Summary s = test_support::summary_of(r.err);
  EXPECT_EQ(s.steps, 3000);
  EXPECT_EQ(s.evaluations, 1000);
  const auto rows = test_support::csv_rows(test_support::read_file(dir / "log.csv"));
  ASSERT_EQ(rows.size(), 3002u);
  for (std::size_t k = 1; k < rows.size(); ++k) {
    ASSERT_EQ(rows[k].size(), 9u) << k;
    EXPECT_EQ(rows[k][0], std::to_string(k - 1));
    EXPECT_EQ(rows[k][1], "1000") << k;
    EXPECT_EQ(rows[k][2], std::to_string(p.initialBest)) << k;
  }
}

TEST_F(Voxelbreed, NonPositiveIterationLimitGives3000) {
  makeData(20);
  for (const char* m : {"0", "-5"}) {
    const Progress p = parseProgress(run({"-s", "7", "-p", "3", "-m", m}).out);
    EXPECT_EQ(p.lines.size(), 3000u) << m;
  }
}

// With the operators on, the best fitness never rises, ends below the
// initial one, and the written configuration scores exactly the last
// printed best (simplification keeps every drawing).
TEST_F(Voxelbreed, SearchImprovesAndTheResultScoresTheLastBest) {
  makeData(24);
  for (const char* seed : {"1", "2", "3"}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    const test_support::RunResult r = run({"-s", seed, "-p", "30", "-m", "60", "-1", "0.5", "-2",
                                           "0.3", "-3", "0.4", "-4", "0.4", "-o", "out.txt"});
    ASSERT_EQ(r.status, 0) << seed;
    const Progress p = parseProgress(r.out);
    ASSERT_EQ(p.lines.size(), 60u) << seed;
    int previous = p.initialBest;
    for (const Progress::Line& l : p.lines) {
      EXPECT_LE(l.best, previous) << seed << " iteration " << l.iteration;
      EXPECT_TRUE(l.item >= 0 && l.item < 30);
      previous = l.best;
    }
    EXPECT_LT(previous, p.initialBest) << seed;
    EXPECT_EQ(resultFitness("out.txt"), previous) << seed;
  }
}

// A few hundred generations with every operator on; the sanitizer build
// must see no report.
TEST_F(Voxelbreed, LongRunWithEveryOperator) {
  makeData(20, 1001);
  const test_support::RunResult r = run(
      {"-s", "11", "-p", "12", "-m", "400", "-1", "0.6", "-2", "0.4", "-3", "0.5", "-4", "0.5"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(test_support::without_summary(r.err), "");
  const Progress p = parseProgress(r.out);
  if (p.lines.size() < 400u) {
    EXPECT_EQ(p.lines.back().best, 0);  // stopped early: a perfect match
  } else {
    EXPECT_EQ(p.lines.size(), 400u);
  }
  EXPECT_EQ(resultFitness(), p.lines.back().best);
}

// Same seed, same run: standard output, result and log byte for byte, the
// log's elapsed seconds aside.
TEST_F(Voxelbreed, SameSeedSameRun) {
  makeData(22);
  const std::vector<std::string> args{"-s", "42",  "-p", "20",  "-m", "30",  "-1", "0.5",
                                      "-2", "0.3", "-3", "0.4", "-4", "0.4", "-l", "log.csv"};
  const test_support::RunResult first = run(args);
  const std::string firstResult = test_support::read_file(dir / "result_conf.txt");
  const std::string firstLog = test_support::read_file(dir / "log.csv");
  const test_support::RunResult second = run(args);
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(first.out, second.out);
  EXPECT_EQ(test_support::read_file(dir / "result_conf.txt"), firstResult);
  EXPECT_EQ(test_support::without_seconds(test_support::read_file(dir / "log.csv")),
            test_support::without_seconds(firstLog));
  EXPECT_EQ(test_support::csv_rows(firstLog).size(), 32u);
  std::vector<std::string> other = args;
  other[1] = "43";
  EXPECT_NE(run(other).out, first.out);
  EXPECT_NE(test_support::without_seconds(test_support::read_file(dir / "log.csv")),
            test_support::without_seconds(firstLog));
}

// The log follows the run: the header, row 0 for the initial population and
// one row per iteration with the printed best; evaluations counted from the
// population size up to the summary's count; the means between best and
// worst; the pruned count of the best member at most its raw count.
TEST_F(Voxelbreed, LogFollowsTheRun) {
  makeData(30);
  const test_support::RunResult r = run({"-s", "4", "-p", "25", "-m", "50", "-1", "0.5", "-2",
                                         "0.3", "-3", "0.4", "-4", "0.4", "-l", "log.csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Progress p = parseProgress(r.out);
  ASSERT_EQ(p.lines.size(), 50u);
  const std::string log = test_support::read_file(dir / "log.csv");
  const auto rows = test_support::csv_rows(log);
  ASSERT_EQ(rows.size(), 52u);
  EXPECT_EQ(log.substr(0, log.find('\n')),
            "iteration,evaluations,best,mean,worst,spheres_best,spheres_best_pruned,spheres_mean,"
            "seconds");
  EXPECT_EQ(log.back(), '\n');
  long long evaluations = 0;
  double seconds = 0;
  for (std::size_t k = 1; k < rows.size(); ++k) {
    SCOPED_TRACE("row " + std::to_string(k - 1));
    ASSERT_EQ(rows[k].size(), 9u);
    const std::vector<std::string>& row = rows[k];
    EXPECT_EQ(std::stoi(row[0]), static_cast<int>(k) - 1);
    const long long e = std::stoll(row[1]);
    if (k == 1) {
      EXPECT_EQ(e, 25);
    } else {
      EXPECT_GT(e, evaluations);
    }
    evaluations = e;
    const int best = std::stoi(row[2]), worst = std::stoi(row[4]);
    EXPECT_EQ(best, k == 1 ? p.initialBest : p.lines[k - 2].best);
    EXPECT_LE(best, std::stod(row[3]));
    EXPECT_LE(std::stod(row[3]), worst);
    const int spheres = std::stoi(row[5]), pruned = std::stoi(row[6]);
    EXPECT_GE(pruned, 1);
    EXPECT_LE(pruned, spheres);
    EXPECT_GE(std::stod(row[7]), 1.0);
    EXPECT_GE(std::stod(row[8]), seconds);
    seconds = std::stod(row[8]);
  }
  const test_support::Summary s = test_support::summary_of(r.err);
  ASSERT_TRUE(s.found) << r.err;
  EXPECT_EQ(s.steps, 50);
  EXPECT_EQ(s.evaluations, evaluations);
  EXPECT_EQ(s.best, std::to_string(p.lines.back().best));
  EXPECT_TRUE(s.written);
  EXPECT_EQ(s.result, "result_conf.txt");
  EXPECT_GE(s.seconds, seconds);
}

// A log that cannot be created stops the run before anything else, with one
// line on standard error.
TEST_F(Voxelbreed, UnwritableLogStopsTheRun) {
  makeData(20);
  const test_support::RunResult r = run({"-s", "4", "-l", "nowhere/log.csv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "voxelbreed: cannot write 'nowhere/log.csv': No such file or directory\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "result_conf.txt"));
}

// The scoring threads change nothing that the run writes: -j 1 and -j 4 (held
// to the CPUs there are, with a line saying so) and the default, every
// processor, give the same standard output and the same result file, byte
// for byte. Sizes 50 (one word per column) and 70
// (two words), z-only and three-axis data, every operator on.
TEST_F(Voxelbreed, ThreadCountChangesNothing) {
  for (const Views data : {Views::kZOnly, Views::kThreeAxis})
    for (const int size : {50, 70}) {
      SCOPED_TRACE(data == Views::kThreeAxis ? "three-axis" : "z only");
      makeData(size, 1000, data);
      const std::vector<std::string> args{"-s", "9",   "-p", "60",  "-m", "40",  "-1", "0.5",
                                          "-2", "0.2", "-3", "0.3", "-4", "0.3", "-l", "log.csv"};
      std::vector<test_support::RunResult> runs;
      std::vector<std::string> results, logs;
      for (const char* threads : std::vector<const char*>{"1", "4", nullptr}) {
        std::vector<std::string> a = args;
        if (threads) a.insert(a.end(), {"-j", threads});
        runs.push_back(run(a));
        results.push_back(test_support::read_file(dir / "result_conf.txt"));
        logs.push_back(test_support::without_seconds(test_support::read_file(dir / "log.csv")));
      }
      for (std::size_t k = 0; k < runs.size(); ++k) {
        EXPECT_EQ(runs[k].status, 0) << size << " run " << k;
        EXPECT_EQ(runs[k].out, runs[0].out) << size << " run " << k;
        EXPECT_EQ(test_support::summary_of(runs[k].err).evaluations,
                  test_support::summary_of(runs[0].err).evaluations)
            << size << " run " << k;
        EXPECT_EQ(test_support::without_summary(runs[k].err),
                  k == 1 ? test_support::thread_cap_note(4) : "")
            << size << " run " << k;
        EXPECT_EQ(results[k], results[0]) << size << " run " << k;
        EXPECT_EQ(logs[k], logs[0]) << size << " run " << k;
      }
      const Progress p = parseProgress(runs[0].out);
      ASSERT_EQ(p.lines.size(), 40u) << size;
      EXPECT_LT(p.lines.back().best, p.initialBest) << size;
      EXPECT_EQ(resultFitness(), p.lines.back().best) << size;
    }
  if (test_support::processors() < 2) GTEST_SKIP() << "one CPU: every run scored on one thread";
}

// The tuned search (-t) with a budget (-b) and a sphere bound (-c): -j 1
// and -j 4 give the same output, end notes and result byte for byte, the
// same seed the same run; the best never rises, the result scores the last
// printed best (the refinement's line) and holds at most -c spheres; the
// notes say that z-only data leave depth open. Sizes 50 and 70.
TEST_F(Voxelbreed, TunedSearchRepeatsWithAnyThreadCount) {
  for (const int size : {50, 70}) {
    SCOPED_TRACE(testing::Message() << "size " << size);
    makeData(size, 1002);
    const std::vector<std::string> args{"-t",     "-s", "9",     "-p", "48", "-m",
                                        "100000", "-b", "30000", "-c", "6"};
    std::vector<test_support::RunResult> runs;
    std::vector<std::string> results;
    for (const char* threads : {"1", "4", "4"}) {
      std::vector<std::string> a = args;
      a.insert(a.end(), {"-j", threads});
      runs.push_back(run(a));
      results.push_back(test_support::read_file(dir / "result_conf.txt"));
    }
    const std::string notes = test_support::without_summary(runs[0].err);
    EXPECT_NE(notes.find("voxelbreed: z-only data leave depth undetermined"), std::string::npos)
        << notes;
    for (std::size_t k = 0; k < runs.size(); ++k) {
      EXPECT_EQ(runs[k].status, 0) << size << " run " << k;
      EXPECT_EQ(runs[k].out, runs[0].out) << size << " run " << k;
      EXPECT_EQ(test_support::without_summary(runs[k].err),
                (k == 0 ? std::string() : test_support::thread_cap_note(4)) + notes)
          << size << " run " << k;
      const test_support::Summary summary = test_support::summary_of(runs[k].err);
      EXPECT_TRUE(summary.found) << runs[k].err;
      // The refinement may stop before the budget, never after it.
      EXPECT_LE(summary.evaluations, 30000) << size << " run " << k;
      EXPECT_GE(summary.evaluations, 30000 - 30000 / 50) << size << " run " << k;
      EXPECT_EQ(results[k], results[0]) << size << " run " << k;
    }
    const Progress p = parseProgress(runs[0].out);
    ASSERT_GE(p.lines.size(), 2u) << size;
    int previous = p.initialBest;
    for (const Progress::Line& l : p.lines) {
      EXPECT_LE(l.best, previous) << size << " iteration " << l.iteration;
      previous = l.best;
    }
    EXPECT_LT(previous, p.initialBest) << size;
    EXPECT_EQ(resultFitness(), previous) << size;
    EXPECT_LE(parseConf(results[0]).size(), 6u) << size;
    std::vector<std::string> other = args;
    other[2] = "10";
    EXPECT_NE(run(other).out, runs[0].out) << size;
  }
  if (test_support::processors() < 2) GTEST_SKIP() << "one CPU: every run scored on one thread";
}

// Three-axis data (spherecast -a 3), every operator on: on every run the
// best never rises and the last printed best is the oracle's three-axis
// fitness of the result file; so is the initial best when no generation
// runs.
TEST_F(Voxelbreed, ThreeAxisRunsPrintTheOraclesFitnessOfTheirResult) {
  for (const int size : {24, 50}) {
    SCOPED_TRACE(testing::Message() << "size " << size);
    makeData(size, 1000 + size, Views::kThreeAxis);
    for (const char* seed : {"1", "2", "3"}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed);
      const std::string where = "size " + std::to_string(size) + " seed " + seed;
      const test_support::RunResult r = run(
          {"-s", seed, "-p", "30", "-m", "60", "-1", "0.5", "-2", "0.3", "-3", "0.4", "-4", "0.4"});
      ASSERT_EQ(r.status, 0) << where;
      EXPECT_EQ(test_support::without_summary(r.err), "") << where;
      const Progress p = parseProgress(r.out);
      int previous = p.initialBest;
      for (const Progress::Line& l : p.lines) {
        EXPECT_LE(l.best, previous) << where << " iteration " << l.iteration;
        previous = l.best;
      }
      EXPECT_LT(previous, p.initialBest) << where;
      EXPECT_EQ(resultFitness(), previous) << where;

      const test_support::RunResult idle = run({"-s", seed, "-p", "30", "-e", "100000000"});
      ASSERT_EQ(idle.status, 0) << where;
      EXPECT_EQ(resultFitness(), parseProgress(idle.out).initialBest) << where;
    }
  }
}

// The trailer decides the mode: the same values without it are read as
// three blocks along z, and the run's best is the z-only fitness.
TEST_F(Voxelbreed, TheTrailerDecidesTheMode) {
  makeData(30, 1001, Views::kThreeAxis);
  const std::string trailer = "\naxes zyx 1\n";
  ASSERT_TRUE(projections.ends_with(trailer));
  const std::vector<std::string> args{"-s", "5", "-p", "20", "-e", "100000000"};
  const int threeAxisBest = parseProgress(run(args).out).initialBest;
  EXPECT_EQ(resultFitness(), threeAxisBest);

  projections.resize(projections.size() - trailer.size());
  test_support::write_file(dir / "projections.txt", projections);
  views = Views::kZOnly;
  const int zOnlyBest = parseProgress(run(args).out).initialBest;
  EXPECT_EQ(resultFitness(), zOnlyBest);
  EXPECT_NE(zOnlyBest, threeAxisBest);
}

// A trailer that cannot be used: the read fails as a short file does, the
// reason goes to standard error with the file's name, and nothing is
// written.
TEST_F(Voxelbreed, BadTrailersAreRefusedNamingTheFile) {
  struct Row {
    const char* what;
    std::string tail;  // after 3 * 10^2 values, or after `values` of them
    int values;
    std::string reason;
  };
  const std::vector<Row> rows = {
      {"truncated", "\naxes zyx", 300,
       "the three-axis trailer is truncated (expected \"axes zyx 1\" and a line end)"},
      {"no line end", "\naxes zyx 1", 300,
       "the three-axis trailer is truncated (expected \"axes zyx 1\" and a line end)"},
      {"unknown version", "\naxes zyx 2\n", 300,
       "unknown three-axis trailer version '2' (this reader knows 1)"},
      {"not three axes", "\naxes zzz 1\n", 300,
       "the trailer announces the axes 'zzz', not the three axes zyx"},
      {"a block short", "\naxes zyx 1\n", 200,
       "the three-axis trailer follows only 200 of the 300 values"},
  };
  for (const Row& row : rows) {
    test_support::TempFolder here;
    test_support::write_file(here / "p 1.txt", projectionsText("10", row.values) + row.tail);
    const test_support::RunResult r =
        test_support::run(kExe, {"-i", "p 1.txt", "-s", "1"}, here.path());
    EXPECT_EQ(r.status, 1) << row.what;
    EXPECT_EQ(r.out, "Can't read projection data.\nCan't read input projections.\n") << row.what;
    EXPECT_EQ(r.err, "voxelbreed: 'p 1.txt': " + row.reason + "\n") << row.what;
    EXPECT_FALSE(std::filesystem::exists(here / "result_conf.txt")) << row.what;
  }
}

TEST_F(Voxelbreed, EpsilonReachedAtTheStartRunsNoGeneration) {
  makeData(20);
  const test_support::RunResult r =
      run({"-s", "4", "-p", "10", "-e", "1000000", "-1", "1", "-3", "1"});
  EXPECT_EQ(r.status, 0);
  const Progress p = parseProgress(r.out);
  EXPECT_TRUE(p.lines.empty());
  EXPECT_EQ(resultFitness(), p.initialBest);
}

TEST_F(Voxelbreed, EpsilonStopsTheLoop) {
  makeData(20);
  const Progress idle = parseProgress(run({"-s", "4", "-p", "10", "-m", "1"}).out);
  // An epsilon just below the initial best: the loop runs until a better
  // member appears, then stops.
  const test_support::RunResult r =
      run({"-s", "4", "-p", "10", "-m", "200", "-e", std::to_string(idle.initialBest - 1), "-1",
           "0.5", "-3", "1"});
  EXPECT_EQ(r.status, 0);
  const Progress p = parseProgress(r.out);
  ASSERT_FALSE(p.lines.empty());
  ASSERT_LT(p.lines.size(), 200u);
  EXPECT_LT(p.lines.back().best, idle.initialBest);
  for (std::size_t k = 0; k + 1 < p.lines.size(); ++k) EXPECT_EQ(p.lines[k].best, idle.initialBest);
}

TEST_F(Voxelbreed, PopulationOfOneTerminates) {
  makeData(20);
  const test_support::RunResult r =
      run({"-s", "2", "-p", "1", "-m", "50", "-1", "1", "-2", "0.5", "-3", "0.5", "-4", "0.5"});
  ASSERT_EQ(r.status, 0);
  const Progress p = parseProgress(r.out);
  ASSERT_FALSE(p.lines.empty());
  for (const Progress::Line& l : p.lines) EXPECT_EQ(l.item, 0);
  EXPECT_EQ(resultFitness(), p.lines.back().best);
}

// The result goes to standard output after the message when the file
// cannot be created: the count on the message's line, one line per sphere.
TEST_F(Voxelbreed, UnwritableOutputFallsBackToStandardOutput) {
  makeData(20);
  const std::vector<std::string> args{"-s", "5", "-p", "15", "-m", "12", "-3", "0.5"};
  std::vector<std::string> toFile = args;
  toFile.insert(toFile.end(), {"-o", "good.txt"});
  const test_support::RunResult good = run(toFile);
  ASSERT_EQ(good.status, 0);
  std::vector<std::string> nowhere = args;
  nowhere.insert(nowhere.end(), {"-o", "no_such_dir/result.txt"});
  const test_support::RunResult bad = run(nowhere);
  EXPECT_EQ(bad.status, 255);
  EXPECT_EQ(bad.out,
            good.out + "Can't open output file" + test_support::read_file(dir / "good.txt"));
}

TEST_F(Voxelbreed, TrailingOptionKeepsItsDefault) {
  makeData(20);
  const test_support::RunResult r = run({"-s", "3", "-p", "4", "-m", "2", "-o"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(std::filesystem::exists(dir / "result_conf.txt"));
}

// Every way the input or the set-up can fail: the reason, then the
// command's own line, and the status.
TEST_F(Voxelbreed, FailuresBeforeTheRun) {
  struct Row {
    const char* what;
    std::string file;  // empty: no input file at all
    std::vector<std::string> args;
    std::string out;
    int status;
  };
  const std::string unreadable = "Can't read input projections.\n";
  const std::vector<Row> rows = {
      {"no input file", "", {}, "Can't open file.\n" + unreadable, 1},
      {"no size", "abc", {}, "Can't read picture size.\n" + unreadable, 1},
      {"size 0", projectionsText("0", 3), {}, "Wrong picture size.\n" + unreadable, 1},
      {"negative size", projectionsText("-3", 3), {}, "Wrong picture size.\n" + unreadable, 1},
      {"one value short",
       projectionsText("10", 299),
       {},
       "Can't read projection data.\n" + unreadable,
       1},
      {"projections too big",
       "2000000000\n0 0 0",
       {},
       "Can't allocate memory for projection data.\n" + unreadable,
       1},
      // The random radius rule divides by size / 2 - 4: sizes below 10 are
      // refused before anything is drawn.
      {"size 1", projectionsText("1", 3), {}, "Picture size must be at least 10.\n", 1},
      {"size 5", projectionsText("5", 75), {}, "Picture size must be at least 10.\n", 1},
      {"size 8", projectionsText("8", 192), {}, "Picture size must be at least 10.\n", 1},
      {"size 9",
       projectionsText("9", 243),
       {"-1", "1", "-2", "1"},
       "Picture size must be at least 10.\n",
       1},
      {"population too big",
       projectionsText("10", 300),
       {"-p", "2147483647"},
       "Can't allocate memory for configurations.\n",
       1},
  };
  for (const Row& row : rows) {
    test_support::TempFolder here;
    if (!row.file.empty()) test_support::write_file(here / "projections.txt", row.file);
    const test_support::RunResult r = test_support::run(kExe, row.args, here.path());
    EXPECT_EQ(r.out, row.out) << row.what;
    EXPECT_EQ(r.status, row.status) << row.what;
    EXPECT_FALSE(std::filesystem::exists(here / "result_conf.txt")) << row.what;
  }
}

// The smallest accepted size runs.
TEST_F(Voxelbreed, PictureSizeTenIsAccepted) {
  test_support::write_file(dir / "projections.txt", projectionsText("10", 300));
  projections = test_support::read_file(dir / "projections.txt");
  const test_support::RunResult r = run({"-s", "1", "-p", "5", "-m", "20", "-2", "1", "-4", "1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(resultFitness(), parseProgress(r.out).lines.back().best);
}

// init cannot allocate a cube of 2600^3 bytes (above the model's allocation
// limit); the file must still hold all 3 * 2600^2 values to get that far.
TEST_F(Voxelbreed, InitFailure) {
  const long long n = 2600;
  std::string text = std::to_string(n) + "\n";
  text.reserve(static_cast<std::size_t>(6 * n * n + 16));
  for (long long k = 0; k < 3 * n * n; ++k) text += "0 ";
  test_support::write_file(dir / "big.txt", text);
  const test_support::RunResult r = run({"-i", "big.txt"});
  EXPECT_EQ(r.out, "Can't allocate memory for picture.\nCan't initialize the program.\n");
  EXPECT_EQ(r.status, 1);
}

}  // namespace
