#pragma once
// Running the built programs in fresh temporary directories, for the
// end-to-end tests.

#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

struct RunResult {
  int status = -1;  // exit status 0 ... 255, or 128 + signal number
  std::string out;  // everything written to standard output
  std::string err;  // everything written to standard error
};

// Runs `exe` with `args` in directory `dir`, standard input from /dev/null.
RunResult run(const std::string& exe, const std::vector<std::string>& args,
              const std::filesystem::path& dir);

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& text);

// The lines of `text`, without their line ends.
std::vector<std::string> lines_of(const std::string& text);
// The names in directory `dir`, sorted.
std::vector<std::string> names_in(const std::filesystem::path& dir);

}  // namespace e2e
