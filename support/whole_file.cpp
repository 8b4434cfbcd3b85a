#include "support/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "support/fatal_signals.h"

namespace whole_file {

namespace {

// Temporaries open at this moment, so that a handler of a fatal signal can
// remove them. A slot is claimed (1), filled completely and only then marked
// as holding a temporary (2); it is freed only after the temporary has been
// renamed or removed. The handler therefore never sees half a name. A
// program writes one file at a time, or a pair; sixteen slots leave room,
// and an open() that finds them all taken fails (EMFILE) rather than leave
// a temporary no handler could find.
struct PendingSlot {
  std::atomic<int> state{0};  // 0: free, 1: being filled, 2: holds a temporary
  int dir_fd = -1;
  char name[NAME_MAX + 1] = {};
};
static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the slots");
constexpr int kSlots = 16;
PendingSlot pending[kSlots];

int register_pending(int dir_fd, const std::string& name) {
  if (name.size() > NAME_MAX) return -1;
  for (int k = 0; k < kSlots; ++k) {
    int expected = 0;
    if (!pending[k].state.compare_exchange_strong(expected, 1)) continue;
    pending[k].dir_fd = dir_fd;
    std::memcpy(pending[k].name, name.c_str(), name.size() + 1);
    pending[k].state.store(2);
    return k;
  }
  return -1;
}

void unregister_pending(int slot) {
  if (slot >= 0) pending[slot].state.store(0);
}

// Unique among running processes (the pid) and within this one (the
// counter); O_EXCL catches a leftover of an earlier process with our pid.
// The target's name is shortened so that the whole stays within NAME_MAX.
std::string temporary_for(const std::string& base) {
  static std::atomic<unsigned> counter{0};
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
  kInPlace,  // the target itself, as fopen(target, "w") writes it
  kReplace,  // a temporary beside `path` is renamed over it
};

// What the target is before it is written.
struct Target {
  bool exists = false;
  struct stat st {};  // the target's status (through a link) when it exists
  std::string path;   // the file to replace: the target, or the file its link names
};

// Looks at the target as fopen would and chooses its route. A device, a
// pipe or a socket (/dev/null, /dev/stdout) cannot be replaced. A link is replaced by the file it
// names, not by itself; a link that names nothing, or a file without a name, is written through as
// fopen would.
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

// Opens an existing target for writing in place without O_CREAT, so that
// a directory's protection of other users' files against creation
// (protected_regular) does not refuse what truncating may do; a missing one
// is created as fopen would create it.
int open_target_for_writing(int dir_fd, const char* name) {
  int fd = openat(dir_fd, name, O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT)
    fd = openat(dir_fd, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return fd;
}

// write(2) until everything is out.
bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Copies everything in `from` to `to`.
bool copy_contents(int from, int to) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = read(from, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!write_all(to, buffer, static_cast<std::size_t>(n))) return false;
  }
}

// On disk, so that a crash right after cannot leave an empty file. A file
// system that cannot sync (EINVAL) holds the data as well as it can.
std::atomic<SyncCall> sync_call{&fsync};
bool synced(int fd) { return sync_call.load()(fd) == 0 || errno == EINVAL; }

void cleanup_on_fatal_signal() noexcept { remove_open_temporaries(); }

}  // namespace

Output::~Output() { abandon(); }

void Output::release() {
  unregister_pending(pending_slot_);
  pending_slot_ = -1;
  if (dir_fd_ >= 0) close(dir_fd_);
  dir_fd_ = -1;
  temp_name_.clear();
  target_name_.clear();
  change_owner_ = false;
  copy_over_ = false;
  state_ = State::kIdle;
}

bool Output::open(const std::string& target) {
  abandon();
  target_ = target;
  Target t;
  switch (choose_route(target, t)) {
    case Route::kRefuse:
      return false;
    case Route::kInPlace:
      return open_in_place(target, t.exists);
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
  const int fd = create_registered_temporary();
  if (fd < 0) {
    const int saved = errno;
    release();
    if (t.exists && (saved == EACCES || saved == EPERM)) {
      // A directory we may not create files in, holding a file we may
      // write: that file is written in place, as fopen would write it. Such
      // a write is not whole, but refusing it would lose a result the user
      // has made room for.
      return open_in_place(target, true);
    }
    errno = saved;
    return false;
  }
  if (t.exists) keep_old_file(fd, t.st);
  return adopt_temporary(fd);
}

// The new file gets the old one's permission bits now, while it is ours; its
// owner and group only just before it takes the old one's name, so that
// until then we may remove it even in a sticky directory. An old file with
// other hard links is not replaced but overwritten with the new content, so
// that every name of it sees that.
void Output::keep_old_file(int fd, const struct stat& old) {
  fchmod(fd, old.st_mode & 0777);
  struct stat now;
  if (fstat(fd, &now) == 0) {
    own_owner_ = {now.st_uid, now.st_gid};
    final_owner_ = {old.st_uid, old.st_gid};
    change_owner_ = now.st_uid != old.st_uid || now.st_gid != old.st_gid;
  }
  copy_over_ = old.st_nlink > 1;
}

int Output::create_registered_temporary() {
  // From the moment the temporary exists until its name is registered, a
  // fatal signal waits: its handler could not find the file yet.
  fatal_signals::arm(cleanup_on_fatal_signal);
  const fatal_signals::Blocked blocked;
  int fd = -1;
  for (unsigned attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temp_name_ = temporary_for(target_name_);
    fd = openat(dir_fd_, temp_name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return -1;
  pending_slot_ = register_pending(dir_fd_, temp_name_);
  if (pending_slot_ < 0) {
    close(fd);
    unlinkat(dir_fd_, temp_name_.c_str(), 0);
    errno = EMFILE;
    return -1;
  }
  return fd;
}

bool Output::open_in_place(const std::string& target, bool exists) {
  const int fd = exists ? ::open(target.c_str(), O_WRONLY | O_TRUNC)
                        : ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return false;
  file_ = fdopen(fd, "w");
  if (file_ == nullptr) {
    const int saved = errno;
    close(fd);
    errno = saved;
    return false;
  }
  state_ = State::kWriting;
  return true;
}

bool Output::adopt_temporary(int fd) {
  file_ = fdopen(fd, "w");
  if (file_ != nullptr) {
    state_ = State::kWriting;
    return true;
  }
  const int saved = errno;
  close(fd);
  unlinkat(dir_fd_, temp_name_.c_str(), 0);
  release();
  errno = saved;
  return false;
}

bool Output::finish() {
  if (state_ == State::kWritten) return true;
  if (state_ != State::kWriting) return false;
  std::FILE* f = file_;
  file_ = nullptr;
  bool ok = std::fflush(f) == 0 && std::ferror(f) == 0;
  if (ok && dir_fd_ >= 0 && !synced(fileno(f))) ok = false;
  if (std::fclose(f) != 0) ok = false;
  const int saved = errno;
  if (ok) {
    state_ = State::kWritten;
  } else {
    if (dir_fd_ >= 0) unlinkat(dir_fd_, temp_name_.c_str(), 0);
    release();
  }
  errno = saved;
  return ok;
}

bool Output::install() {
  if (state_ != State::kWritten) return false;
  if (dir_fd_ < 0) {
    state_ = State::kIdle;  // written in place: nothing to rename
    return true;
  }
  bool renamed = false;
  if (!copy_over_) {
    // Root may give the new file to anyone, another user only to a group
    // of its own; where we may not, the old file is overwritten instead.
    const bool owned = !change_owner_ || chown_temporary(final_owner_);
    renamed = owned && renameat(dir_fd_, temp_name_.c_str(), dir_fd_, target_name_.c_str()) == 0;
    const bool refused = errno == EACCES || errno == EPERM || errno == EBUSY;
    if (!renamed && owned && change_owner_) chown_temporary(own_owner_);
    copy_over_ = !renamed && refused;
  }
  const bool ok = renamed || (copy_over_ && copy_over_target());
  const int saved = errno;
  if (!renamed) unlinkat(dir_fd_, temp_name_.c_str(), 0);
  release();
  errno = saved;
  return ok;
}

bool Output::chown_temporary(const Owner& o) {
  return fchownat(dir_fd_, temp_name_.c_str(), o.uid, o.gid, AT_SYMLINK_NOFOLLOW) == 0;
}

// Where the new file may not take the old one's place (other hard links,
// an owner we may not give it, a sticky directory that refuses the rename,
// a mount point), the complete temporary is copied over the target. That is
// as whole as writing in place can be: the data is complete and on disk
// before the target is touched, and no fatal signal stops the copy half-way
// (it takes effect after, when the temporary is removed).
bool Output::copy_over_target() {
  const fatal_signals::Blocked blocked;
  const int from = openat(dir_fd_, temp_name_.c_str(), O_RDONLY | O_CLOEXEC);
  if (from < 0) return false;
  const int to = open_target_for_writing(dir_fd_, target_name_.c_str());
  bool ok = to >= 0 && copy_contents(from, to) && synced(to);
  const int saved = errno;
  if (to >= 0 && close(to) != 0 && ok) ok = false;
  close(from);
  if (!ok) errno = saved;
  return ok;
}

bool Output::commit() { return finish() && install(); }

SyncCall replace_sync_call(SyncCall call) { return sync_call.exchange(call ? call : &fsync); }

void Output::abandon() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  if (dir_fd_ >= 0 && !temp_name_.empty()) unlinkat(dir_fd_, temp_name_.c_str(), 0);
  release();
}

Output* commit_both(Output& first, Output& second) {
  const bool first_ok = first.finish();
  const int first_errno = errno;
  const bool second_ok = second.finish();
  const int second_errno = errno;
  if (!first_ok || !second_ok) {
    first.abandon();
    second.abandon();
    errno = first_ok ? second_errno : first_errno;
    return first_ok ? &second : &first;
  }
  if (!first.install()) {
    const int saved = errno;
    second.abandon();
    errno = saved;
    return &first;
  }
  return second.install() ? nullptr : &second;
}

void remove_open_temporaries() noexcept {
  for (PendingSlot& slot : pending) {
    if (slot.state.load() == 2) unlinkat(slot.dir_fd, slot.name, 0);
  }
}

}  // namespace whole_file
