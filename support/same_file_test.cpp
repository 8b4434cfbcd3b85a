#include "support/same_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_support/program_runner.h"

namespace {

namespace fs = std::filesystem;

// Each row: two names in a directory holding a file "in", a directory "d",
// a link "to_in" to "in", a link "to_new" to the missing "new", a hard link
// "hard" to "in" and a link "dir_link" to "d".
TEST(SameFile, Names) {
  test_support::TempFolder dir;
  test_support::write_file(dir / "in", "x");
  fs::create_directory(dir / "d");
  test_support::write_file(dir / "d/f", "y");
  fs::create_symlink("in", dir / "to_in");
  fs::create_symlink("new", dir / "to_new");
  fs::create_hard_link(dir / "in", dir / "hard");
  fs::create_directory_symlink("d", dir / "dir_link");
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"in", "in", true},          {"in", "./d/../in", true}, {"to_in", "in", true},
      {"hard", "in", true},        {"to_new", "new", true},  // writing the link creates "new"
      {"dir_link/f", "d/f", true},                           // through a linked directory
      {"dir_link/g", "d/g", true},                           // neither exists yet
      {"in", "d/f", false},        {"new", "other", false},   {"to_new", "in", false},
  };
  for (const Case& c : cases) {
    const std::string a = (dir / c.a).string(), b = (dir / c.b).string();
    EXPECT_EQ(same_file::same(a, b), c.same) << c.a << " " << c.b;
    EXPECT_EQ(same_file::same(b, a), c.same) << c.b << " " << c.a;
  }
}

}  // namespace
