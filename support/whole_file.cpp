#include "support/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace whole_file {

namespace {

// Temporaries open at this moment, so that a handler of a fatal signal can
// remove them. A slot is filled completely before `in_use` is set and
// emptied only after `in_use` is cleared, so the handler never sees half a
// name. The programs write one file at a time; four slots leave room.
struct PendingSlot {
  volatile std::sig_atomic_t in_use = 0;
  int dir_fd = -1;
  char name[NAME_MAX + 1] = {};
};
constexpr int kSlots = 4;
PendingSlot pending[kSlots];

int register_pending(int dir_fd, const std::string& name) {
  if (name.size() > NAME_MAX) return -1;
  for (int k = 0; k < kSlots; ++k) {
    if (pending[k].in_use) continue;
    pending[k].dir_fd = dir_fd;
    std::memcpy(pending[k].name, name.c_str(), name.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    pending[k].in_use = 1;
    return k;
  }
  return -1;
}

void unregister_pending(int slot) {
  if (slot < 0) return;
  pending[slot].in_use = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

// Unique among running processes (the pid) and within this one (the
// counter); O_EXCL catches a leftover of an earlier process with our pid.
// The target's name is shortened so that the whole stays within NAME_MAX.
std::string temporary_for(const std::string& base) {
  static unsigned counter = 0;
  constexpr std::size_t kKeep = 200;
  std::string name = ".";
  name.append(base, 0, kKeep);
  name += ".tmp-";
  name += std::to_string(getpid());
  name += '-';
  name += std::to_string(counter++);
  return name;
}

// The directory part and the last component of `path`; "." when there is
// no directory part.
void split(const std::string& path, std::string& dir, std::string& base) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    dir = ".";
    base = path;
  } else {
    dir = slash == 0 ? "/" : path.substr(0, slash);
    base = path.substr(slash + 1);
  }
}

// How a target is written.
enum class Route {
  kRefuse,   // fopen(target, "w") would fail; errno says why
  kInPlace,  // through fopen(target, "w"), without the whole-file guarantee
  kReplace,  // a temporary beside `path` is renamed over it
};

// What the target is before it is written.
struct Target {
  bool exists = false;
  struct stat st {};  // the target's status (through a link) when it exists
  std::string path;   // the file to replace: the target, or the file its link names
};

// Looks at the target as fopen would and chooses its route. A device, a
// pipe or a socket (/dev/null, /dev/stdout) cannot be replaced; it is
// written as it is. A link is replaced by the file it names, not by itself;
// a link that names nothing, or a file without a name, is written through
// as fopen would.
Route choose_route(const std::string& target, Target& t) {
  if (target.empty()) {
    errno = ENOENT;
    return Route::kRefuse;
  }
  t.path = target;
  t.exists = stat(target.c_str(), &t.st) == 0;
  if (t.exists && S_ISDIR(t.st.st_mode)) {
    errno = EISDIR;
    return Route::kRefuse;
  }
  if (t.exists && access(target.c_str(), W_OK) != 0) return Route::kRefuse;
  if (t.exists && !S_ISREG(t.st.st_mode)) return Route::kInPlace;
  struct stat link;
  if (lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    char* real = t.exists ? realpath(target.c_str(), nullptr) : nullptr;
    if (real == nullptr) return Route::kInPlace;
    t.path = real;
    std::free(real);
  }
  return Route::kReplace;
}

// The directory of `path` and the name of the file in it. The temporary's
// name is shortened, the target's is not: a name that fopen would refuse
// must fail here, not at the rename. On false `base` is empty.
bool split_target(const std::string& path, std::string& dir, std::string& base) {
  split(path, dir, base);
  if (base.empty()) {
    errno = EISDIR;
    return false;
  }
  if (base.size() > NAME_MAX) {
    base.clear();
    errno = ENAMETOOLONG;
    return false;
  }
  return true;
}

// A descriptor of the directory, only used to name files in it: no read
// permission needed where O_PATH exists.
int open_directory(const std::string& dir) {
#ifdef O_PATH
  return ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
  return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
}

// Creates a new temporary for `base` in the directory, with 0666 less the
// umask as fopen creates a file, and returns its descriptor; `name` is the
// last name tried. -1 with errno set when no temporary could be created.
int create_temporary(int dir_fd, const std::string& base, std::string& name) {
  int fd = -1;
  for (unsigned attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    name = temporary_for(base);
    fd = openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  return fd;
}

}  // namespace

Output::~Output() { abandon(); }

void Output::release() {
  unregister_pending(pending_slot_);
  pending_slot_ = -1;
  if (dir_fd_ >= 0) close(dir_fd_);
  dir_fd_ = -1;
  temp_name_.clear();
  target_name_.clear();
}

bool Output::open(const std::string& target) {
  abandon();
  Target t;
  switch (choose_route(target, t)) {
    case Route::kRefuse:
      return false;
    case Route::kInPlace:
      return open_in_place(target);
    case Route::kReplace:
      break;
  }

  std::string dir;
  if (!split_target(t.path, dir, target_name_)) return false;
  dir_fd_ = open_directory(dir);
  if (dir_fd_ < 0) {
    release();
    return false;
  }
  const int fd = create_temporary(dir_fd_, target_name_, temp_name_);
  if (fd < 0) {
    const int saved = errno;
    release();
    if (t.exists && (saved == EACCES || saved == EPERM)) {
      // A directory we may not create files in, holding a file we may
      // write: that file is written in place, as fopen would write it. Such
      // a write is not whole, but refusing it would lose a result the user
      // has made room for.
      return open_in_place(target);
    }
    errno = saved;
    return false;
  }
  pending_slot_ = register_pending(dir_fd_, temp_name_);
  if (t.exists) fchmod(fd, t.st.st_mode & 0777);  // the old file's permissions
  return adopt_temporary(fd);
}

bool Output::open_in_place(const std::string& target) {
  file_ = std::fopen(target.c_str(), "w");
  return file_ != nullptr;
}

bool Output::adopt_temporary(int fd) {
  file_ = fdopen(fd, "w");
  if (file_ != nullptr) return true;
  const int saved = errno;
  close(fd);
  unlinkat(dir_fd_, temp_name_.c_str(), 0);
  release();
  errno = saved;
  return false;
}

bool Output::commit() {
  if (file_ == nullptr) return false;
  std::FILE* f = file_;
  file_ = nullptr;
  bool ok = std::fflush(f) == 0 && std::ferror(f) == 0;
  if (dir_fd_ < 0) {
    // Written in place (a device or a pipe): nothing to rename.
    return std::fclose(f) == 0 && ok;
  }
  // On disk before it takes the target's name, so that a crash right after
  // the rename cannot leave an empty file under it. A file system that
  // cannot sync (EINVAL) holds the data as well as it can.
  if (ok && fsync(fileno(f)) != 0 && errno != EINVAL) ok = false;
  if (std::fclose(f) != 0) ok = false;
  if (ok) ok = renameat(dir_fd_, temp_name_.c_str(), dir_fd_, target_name_.c_str()) == 0;
  const int saved = errno;
  if (!ok) unlinkat(dir_fd_, temp_name_.c_str(), 0);
  release();
  errno = saved;
  return ok;
}

void Output::abandon() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  if (dir_fd_ >= 0 && !temp_name_.empty()) unlinkat(dir_fd_, temp_name_.c_str(), 0);
  release();
}

void remove_open_temporaries() noexcept {
  for (PendingSlot& slot : pending) {
    if (slot.in_use) unlinkat(slot.dir_fd, slot.name, 0);
  }
}

}  // namespace whole_file
