#pragma once
// A fresh folder of its own for one test, under the system's temporary
// folder: made with mkdtemp (so that tests of one binary running at once in
// several processes never meet), removed with everything in it when the
// object goes, even what a test closed to its owner.

#include <filesystem>
#include <string>

namespace test_support {

class TempFolder {
 public:
  // `prefix` starts the folder's name, for a person looking at what a
  // crashed test left.
  explicit TempFolder(const std::string& prefix = "reconbench");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of `name` in the folder.
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace test_support
