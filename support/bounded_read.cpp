#include "support/bounded_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace bounded_read {

namespace {

// Reads at most `limit` + 1 bytes of `fd` into `data`: one byte more than
// allowed tells a file that is too large from one that is exactly as large.
// Stops at the end or at the first failed read.
void read_up_to(int fd, std::size_t limit, std::vector<char>& data) {
  std::size_t used = 0;
  for (;;) {
    if (used == data.size()) {
      if (data.size() > limit) return;
      data.resize(std::min(limit + 1, std::max<std::size_t>(4096, 2 * data.size())));
    }
    const ssize_t n = read(fd, data.data() + used, data.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    used += static_cast<std::size_t>(n);
  }
  data.resize(used);
}

// A stream that reads `data` and owns it until it closes. (fmemopen would
// put a zero byte over the last one of a buffer it fills.)
struct Copy {
  std::vector<char> data;
  std::size_t at = 0;
};

ssize_t read_copy(void* cookie, char* to, std::size_t size) {
  Copy& copy = *static_cast<Copy*>(cookie);
  const std::size_t n = std::min(size, copy.data.size() - copy.at);
  std::memcpy(to, copy.data.data() + copy.at, n);
  copy.at += n;
  return static_cast<ssize_t>(n);
}

int close_copy(void* cookie) {
  delete static_cast<Copy*>(cookie);
  return 0;
}

c_file::File memory_stream(std::vector<char> data) {
  auto* copy = new Copy{std::move(data)};
  const cookie_io_functions_t io = {read_copy, nullptr, nullptr, close_copy};
  c_file::File f(fopencookie(copy, "r", io));
  if (f == nullptr) delete copy;
  return f;
}

}  // namespace

c_file::File open(const std::string& path, std::size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) > limit) {
    close(fd);
    errno = EFBIG;
    return nullptr;
  }
  std::vector<char> data;
  read_up_to(fd, limit, data);
  close(fd);
  if (data.size() > limit) {
    errno = EFBIG;
    return nullptr;
  }
  return memory_stream(std::move(data));
}

std::string reason(int error, std::size_t limit) {
  if (error != EFBIG) return std::strerror(error);
  if (limit % (std::size_t{1} << 20) == 0) {
    return "larger than " + std::to_string(limit >> 20) + " MiB";
  }
  return "larger than " + std::to_string(limit) + " bytes";
}

}  // namespace bounded_read
