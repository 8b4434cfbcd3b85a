#pragma once
// A C stream that is closed when its owner goes away, for the readers and
// writers that use <cstdio> formatting. A writer that must know whether the
// data reached the file closes it itself: std::fclose(file.release()).

#include <cstdio>
#include <memory>

namespace c_file {

struct Closer {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Owns an open stream, or holds nullptr.
using File = std::unique_ptr<std::FILE, Closer>;

// std::fopen(path, mode), owned; nullptr (with errno set) when it fails.
inline File open(const char* path, const char* mode) { return File(std::fopen(path, mode)); }

}  // namespace c_file
