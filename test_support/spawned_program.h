#pragma once
// A program started in the background, for the tests that must act on it
// while it runs (send it signals) or start it with a file size limit. Its
// standard output and error come through pipes that are drained while the
// test waits, so neither a long report nor a file size limit gets in the way.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace spawned {

struct Options {
  // Largest size a file the program writes may reach, in bytes; 0: no limit.
  // Writing beyond it fails (SIGXFSZ is ignored), as on a full disk.
  unsigned long file_size_limit = 0;
  // A command that starts the program in its turn: setpriv to run it as
  // another user, prlimit to start it with a limit. The program keeps the
  // pid it is started with, so signals and its resource use are its own.
  std::vector<std::string> prefix;
  // A file standard output is opened on instead of the pipe (/dev/full);
  // empty: the pipe.
  std::string standard_output;
};

class Program {
 public:
  Program(const std::string& exe, const std::vector<std::string>& args,
          const std::filesystem::path& dir, Options options = {}) {
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return;
    out_fd_ = out_pipe[0];
    err_fd_ = err_pipe[0];

    std::vector<std::string> store = options.prefix;
    store.push_back(exe);
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : store) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (options.standard_output.empty()) {
      posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
    } else {
      posix_spawn_file_actions_addopen(&fa, 1, options.standard_output.c_str(), O_WRONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
    posix_spawn_file_actions_addclose(&fa, out_pipe[0]);
    posix_spawn_file_actions_addclose(&fa, err_pipe[0]);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    // The program starts with the usual dispositions whatever the test
    // runner was started with: SIGINT and SIGTERM default and unblocked.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    // A limit and an ignored SIGXFSZ are inherited; both are set only
    // around the start.
    struct rlimit saved_limit;
    getrlimit(RLIMIT_FSIZE, &saved_limit);
    struct sigaction saved_xfsz, ignore = {};
    ignore.sa_handler = SIG_IGN;
    if (options.file_size_limit != 0) {
      struct rlimit limited = saved_limit;
      limited.rlim_cur = options.file_size_limit;
      setrlimit(RLIMIT_FSIZE, &limited);
      sigaction(SIGXFSZ, &ignore, &saved_xfsz);
    }
    const int rc = posix_spawn(&pid_, store[0].c_str(), &fa, &attr, argv.data(), environ);
    if (options.file_size_limit != 0) {
      setrlimit(RLIMIT_FSIZE, &saved_limit);
      sigaction(SIGXFSZ, &saved_xfsz, nullptr);
    }
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (rc != 0) pid_ = -1;
  }

  ~Program() {
    if (running()) {
      kill(pid_, SIGKILL);
      int ws;
      waitpid(pid_, &ws, 0);
    }
    if (out_fd_ >= 0) close(out_fd_);
    if (err_fd_ >= 0) close(err_fd_);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0 && !ended_; }

  // Drains the output for up to `ms` milliseconds, and notes an end.
  void pump(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
      pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
      const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            until - std::chrono::steady_clock::now())
                                            .count());
      if (poll(fds, 2, left > 10 ? 10 : (left > 0 ? left : 0)) > 0) {
        read_into(fds[0], out_fd_, out);
        read_into(fds[1], err_fd_, err);
      }
      reap();
    } while (!ended_ && std::chrono::steady_clock::now() < until);
  }

  // Whether the program has a handler installed for every one of `signals`
  // (the kernel's record of caught signals).
  bool catches(std::initializer_list<int> signals) const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("SigCgt:", 0) != 0) continue;
      const unsigned long long mask = std::strtoull(line.c_str() + 7, nullptr, 16);
      for (int sig : signals) {
        if (!(mask >> (sig - 1) & 1)) return false;
      }
      return true;
    }
    return false;
  }

  // Waits until standard output holds a whole line, then closes the pipe's
  // reading end, as `program | head -1` does once it has its line. False
  // when the program ends first or no line comes within `timeout_ms`.
  bool close_output_after_first_line(int timeout_ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (running() && out.find('\n') == std::string::npos &&
           std::chrono::steady_clock::now() < until) {
      pump(10);
    }
    if (out.find('\n') == std::string::npos) return false;
    close(out_fd_);
    out_fd_ = -1;
    return true;
  }

  // After the end: the most memory the program held at once (its peak
  // resident set), in kilobytes.
  long peak_memory_kb() const { return usage_.ru_maxrss; }
  // After the end: the processor time all its threads took, in seconds.
  double cpu_seconds() const {
    return static_cast<double>(usage_.ru_utime.tv_sec + usage_.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(usage_.ru_utime.tv_usec + usage_.ru_stime.tv_usec);
  }
  // While it runs: the processor time all its threads took so far, in
  // seconds (the kernel's count in clock ticks); -1 when it cannot be read.
  double cpu_seconds_so_far() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    // Fields 3 ... 13, then utime and stime (14 and 15).
    for (int k = 3; k <= 13 && fields >> field;) ++k;
    unsigned long long user = 0, system = 0;
    if (!(fields >> user >> system)) return -1;
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }

  // Waits until the program catches `signals`, at most `timeout_ms`.
  bool wait_until_catching(std::initializer_list<int> signals, int timeout_ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (running() && std::chrono::steady_clock::now() < until) {
      if (catches(signals)) return true;
      pump(20);
    }
    return false;
  }

  // Waits for the end, at most `timeout_ms`; false (and the program killed)
  // when it has not ended by then. All output is read afterwards.
  bool wait(int timeout_ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (running() && std::chrono::steady_clock::now() < until) pump(50);
    if (running()) return false;
    pump(0);
    drain(out_fd_, out);
    drain(err_fd_, err);
    return true;
  }

  // After the end: the exit status (0 ... 255), or -1 when a signal ended it.
  int exit_status() const { return WIFEXITED(wstatus_) ? WEXITSTATUS(wstatus_) : -1; }
  // After the end: the signal that ended the program, or 0.
  int killed_by() const { return WIFSIGNALED(wstatus_) ? WTERMSIG(wstatus_) : 0; }

  std::string out, err;

 private:
  static void read_into(const pollfd& p, int fd, std::string& to) {
    if (!(p.revents & (POLLIN | POLLHUP))) return;
    char buf[65536];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) to.append(buf, static_cast<std::size_t>(n));
  }
  static void drain(int fd, std::string& to) {
    char buf[65536];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
      to.append(buf, static_cast<std::size_t>(n));
  }
  void reap() {
    if (ended_ || pid_ <= 0) return;
    if (wait4(pid_, &wstatus_, WNOHANG, &usage_) == pid_) ended_ = true;
  }

  pid_t pid_ = -1;
  int out_fd_ = -1, err_fd_ = -1;
  int wstatus_ = 0;
  struct rusage usage_ {};
  bool ended_ = false;
};

}  // namespace spawned
