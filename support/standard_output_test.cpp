/*
 * Checks guard() and finish() from outside, since both act on a whole process. For each row of a
 * table, run_child() forks a child whose descriptor 1 is set up in one way, lets it print and
 * write a result file, and brings back its exit status, standard error and files. The test then
 * compares these with the row.
 */
#include "support/standard_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "test_support/files.h"
#include "test_support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

std::string read_all(int fd) {
  std::string s;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<std::size_t>(n));
  return s;
}

// A run in a child process: guard(), print, then write its result file,
// then finish() with `status`. Standard output is whatever `where` makes of
// descriptor 1; standard error comes back to the test.
struct Where {
  enum Kind { kReadPipe, kClosedPipe, kDevice, kFile, kClosed } kind;
  const char* device = nullptr;
};

struct Ended {
  int status = -1;  // exit status, or 128 + signal
  std::string out, err, result;
};

constexpr char kPrinted[] = "best fitness: 71595\niteration: 1 - best fitness: 3639 (0)\n";

Ended run_child(const Where& where, int status, const fs::path& dir) {
  int err_pipe[2], out_pipe[2];
  EXPECT_EQ(pipe(err_pipe), 0);
  EXPECT_EQ(pipe(out_pipe), 0);
  const fs::path result = dir / "result_conf.txt";
  const fs::path file = dir / "stdout.txt";
  // Closed before the fork, so that neither process holds a read end and the child's first write
  // already fails.
  if (where.kind == Where::kClosedPipe) close(out_pipe[0]);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(err_pipe[1], 2);
    switch (where.kind) {
      case Where::kReadPipe:
      case Where::kClosedPipe:
        dup2(out_pipe[1], 1);
        break;
      case Where::kDevice:
        dup2(open(where.device, O_WRONLY), 1);
        break;
      case Where::kFile:
        dup2(open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        break;
      case Where::kClosed:
        close(1);
        break;
    }
    // Drops the inherited pipe ends and the descriptors that dup2 copied, leaving just the
    // standard ones below 64.
    for (int fd = 3; fd < 64; ++fd) close(fd);
    standard_output::guard();
    std::fputs(kPrinted, stdout);
    std::fflush(stdout);
    // The result file after the printing: a lost standard output must not
    // have ended the run, nor may the file take standard output's number.
    FILE* f = std::fopen(result.c_str(), "w");
    // 99 appears in no row, so a result file that cannot be opened fails the status check.
    if (f == nullptr) _exit(99);
    std::fputs("1\n5 5 5 5\n", f);
    std::fclose(f);
    // Left unflushed here, so that finish() has output of its own to push out.
    std::fputs("last line\n", stdout);
    std::exit(standard_output::finish("voxelbreed", status));
  }
  // read_all() sees the end of a pipe only when no write end is open, the parent's own included.
  close(err_pipe[1]);
  close(out_pipe[1]);
  Ended e;
  int ws = 0;
  // Waiting before reading works because the few short lines fit in the pipes; a child that
  // printed more than a pipe holds would block and never exit.
  waitpid(pid, &ws, 0);
  // Death by SIGPIPE (13) would show as 141, which no row expects.
  e.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  e.err = read_all(err_pipe[0]);
  if (where.kind != Where::kClosedPipe) e.out = read_all(out_pipe[0]);
  if (where.kind == Where::kFile) e.out = test_support::read_file(file);
  close(err_pipe[0]);
  if (where.kind != Where::kClosedPipe) close(out_pipe[0]);
  e.result = test_support::read_file(result);
  return e;
}

TEST(StandardOutput, LostOutputIsToldAndEndsWithAFailure) {
  const std::string lost = "voxelbreed: standard output was lost\n";
  const std::string printed = std::string(kPrinted) + "last line\n";
  struct Row {
    const char* what;
    Where where;
    int status;        // what the run would end with
    int ends_with;     // what it ends with
    bool lost;         // the standard-error line
    bool output_kept;  // everything printed arrived
  };
  // /dev/null accepts what is written, so nothing counts as lost although nothing can be read
  // back: output_kept is false and `out` goes unchecked.
  const Row rows[] = {
      {"a pipe that is read", {Where::kReadPipe}, 0, 0, false, true},
      {"a file", {Where::kFile}, 0, 0, false, true},
      {"/dev/null", {Where::kDevice, "/dev/null"}, 0, 0, false, false},
      {"a pipe closed before the first line", {Where::kClosedPipe}, 0, 255, true, false},
      {"/dev/full", {Where::kDevice, "/dev/full"}, 0, 255, true, false},
      {"no standard output at all", {Where::kClosed}, 0, 255, true, false},
      {"a closed pipe after an interrupt", {Where::kClosedPipe}, 130, 130, true, false},
      {"a failure of its own kept", {Where::kDevice, "/dev/full"}, 1, 1, true, false},
      {"a failure of its own, output fine", {Where::kReadPipe}, 255, 255, false, true},
  };
  for (const Row& row : rows) {
    // A new folder for each row keeps an earlier row's result file from passing for this one's.
    const test_support::TempFolder dir("standard-output");
    const Ended e = run_child(row.where, row.status, dir.path());
    EXPECT_EQ(e.status, row.ends_with) << row.what;
    EXPECT_EQ(e.err, row.lost ? lost : "") << row.what;
    if (row.output_kept) {
      EXPECT_EQ(e.out, printed) << row.what;
    }
    EXPECT_EQ(e.result, "1\n5 5 5 5\n") << row.what;
  }
}

}  // namespace
