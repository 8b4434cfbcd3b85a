/*
 * Writes a log line by line through a bare file descriptor, with no user-space buffer that could
 * hold back part of a row. open or reopen must succeed before rows are taken; both drop a file
 * already open. The descriptor is the only state: a failed write closes it and sets it to -1,
 * after which row refuses further lines.
 */
#include "support/progress_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace progress_log {

CsvLog::~CsvLog() {
  if (fd_ >= 0) ::close(fd_);
}

bool CsvLog::open(const std::string& path, const char* header) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) return false;
  std::string line = header;
  line += '\n';
  return write_line(line.data(), line.size());
}

bool CsvLog::reopen(const std::string& path, long long length) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd_ < 0) return false;
  const off_t end = ::lseek(fd_, 0, SEEK_END);
  // ftruncate would lengthen a short file with zero bytes, so the length is compared first.
  if (end < 0 || end < length || ::ftruncate(fd_, length) != 0 ||
      ::lseek(fd_, length, SEEK_SET) != length) {
    // A file that is too short sets no errno, so EINVAL stands in; the value is saved because
    // close may change it.
    const int saved = end >= 0 && end < length ? EINVAL : errno;
    ::close(fd_);
    fd_ = -1;
    errno = saved;
    return false;
  }
  return true;
}

long long CsvLog::length() const { return fd_ >= 0 ? ::lseek(fd_, 0, SEEK_CUR) : -1; }

bool CsvLog::row(const char* format, ...) {
  if (fd_ < 0) return false;
  char small[512];
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  // The first vsnprintf uses up `args`, so a second pass needs its own copy.
  va_copy(again, args);
  const int length = std::vsnprintf(small, sizeof small - 1, format, args);
  va_end(args);
  bool ok = false;
  // The line end replaces the terminating zero: up to 510 characters fit here, longer rows are
  // formatted again on the heap.
  if (length >= 0 && static_cast<std::size_t>(length) < sizeof small - 1) {
    small[length] = '\n';
    ok = write_line(small, static_cast<std::size_t>(length) + 1);
  } else if (length >= 0) {
    std::vector<char> large(static_cast<std::size_t>(length) + 2);
    std::vsnprintf(large.data(), large.size(), format, again);
    large[static_cast<std::size_t>(length)] = '\n';
    ok = write_line(large.data(), static_cast<std::size_t>(length) + 1);
  }
  va_end(again);
  return ok;
}

// One write for the whole line: a regular file takes it whole unless the
// disk fills, and a short write is continued until it fails.
bool CsvLog::write_line(const char* text, std::size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(fd_, text, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      const int saved = written < 0 ? errno : ENOSPC;
      ::close(fd_);
      fd_ = -1;
      errno = saved;
      return false;
    }
    text += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace progress_log
