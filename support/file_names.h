#pragma once
// What a file's name says, read from the text alone.

#include <string>

namespace file_names {

// Where the extension of `path`'s last component begins (its dot), or
// path.size() when that component has none: "a/b.npy" -> 3, "a.d/b" -> 5,
// ".hidden" -> 7.
inline std::size_t extension_at(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || dot <= base) return path.size();
  return dot;
}

}  // namespace file_names
