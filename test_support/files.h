#pragma once
// Whole files for tests: what a program or a writer left, byte for byte,
// and the files a test sets up.

#include <filesystem>
#include <string>

namespace test_support {

// The bytes of `path`; "" when it cannot be read.
std::string read_file(const std::filesystem::path& path);
// Writes `text` as the whole of `path` (binary); returns the path as text.
std::string write_file(const std::filesystem::path& path, const std::string& text);

}  // namespace test_support
