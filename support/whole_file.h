#pragma once
// Whole-file writes: a result or data file is written to a temporary file in
// the same directory and renamed into place only once everything has been
// written, flushed and closed without error. A reader of the target name
// therefore sees either the old file or the complete new one, never a
// truncated mixture, whether the write fails (a full disk, a file size limit)
// or the process is stopped half-way: SIGINT, SIGTERM, SIGHUP and SIGPIPE,
// when they end the process, first remove every temporary that is open
// (support/fatal_signals.h), from the moment it is created.
//
// Opening refuses exactly what fopen(target, "w") refuses (a directory, a
// file we may not write, a directory we may not create the file in). The
// new file gets the mode fopen would leave: an existing target's permission
// bits, otherwise 0666 less the umask; a replaced file keeps its owner and
// group. A symbolic link as the target is followed, so the file it names is
// the one replaced, as fopen would write through it.
//
// Where the new file cannot take the old one's place as it stood, the old
// file is overwritten with the complete new content at the commit (its
// inode, owner, group and other names stay): a file with other hard links,
// a file whose owner or group this process may not give the new one, a
// file the rename may not replace (a sticky directory and another user's
// file, a mount point). The new content is then whole and on disk before
// the target is touched, but a failure while copying (a disk full by then)
// leaves the target truncated.
//
// The target itself is written as fopen would write it, without the
// whole-file guarantee, when it is a device, a pipe or a socket
// (/dev/null, /dev/stdout), or a file we may write in a directory where no
// temporary can be created.

#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace whole_file {

class Output {
 public:
  Output() = default;
  ~Output();  // abandons an uncommitted write
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Creates the temporary for `target`. False when the target cannot be
  // written (see above); nothing is created then.
  bool open(const std::string& target);

  // The temporary, open for writing; null unless open() succeeded and
  // neither commit() nor abandon() has run since.
  std::FILE* file() const { return file_; }

  // Flushes, syncs and closes the temporary and renames it over the target.
  // True when the target now holds everything written. On false the
  // temporary is gone and the target is as it was before open().
  bool commit();

  // The first half of commit(): flushes, syncs and closes the temporary,
  // so that a failed write shows before any target is touched; commit() or
  // commit_both() then only renames. True when everything written is in the
  // temporary (also when it already was); on false it is gone.
  bool finish();

  // Closes and removes the temporary; the target stays as it was. A target
  // written in place keeps what has been written to it.
  void abandon();

  // The target as open() was given it.
  const std::string& target() const { return target_; }

  // The temporary's name relative to its directory, for tests; empty when
  // the target is written in place.
  const std::string& temporary_name() const { return temp_name_; }

 private:
  friend Output* commit_both(Output& first, Output& second);
  enum class State {
    kIdle,     // nothing open
    kWriting,  // file_ is open
    kWritten,  // everything is in the temporary (or the target, in place), closed
  };
  State state_ = State::kIdle;
  std::FILE* file_ = nullptr;
  int dir_fd_ = -1;  // the target's directory, so a change of working directory does not matter
  std::string target_;
  std::string temp_name_;    // empty: written in place
  std::string target_name_;  // relative to dir_fd_
  int pending_slot_ = -1;    // -1: not registered for removal on a fatal signal
  // The owner and group the temporary takes just before its rename (the
  // old file's), and those it was created with, which it keeps while it is
  // written so that it can be removed wherever we may create it.
  struct Owner {
    uid_t uid;
    gid_t gid;
  };
  bool change_owner_ = false;
  Owner final_owner_{}, own_owner_{};
  bool copy_over_ = false;  // the target is overwritten with the temporary, not replaced

  void release();
  // Writes the target itself, without the whole-file guarantee.
  bool open_in_place(const std::string& target, bool exists);
  // Creates and registers the temporary in dir_fd_; -1 with errno set.
  int create_registered_temporary();
  // Takes the temporary's descriptor as file_; on failure removes the
  // temporary and releases everything.
  bool adopt_temporary(int fd);
  // The second half of commit(): the rename, or the copy over the target.
  bool install();
  // What the temporary `fd` keeps of the file it replaces.
  void keep_old_file(int fd, const struct stat& old);
  bool chown_temporary(const Owner& o);
  // Overwrites the target with the closed temporary.
  bool copy_over_target();
};

// Commits two files that belong together (a truth and its projections):
// both are finished completely (unless they already are) before either is
// renamed, `first` before `second`. Null when both targets now hold what was written; otherwise the
// one that failed, with errno set. When a write fails, both temporaries are
// removed and both targets stay as they were. Only a crash between the two
// renames, or a failure of the second rename, leaves `first` new and
// `second` old.
Output* commit_both(Output& first, Output& second);

// The call that puts a written file on disk before it is renamed (fsync).
// Tests put a failing one in its place to see that a lost sync is reported
// as a failed write; null restores fsync. Returns the one it replaces.
using SyncCall = int (*)(int fd);
SyncCall replace_sync_call(SyncCall call);

// Removes every temporary that is open at this moment. Only calls that are
// safe in a signal handler: meant for a handler that is about to end the
// process, so that no temporary is left behind.
void remove_open_temporaries() noexcept;

}  // namespace whole_file
