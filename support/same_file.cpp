#include "support/same_file.h"

#include <sys/stat.h>

#include <system_error>

namespace fs = std::filesystem;

namespace same_file {

fs::path resolved(const std::string& name) {
  std::error_code error;
  fs::path path = fs::absolute(name, error);
  if (error) return fs::path(name).lexically_normal();
  for (int links = 0; links < 40; ++links) {
    // The directories on the way are followed by weakly_canonical; the last
    // element is followed here even when its target does not exist yet.
    path = fs::weakly_canonical(path.parent_path(), error) / path.filename();
    if (error) break;
    if (!fs::is_symlink(fs::symlink_status(path, error)) || error) break;
    const fs::path target = fs::read_symlink(path, error);
    if (error) break;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return path.lexically_normal();
}

bool same(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0) {
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  }
  return resolved(a) == resolved(b);
}

}  // namespace same_file
