#pragma once
// Whole-file writes: a result or data file is written to a temporary file in
// the same directory and renamed into place only once everything has been
// written, flushed and closed without error. A reader of the target name
// therefore sees either the old file or the complete new one, never a
// truncated mixture, whether the write fails (a full disk, a file size limit)
// or the process is stopped half-way.
//
// Opening refuses exactly what fopen(target, "w") refuses (a directory, a
// file we may not write, a directory we may not create the file in). An
// existing file we may write in a directory where no temporary can be created
// is written in place, as fopen would, without the whole-file guarantee. The
// new file gets the mode fopen would leave: an existing target's permission
// bits, otherwise 0666 less the umask. A symbolic link as the target is
// followed, so the file it names is the one replaced, as fopen would write
// through it.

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

  // Closes and removes the temporary; the target stays as it was.
  void abandon();

  // The temporary's name relative to its directory, for tests.
  const std::string& temporary_name() const { return temp_name_; }

 private:
  std::FILE* file_ = nullptr;
  int dir_fd_ = -1;  // the target's directory, so a change of working directory does not matter
  std::string temp_name_;
  std::string target_name_;  // relative to dir_fd_
  int pending_slot_ = -1;    // -1: not registered for removal on a fatal signal
  void release();
  // Writes the target itself through fopen, without the whole-file guarantee.
  bool open_in_place(const std::string& target);
  // Takes the temporary's descriptor as file_; on failure removes the
  // temporary and releases everything.
  bool adopt_temporary(int fd);
};

// Removes every temporary that is open at this moment. Only calls that are
// safe in a signal handler: meant for a handler that is about to end the
// process, so that no temporary is left behind.
void remove_open_temporaries() noexcept;

}  // namespace whole_file
