/*
 * Moves whole files through binary streams, so no byte is translated.
 */
#include "test_support/files.h"

#include <fstream>
#include <iterator>

namespace test_support {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string write_file(const std::filesystem::path& path, const std::string& text) {
  // The temporary stream closes at the semicolon, flushing the text before the path is returned.
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

}  // namespace test_support
