// The status line of voxelbreed and sinoforge's reconstruction: shown in
// place on standard error when it is a terminal (a real pseudo-terminal
// here) or when --progress asks for it, absent when standard error is a
// file; standard output is the same in every case.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support/program_runner.h"

namespace fs = std::filesystem;

namespace {

// Runs `exe` in `dir` with standard error on a new pseudo-terminal and
// standard output to a file: what the terminal showed goes to `err`.
test_support::RunResult run_on_terminal(const std::string& exe,
                                        const std::vector<std::string>& args, const fs::path& dir) {
  test_support::RunResult r;
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return r;
  const std::string out_path = (dir / ".stdout").string();
  const pid_t pid = fork();
  if (pid == 0) {
    close(master);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || chdir(dir.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(slave, 2);
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  close(slave);
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      r.err.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the child has closed the terminal
    }
  }
  close(master);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  r.out = test_support::read_file(dir / ".stdout");
  fs::remove(dir / ".stdout");
  return r;
}

// Where a status line of `program` begins: "\rPROGRAM: ".
std::string line_start(const char* program) {
  std::string start = "\r";
  start += program;
  start += ": ";
  return start;
}

// A terminal turns "\n" into "\r\n"; the status line's own "\r" stays.
std::string from_terminal(std::string text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    plain += text[i];
  }
  return plain;
}

struct Case {
  const char* name;
  const char* program;  // "voxelbreed" or "sinoforge"
  std::vector<std::string> args;
  const char* shows;  // a part of every status line
};

void prepare(const Case& c, const test_support::TempFolder& dir) {
  if (std::string(c.program) == "voxelbreed") {
    const test_support::RunResult made =
        test_support::run(SPHERECAST_EXE, {"-s", "5", "-p", "20"}, dir.path());
    ASSERT_EQ(made.status, 0) << made.out;
    return;
  }
  fs::create_directory(dir / "out");
  test_support::write_file(dir / "conf.txt", "1 5 12");
  test_support::write_file(dir / "parameters.t", "40 0 0.25 0.1 0.1 0.1 0.0025 0.2 77\n");
  std::string zeros;
  for (int k = 0; k < 4 * 100; ++k) zeros += "0\n";
  test_support::write_file(dir / "toReconstruct_filter_o.t", zeros);
}

std::string exe_of(const Case& c) {
  return std::string(c.program) == "voxelbreed" ? VOXELBREED_EXE : SINOFORGE_EXE;
}

// What a fresh case prints with standard error to a file: the reference.
test_support::RunResult run_to_file(const Case& c, const std::vector<std::string>& extra) {
  test_support::TempFolder dir;
  prepare(c, dir);
  std::vector<std::string> args = c.args;
  args.insert(args.end(), extra.begin(), extra.end());
  return test_support::run(exe_of(c), args, dir.path());
}

const std::vector<Case>& cases() {
  static const std::vector<Case> table{
      {"voxelbreed iterations",
       "voxelbreed",
       {"-s", "7", "-m", "30", "-2", "0.5", "-3", "0.5"},
       "/30 iterations, best "},
      {"voxelbreed under a budget",
       "voxelbreed",
       {"-s", "7", "-m", "30", "-b", "4000", "-2", "0.5", "-3", "0.5"},
       "/4000 evaluations, best "},
      {"sinoforge", "sinoforge", {}, "/40 generations, best "},
  };
  return table;
}

TEST(StatusLine, OnATerminalItUpdatesInPlaceAndIsClearedBeforeTheSummary) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    test_support::TempFolder dir;
    prepare(c, dir);
    const test_support::RunResult r = run_on_terminal(exe_of(c), c.args, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string err = from_terminal(r.err);
    const std::string start = line_start(c.program);
    const std::size_t first = err.find(start);
    ASSERT_NE(first, std::string::npos) << err;
    const std::string line = err.substr(first + 1, err.find('\033', first) - first - 1);
    EXPECT_NE(line.find(c.shows), std::string::npos) << line;
    EXPECT_NE(line.find(" eval/s, "), std::string::npos) << line;
    EXPECT_TRUE(line.ends_with(" left")) << line;
    // Cleared, then the summary alone on the last line.
    const std::size_t clear = err.rfind("\r\033[K");
    ASSERT_NE(clear, std::string::npos) << err;
    const std::string after = err.substr(clear + 4);
    EXPECT_TRUE(test_support::summary_of(after).found) << after;
    EXPECT_EQ(test_support::without_summary(after), "") << after;
    // Standard output as when standard error is a file.
    EXPECT_EQ(r.out, run_to_file(c, {}).out);
  }
}

TEST(StatusLine, AFileGetsItOnlyWithProgress) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const test_support::RunResult plain = run_to_file(c, {});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err.find('\r'), std::string::npos) << plain.err;
    EXPECT_EQ(plain.err.find(c.shows), std::string::npos) << plain.err;

    const test_support::RunResult asked = run_to_file(c, {"--progress"});
    ASSERT_EQ(asked.status, 0) << asked.err;
    EXPECT_NE(asked.err.find(line_start(c.program)), std::string::npos) << asked.err;
    EXPECT_NE(asked.err.find(c.shows), std::string::npos) << asked.err;
    EXPECT_EQ(asked.out, plain.out);
  }
}

TEST(StatusLine, QuietDropsOnlyTheIterationLines) {
  const Case& c = cases()[0];
  const test_support::RunResult plain = run_to_file(c, {});
  ASSERT_EQ(plain.status, 0) << plain.err;
  std::string kept;
  for (const std::string& line : test_support::lines_of(plain.out)) {
    if (!line.starts_with("iteration: ")) kept += line + "\n";
  }
  ASSERT_NE(kept, plain.out);
  for (const char* quiet : {"-q", "--quiet"}) {
    SCOPED_TRACE(quiet);
    const test_support::RunResult q = run_to_file(c, {quiet});
    EXPECT_EQ(q.status, 0) << q.err;
    EXPECT_EQ(q.out, kept);
    // Standard error as without -q (the summary's timings aside).
    EXPECT_EQ(test_support::without_summary(q.err), test_support::without_summary(plain.err));
    EXPECT_EQ(test_support::summary_of(q.err).best, test_support::summary_of(plain.err).best);
  }
}

}  // namespace
