// voxelbreed where the machine gets in the way: a thread count far beyond
// the CPUs, an address-space limit, a standard output that is closed, fatal
// signals at any moment, and result files in other users' folders.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/random.h"
#include "test_support/program_runner.h"
#include "tests/bad_input_table.h"
#include "test_support/spawned_program.h"
#include "tests/unprivileged_child.h"

namespace fs = std::filesystem;

namespace {

const std::string kExe = VOXELBREED_EXE;
const std::string kSpherecast = SPHERECAST_EXE;
constexpr int kTimeoutMs = 300000;  // a bound for a hung run, not a measurement

// A finished run's result file: a count line and that many sphere lines.
bool whole_result(const std::string& text) {
  const std::vector<std::string> lines = test_support::lines_of(text);
  return !lines.empty() && text.back() == '\n' &&
         lines.size() == static_cast<std::size_t>(std::atoi(lines[0].c_str())) + 1;
}

struct Ended {
  int status = -1;
  int signal = 0;
  long peak_kb = 0;
  std::string out, err;
};

Ended run(const std::vector<std::string>& args, const fs::path& dir,
          const spawned::Options& options = {}) {
  spawned::Program p(kExe, args, dir, options);
  EXPECT_TRUE(p.started());
  EXPECT_TRUE(p.wait(kTimeoutMs)) << "no end";
  return {p.exit_status(), p.killed_by(), p.peak_memory_kb(), p.out,
          test_support::without_summary(p.err)};
}

class VoxelbreedReliability : public ::testing::Test {
 protected:
  void SetUp() override {
    const test_support::RunResult r = test_support::run(kSpherecast, {"-s", "17"}, dir_.path());
    ASSERT_EQ(r.status, 0) << r.out;
    fs::remove(dir_ / "Rudavi_conf.txt");
  }
  test_support::TempFolder dir_;
};

// -j is held to the CPUs this process may use, with a line saying so; the
// run is the same as on one thread, and a tiny run stays tiny (before, one
// cube per requested thread was allocated up front: 2.2 GB for -j 100000,
// the kernel's killer for 2147483647).
TEST_F(VoxelbreedReliability, ThreadCountBeyondTheCpus) {
  const std::vector<std::string> tiny = {"-s", "3",  "-p",  "100", "-m",
                                         "3",  "-1", "0.5", "-3",  "0.5"};
  std::vector<std::string> one = tiny;
  one.insert(one.end(), {"-j", "1"});
  const Ended reference = run(one, dir_.path());
  ASSERT_EQ(reference.status, 0) << reference.out;
  const std::string reference_result = test_support::read_file(dir_ / "result_conf.txt");
  for (const char* j : {"2147483647", "100000", "999"}) {
    std::vector<std::string> args = tiny;
    args.insert(args.end(), {"-j", j});
    const Ended e = run(args, dir_.path());
    EXPECT_EQ(e.status, 0) << j;
    EXPECT_EQ(e.out, reference.out) << j;
    EXPECT_EQ(test_support::read_file(dir_ / "result_conf.txt"), reference_result) << j;
    EXPECT_LT(e.peak_kb, 100 * 1024) << j;
    EXPECT_EQ(e.err, test_support::thread_cap_note(std::atoi(j))) << j;
  }
}

// The projections of one sphere on a picture of size 1000: 3 * 10^6 values.
// A cube of that size takes 128 MB.
std::string projections_of_size_1000() {
  std::string text = "1000\n";
  text.reserve(6000010);
  for (int k = 0; k < 3 * 1000 * 1000; ++k) text += "0 ";
  return text;
}

// Under an address-space limit (ulimit -v) the run takes as many threads as
// their cubes and stacks leave room for, down to one, and is otherwise the
// same run; where not even one cube fits, it is refused with the sizes
// before the iterations. Before, -p 1000 under 40 MB failed in the
// simplification and wrote no result.
// AddressSanitizer and ThreadSanitizer reserve terabytes of address space at
// start: no program built with either runs under an address-space limit.
// gcc names them by macros, clang 14 only through __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define RESERVES_ADDRESS_SPACE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define RESERVES_ADDRESS_SPACE 1
#endif
#endif
TEST_F(VoxelbreedReliability, AddressSpaceLimit) {
#if defined(RESERVES_ADDRESS_SPACE)
  GTEST_SKIP() << "the sanitizers reserve terabytes of address space at start: no program "
                  "built with one runs under an address-space limit";
#endif
  struct Row {
    const char* what;
    std::string limit;  // bytes, for prlimit --as
    std::vector<std::string> args;
    bool large_picture;
    int status;
    std::string err_start;  // the start of standard error; all of it when the run
                            // ends with status 1 or the limit leaves every thread
  };
  // The notes a row expects come first when -j asks for more threads than
  // the machine has; the rows of several threads need that many CPUs.
  const int cpus = test_support::processors();
  const std::vector<std::string> p1000 = {"-s", "3",   "-p", "1000", "-m", "3",   "-1", "0.5",
                                          "-2", "0.5", "-3", "0.5",  "-4", "0.5", "-j", "15"};
  const std::vector<std::string> big = {"-s", "3", "-p", "10", "-m", "2", "-3", "0.5", "-j", "8"};
  std::vector<std::string> big2 = big;
  big2.back() = "2";
  const std::string fifteen = std::to_string(std::min(cpus, 15));
  std::vector<Row> rows = {
      // One thread under 40 MB fits: then nothing more is said.
      {"40 MB, population 1000", "40000000", p1000, false, 0,
       test_support::thread_cap_note(15) +
           (cpus > 1 ? "voxelbreed: " + fifteen + " scoring threads" : std::string())},
      {"no limit, population 1000", "", p1000, false, 0, test_support::thread_cap_note(15)},
      {"250 MB, picture 1000: not even one cube", "250000000", big, true, 1,
       test_support::thread_cap_note(8) +
           "voxelbreed: a run on pictures of size 1000 with 10 members needs about"},
  };
  std::vector<std::string> untested;
  if (cpus >= 8) {
    rows.push_back({"700 MB, picture 1000, 8 threads", "700000000", big, true, 0,
                    "voxelbreed: 8 scoring threads on pictures of size 1000 would need about"});
  } else {
    untested.push_back("8 threads under 700 MB");
  }
  if (cpus >= 2) {
    rows.push_back({"400 MB, picture 1000, 2 threads", "400000000", big2, true, 0,
                    "voxelbreed: 2 scoring threads on pictures of size 1000 would need about"});
  } else {
    untested.push_back("2 threads under 400 MB");
  }
  std::string reference_out, reference_result;
  const std::string large = projections_of_size_1000();
  for (const Row& row : rows) {
    test_support::TempFolder dir;
    if (row.large_picture) {
      test_support::write_file(dir / "projections.txt", large);
    } else {
      fs::copy_file(dir_ / "projections.txt", dir / "projections.txt");
    }
    spawned::Options options;
    if (!row.limit.empty()) options.prefix = {"/usr/bin/prlimit", "--as=" + row.limit};
    const Ended e = run(row.args, dir.path(), options);
    EXPECT_EQ(e.status, row.status) << row.what << "\n" << e.err << e.out.substr(0, 500);
    if (row.err_start.empty() || row.err_start.back() == '\n') {
      EXPECT_EQ(e.err, row.err_start) << row.what;
    } else {
      EXPECT_EQ(e.err.rfind(row.err_start, 0), 0u) << row.what << ": " << e.err;
    }
    if (row.status != 0) {
      EXPECT_EQ(e.out, "") << row.what;
      EXPECT_FALSE(fs::exists(dir / "result_conf.txt")) << row.what;
      continue;
    }
    const std::string result = test_support::read_file(dir / "result_conf.txt");
    EXPECT_TRUE(whole_result(result)) << row.what << ": " << result;
    // The limited and the unlimited run of population 1000 are one run.
    if (!row.large_picture && reference_out.empty()) {
      reference_out = e.out;
      reference_result = result;
    } else if (!row.large_picture) {
      EXPECT_EQ(e.out, reference_out) << row.what;
      EXPECT_EQ(result, reference_result) << row.what;
    }
  }
  // A small machine cannot show a limit that leaves some of many threads;
  // the test says which rows it could not run.
  if (cpus < 2) GTEST_SKIP() << "one CPU: no row of several threads could run";
  for (const std::string& what : untested)
    std::printf("not run on %d CPUs: %s\n", cpus, what.c_str());
}

// `voxelbreed | head -1`: the reader goes after the first line. The run
// goes on to its end and writes its result, then says that standard output
// was lost and ends with 255 instead of dying of SIGPIPE. Standard output
// on a full device ends the same way.
TEST_F(VoxelbreedReliability, StandardOutputLost) {
  const std::vector<std::string> args = {"-s",  "3",  "-p",  "60", "-m",
                                         "300", "-1", "0.5", "-3", "0.5"};
  const Ended whole = run(args, dir_.path());
  ASSERT_EQ(whole.status, 0);
  const std::string expected = test_support::read_file(dir_ / "result_conf.txt");
  for (const char* where : {"closed pipe", "/dev/full"}) {
    fs::remove(dir_ / "result_conf.txt");
    spawned::Options options;
    if (std::string(where) == "/dev/full") options.standard_output = "/dev/full";
    spawned::Program p(kExe, args, dir_.path(), options);
    ASSERT_TRUE(p.started());
    if (options.standard_output.empty()) {
      ASSERT_TRUE(p.close_output_after_first_line(kTimeoutMs));
    }
    ASSERT_TRUE(p.wait(kTimeoutMs));
    EXPECT_EQ(p.killed_by(), 0) << where;
    EXPECT_EQ(p.exit_status(), 255) << where;
    EXPECT_EQ(test_support::without_summary(p.err), "voxelbreed: standard output was lost\n")
        << where;
    EXPECT_EQ(test_support::read_file(dir_ / "result_conf.txt"), expected) << where;
  }
}

// Fatal signals at random moments of short runs, the end and its write
// included: SIGHUP and SIGPIPE end the run at once, a second SIGINT or
// SIGTERM after the first too. Whatever the moment, no temporary is left,
// and the result file is the earlier one or a whole new one.
TEST_F(VoxelbreedReliability, SignalsAtRandomMomentsLeaveNoTemporaries) {
  const unsigned seed = 4711;
  stdgen::srand(seed);
  const std::vector<std::string> args = {"-s", "3",  "-p",  "40", "-m",
                                         "20", "-1", "0.5", "-3", "0.5"};
  // How long a run takes here, to spread the signals over it.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(run(args, dir_.path()).status, 0);
  const long span_us = std::max<long>(2000, std::chrono::duration_cast<std::chrono::microseconds>(
                                                std::chrono::steady_clock::now() - start)
                                                .count());
  const std::string earlier = "1\n9 9 9 5\n";
  struct Shot {
    int first, second;  // second 0: one signal
  };
  const Shot shots[] = {{SIGHUP, 0}, {SIGPIPE, 0}, {SIGINT, SIGINT}, {SIGTERM, SIGHUP}};
  int ended_early = 0;
  for (int k = 0; k < 80; ++k) {
    const Shot shot = shots[k % 4];
    test_support::write_file(dir_ / "result_conf.txt", earlier);
    spawned::Program p(kExe, args, dir_.path());
    ASSERT_TRUE(p.started());
    usleep(static_cast<useconds_t>(stdgen::rand() % (span_us + span_us / 4)));
    kill(p.pid(), shot.first);
    if (shot.second != 0) kill(p.pid(), shot.second);
    ASSERT_TRUE(p.wait(kTimeoutMs));
    if (p.killed_by() != 0) ++ended_early;
    const std::vector<std::string> left = bad_input::temporaries(dir_.path());
    EXPECT_EQ(left, std::vector<std::string>{}) << "seed " << seed << " shot " << k;
    for (const std::string& name : left) fs::remove(dir_ / name);
    const std::string result = test_support::read_file(dir_ / "result_conf.txt");
    EXPECT_TRUE(result == earlier || whole_result(result))
        << "seed " << seed << " shot " << k << ": " << result;
  }
  EXPECT_GT(ended_early, 0);
}

// Result files in other users' folders, written as an unprivileged user
// (nobody, when the tests run as root): another user's world-writable file
// in a sticky folder is written in place, as a plain write would (before:
// "Can't write output file", 255); a file of another user in the writer's
// own folder keeps its owner. As root, a rewritten file of another user
// keeps its owner, and a hard-linked one is updated under both names.
TEST_F(VoxelbreedReliability, OtherUsersFiles) {
  if (!unprivileged::can_make_foreign_files()) GTEST_SKIP() << "needs root to make the files";
  const unprivileged::User nobody = unprivileged::child_user();
  const std::vector<std::string> args = {"-s", "3", "-p", "30", "-m", "5", "-3", "0.5"};
  struct Row {
    const char* what;
    bool as_nobody;
    mode_t dir_mode;
    bool dir_is_nobodys;
    uid_t file_uid;
    mode_t file_mode;
    bool hard_link;
  };
  const Row rows[] = {
      {"sticky folder, root's world-writable file", true, 01777, false, 0, 0666, false},
      {"nobody's folder, root's world-writable file", true, 0755, true, 0, 0666, false},
      {"root rewrites nobody's file", false, 0755, false, nobody.uid, 0640, false},
      {"a hard-linked result", false, 0755, false, 0, 0644, true},
  };
  for (const Row& row : rows) {
    test_support::TempFolder top;
    ASSERT_EQ(chmod(top.path().c_str(), 0755), 0);
    const fs::path d = top / "d";
    fs::create_directory(d);
    fs::copy_file(dir_ / "projections.txt", top / "projections.txt");
    ASSERT_EQ(chmod((top / "projections.txt").c_str(), 0644), 0);
    if (row.dir_is_nobodys) {
      ASSERT_EQ(chown(d.c_str(), nobody.uid, nobody.gid), 0);
    }
    ASSERT_EQ(chmod(d.c_str(), row.dir_mode), 0);
    test_support::write_file(d / "f", "1\n1 1 1 1\n");
    ASSERT_EQ(chown((d / "f").c_str(), row.file_uid, row.file_uid == 0 ? 0 : nobody.gid), 0);
    ASSERT_EQ(chmod((d / "f").c_str(), row.file_mode), 0);
    if (row.hard_link) fs::create_hard_link(d / "f", top / "f-link");
    struct stat before;
    ASSERT_EQ(stat((d / "f").c_str(), &before), 0);

    spawned::Options options;
    if (row.as_nobody) {
      options.prefix = {"/usr/bin/setpriv", "--reuid=" + std::to_string(nobody.uid),
                        "--regid=" + std::to_string(nobody.gid), "--clear-groups"};
    }
    std::vector<std::string> full = args;
    full.insert(full.end(), {"-i", "../projections.txt", "-o", "f"});
    const Ended e = run(full, d, options);
    EXPECT_EQ(e.status, 0) << row.what << "\n"
                           << e.out.substr(e.out.size() > 300 ? e.out.size() - 300 : 0);
    EXPECT_EQ(e.err, "") << row.what;
    const std::string result = test_support::read_file(d / "f");
    EXPECT_TRUE(whole_result(result)) << row.what << ": " << result;
    EXPECT_NE(result, "1\n1 1 1 1\n") << row.what;
    struct stat after;
    ASSERT_EQ(stat((d / "f").c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, before.st_uid) << row.what;
    EXPECT_EQ(after.st_gid, before.st_gid) << row.what;
    EXPECT_EQ(after.st_mode, before.st_mode) << row.what;
    if (row.hard_link) {
      EXPECT_EQ(test_support::read_file(top / "f-link"), result) << row.what;
    }
    EXPECT_EQ(bad_input::temporaries(top.path()), std::vector<std::string>{}) << row.what;
  }
}

}  // namespace
