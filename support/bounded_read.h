#pragma once
// Reading a control or settings file whole, up to a bound. The programs'
// readers of such files (init.t, parameters.t, conf.txt, penalty.t) take
// lines and numbers from a C stream until the file ends; a file of endless
// bytes (/dev/zero, a runaway pipe) would keep them reading for ever. Such a
// file is read into memory first, at most kLimit bytes, and the readers get
// a stream over that copy, so what they see of a file within the bound is
// exactly what they would have read from it.

#include <cstddef>
#include <string>

#include "support/c_file.h"

namespace bounded_read {

// The largest control or settings file accepted: 64 MiB, far more than any
// such file holds (a few hundred bytes) and little enough to hold in memory.
constexpr std::size_t kLimit = std::size_t{64} << 20;

// A stream over the whole content of `path`, as std::fopen(path, "r") would
// give it. Null with errno set when fopen would fail (ENOENT, EACCES ...),
// and with EFBIG when the file holds more than `limit` bytes; then no more
// than limit + 1 bytes have been read. A read that fails part-way (a
// directory) gives what was read before it, then the end of the stream, as
// a reader of the file itself would find no more.
c_file::File open(const std::string& path, std::size_t limit = kLimit);

// Why open() failed, for a message: "larger than 64 MiB" for EFBIG at the
// default bound, otherwise the system's reason (strerror).
std::string reason(int error, std::size_t limit = kLimit);

}  // namespace bounded_read
