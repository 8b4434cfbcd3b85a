/*
 * Makes descriptors 0 to 2 usable at the start and judges at the end whether the printed text
 * arrived. The two steps share closed_at_start, because /dev/null accepts writes and would hide
 * the loss.
 */
#include "support/standard_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

namespace standard_output {

namespace {

bool closed_at_start = false;

// Whether descriptor `fd` was open; if not, /dev/null takes its number.
bool keep_open(int fd, int flags) {
  if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) return true;
  // open takes the lowest free number, often fd itself; then nothing needs moving.
  const int null_fd = open("/dev/null", flags);
  if (null_fd >= 0 && null_fd != fd) {
    dup2(null_fd, fd);
    close(null_fd);
  }
  return false;
}

}  // namespace

void guard() {
  std::signal(SIGPIPE, SIG_IGN);
  keep_open(0, O_RDONLY);
  closed_at_start = !keep_open(1, O_WRONLY);
  keep_open(2, O_WRONLY);
}

int finish(const char* program, int status) {
  const bool arrived = std::fflush(stdout) == 0 && std::ferror(stdout) == 0 && !closed_at_start;
  if (arrived) return status;
  std::fprintf(stderr, "%s: standard output was lost\n", program);
  return status != 0 ? status : kLostStatus;
}

}  // namespace standard_output
