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
  if (target.empty()) {
    errno = ENOENT;
    return false;
  }

  std::string path = target;
  struct stat st;
  const bool exists = stat(target.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  if (exists && access(target.c_str(), W_OK) != 0) return false;
  if (exists && !S_ISREG(st.st_mode)) {
    // A device, a pipe or a socket (/dev/null, /dev/stdout) cannot be
    // replaced; it is written as it is.
    file_ = std::fopen(target.c_str(), "w");
    return file_ != nullptr;
  }
  struct stat link;
  if (lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    // Replace the file the link names, not the link. A link that names
    // nothing, or a file without a name, is written through as fopen would.
    char* real = exists ? realpath(target.c_str(), nullptr) : nullptr;
    if (real == nullptr) {
      file_ = std::fopen(target.c_str(), "w");
      return file_ != nullptr;
    }
    path = real;
    std::free(real);
  }

  std::string dir;
  split(path, dir, target_name_);
  if (target_name_.empty()) {
    errno = EISDIR;
    return false;
  }
  // The temporary's name is shortened, the target's is not: a name that
  // fopen would refuse must fail here, not at the rename.
  if (target_name_.size() > NAME_MAX) {
    target_name_.clear();
    errno = ENAMETOOLONG;
    return false;
  }
#ifdef O_PATH
  // Only used to name files in it: no read permission needed.
  dir_fd_ = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
  dir_fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
  if (dir_fd_ < 0) {
    release();
    return false;
  }

  int fd = -1;
  for (unsigned attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temp_name_ = temporary_for(target_name_);
    // 0666 less the umask, as fopen creates a file.
    fd = openat(dir_fd_, temp_name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    const int saved = errno;
    release();
    if (exists && (saved == EACCES || saved == EPERM)) {
      // A directory we may not create files in, holding a file we may
      // write: that file is written in place, as fopen would write it. Such
      // a write is not whole, but refusing it would lose a result the user
      // has made room for.
      file_ = std::fopen(target.c_str(), "w");
      return file_ != nullptr;
    }
    errno = saved;
    return false;
  }
  pending_slot_ = register_pending(dir_fd_, temp_name_);
  if (exists) fchmod(fd, st.st_mode & 0777);  // the old file's permissions
  file_ = fdopen(fd, "w");
  if (file_ == nullptr) {
    const int saved = errno;
    close(fd);
    unlinkat(dir_fd_, temp_name_.c_str(), 0);
    release();
    errno = saved;
    return false;
  }
  return true;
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
