#pragma once
// A small file system of its own for the tests of full disks: a tmpfs of a
// few kilobytes mounted on a fresh directory, when this process may mount
// (root, and a container that lets it); unmounted and removed when the
// object goes. Where no mount is permitted, mounted() is false and a test
// falls back to a file size limit (spawned::Options::file_size_limit),
// which makes writes fail the same way.

#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "test_support/program_runner.h"

namespace small_fs {

class SmallFileSystem {
 public:
  explicit SmallFileSystem(unsigned long bytes) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    mounted_ = mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) umount(dir_.path().c_str());
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool mounted() const { return mounted_; }
  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path operator/(const std::string& name) const { return dir_.path() / name; }

  // Fills the file system with a file "filler" until at most `left` bytes
  // remain free.
  void fill_leaving(unsigned long left) {
    const std::filesystem::space_info space = std::filesystem::space(dir_.path());
    if (space.available <= left) return;
    test_support::write_file(dir_ / "filler", std::string(space.available - left, 'f'));
  }

 private:
  test_support::TempFolder dir_;
  bool mounted_ = false;
};

}  // namespace small_fs
