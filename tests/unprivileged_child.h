#pragma once
// Running part of a test as an unprivileged user. Permission bits, sticky
// directories and other users' files only bind a process without root's
// privileges, while setting up such a case (a file owned by someone else)
// needs them. So a test as root prepares the files, then runs the part that
// must be refused or helped along in a forked child that drops to user
// nobody for good (as setpriv --reuid=nobody --regid=nobody --clear-groups
// would start it). A test run by another user runs that part as itself.

#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace unprivileged {

struct User {
  uid_t uid;
  gid_t gid;
};

// Who the child runs as: nobody when this process is root, else this user.
inline User child_user() {
  if (geteuid() != 0) return {geteuid(), getegid()};
  const passwd* pw = getpwnam("nobody");
  return pw != nullptr ? User{pw->pw_uid, pw->pw_gid} : User{65534, 65534};
}

// Whether this process can make files that belong to someone other than
// the child (root can); the cases about other users' files need it.
inline bool can_make_foreign_files() { return geteuid() == 0; }

// Drops this process to child_user() for good; false when it cannot.
inline bool drop_to_child_user() {
  if (geteuid() != 0) return true;
  const User user = child_user();
  return setgroups(0, nullptr) == 0 && setresgid(user.gid, user.gid, user.gid) == 0 &&
         setresuid(user.uid, user.uid, user.uid) == 0;
}

// Removes the power to act on files as if their owner (CAP_FOWNER) from
// this process, keeping root's others: a sticky directory then binds it
// while it may still give a file to any user (CAP_CHOWN).
inline bool drop_owner_override() {
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  const unsigned bit = 1u << (CAP_FOWNER % 32);
  data[CAP_FOWNER / 32].effective &= ~bit;
  data[CAP_FOWNER / 32].permitted &= ~bit;
  data[CAP_FOWNER / 32].inheritable &= ~bit;
  return syscall(SYS_capset, &header, data) == 0;
}

// Runs `body` in a forked child after `drop` and returns what it returned:
// "" for success, otherwise what went wrong. A child whose drop failed or
// that ended another way says so. The body must not use the test
// framework's assertions (they would report in the child).
inline std::string run_in_child(bool (*drop)(), const std::function<std::string()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid < 0) return "no fork";
  if (pid == 0) {
    close(fds[0]);
    const std::string result = drop() ? body() : "cannot drop the privileges";
    const char* p = result.data();
    for (std::size_t left = result.size(); left > 0;) {
      const ssize_t n = write(fds[1], p, left);
      if (n <= 0) break;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string result;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
    result.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int ws = 0;
  while (waitpid(pid, &ws, 0) < 0) {
  }
  if (!WIFEXITED(ws) || WEXITSTATUS(ws) != 0) result += " (the child did not end normally)";
  return result;
}

// Runs `body` in a child as child_user() (see run_in_child).
inline std::string run(const std::function<std::string()>& body) {
  return run_in_child(drop_to_child_user, body);
}

// Runs `body` in a child that is root without CAP_FOWNER; only as root.
inline std::string run_without_owner_override(const std::function<std::string()>& body) {
  return run_in_child(drop_owner_override, body);
}

}  // namespace unprivileged
