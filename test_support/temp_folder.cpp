#include "test_support/temp_folder.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace test_support {

TempFolder::TempFolder(const std::string& prefix) {
  std::string templ = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (mkdtemp(templ.data()) == nullptr) {
    std::perror("TempFolder: mkdtemp");
    std::abort();
  }
  path_ = templ;
}

// A test may leave folders or files closed to their owner: they are opened
// again first, so that everything can be removed.
TempFolder::~TempFolder() {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  for (const auto& e : fs::recursive_directory_iterator(path_, ec))
    fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

}  // namespace test_support
