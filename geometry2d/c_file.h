#pragma once
// A C stream that closes itself, for the readers and writers of the 2D text
// files: every way out of a reader closes its file. A writer that must know
// whether closing succeeded takes the stream back with release() and closes
// it itself.

#include <cstdio>
#include <memory>
#include <string>

namespace c_file {

struct Closer {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using Owned = std::unique_ptr<std::FILE, Closer>;

// fopen(name, mode); null when the file cannot be opened.
inline Owned open(const std::string& name, const char* mode) {
  return Owned(std::fopen(name.c_str(), mode));
}

}  // namespace c_file
