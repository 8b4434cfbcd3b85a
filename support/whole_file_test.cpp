#include "support/whole_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class Scratch {
 public:
  Scratch() {
    std::string templ = (fs::temp_directory_path() / "whole-file-XXXXXX").string();
    EXPECT_NE(mkdtemp(templ.data()), nullptr);
    path_ = templ;
  }
  ~Scratch() {
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(path_, ec)) {
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  fs::path operator/(const std::string& name) const { return path_ / name; }
  const fs::path& path() const { return path_; }

  // Every name in the directory, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(path_)) v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
  }

 private:
  fs::path path_;
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

unsigned mode_of(const fs::path& p) {
  struct stat st;
  EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

bool write_whole(const fs::path& target, const std::string& text) {
  whole_file::Output out;
  if (!out.open(target.string())) return false;
  std::fputs(text.c_str(), out.file());
  return out.commit();
}

// Whether the permission bits keep this process out; root ignores them.
bool permissions_bind() {
  Scratch s;
  const fs::path probe = s / "probe";
  put(probe, "");
  chmod(probe.c_str(), 0444);
  return access(probe.c_str(), W_OK) != 0;
}

TEST(WholeFile, NewAndReplacedFilesHoldExactlyWhatWasWritten) {
  Scratch s;
  const fs::path target = s / "result.txt";
  ASSERT_TRUE(write_whole(target, "first\n"));
  EXPECT_EQ(slurp(target), "first\n");
  ASSERT_TRUE(write_whole(target, "2\n"));  // shorter: nothing of the old file remains
  EXPECT_EQ(slurp(target), "2\n");
  ASSERT_TRUE(write_whole(target, ""));
  EXPECT_EQ(slurp(target), "");
  EXPECT_EQ(s.names(), std::vector<std::string>{"result.txt"});
}

TEST(WholeFile, BinaryContentIsKept) {
  Scratch s;
  std::string bytes;
  for (int k = 0; k < 256; ++k) bytes.push_back(static_cast<char>(k));
  whole_file::Output out;
  ASSERT_TRUE(out.open((s / "b.pgm").string()));
  std::fwrite(bytes.data(), 1, bytes.size(), out.file());
  ASSERT_TRUE(out.commit());
  EXPECT_EQ(slurp(s / "b.pgm"), bytes);
}

// The temporary is in the target's directory while the write goes on, and
// the target keeps its old content until the commit.
TEST(WholeFile, TargetUnchangedUntilCommit) {
  Scratch s;
  const fs::path target = s / "c.txt";
  put(target, "old");
  whole_file::Output out;
  ASSERT_TRUE(out.open(target.string()));
  std::fputs("new content", out.file());
  std::fflush(out.file());
  EXPECT_EQ(slurp(target), "old");
  EXPECT_EQ(s.names(), (std::vector<std::string>{out.temporary_name(), "c.txt"}));
  EXPECT_EQ(slurp(s / out.temporary_name()), "new content");
  ASSERT_TRUE(out.commit());
  EXPECT_EQ(slurp(target), "new content");
  EXPECT_EQ(s.names(), std::vector<std::string>{"c.txt"});
}

TEST(WholeFile, AbandonedWriteLeavesTheOldFileAndNoTemporary) {
  Scratch s;
  put(s / "keep.txt", "good data\n");
  {
    whole_file::Output out;
    ASSERT_TRUE(out.open((s / "keep.txt").string()));
    std::fputs("half", out.file());
    // goes out of scope without commit
  }
  EXPECT_EQ(slurp(s / "keep.txt"), "good data\n");
  EXPECT_EQ(s.names(), std::vector<std::string>{"keep.txt"});
  {
    whole_file::Output out;
    ASSERT_TRUE(out.open((s / "new.txt").string()));
    std::fputs("half", out.file());
    out.abandon();
    EXPECT_EQ(out.file(), nullptr);
    EXPECT_FALSE(out.commit());
  }
  EXPECT_EQ(s.names(), std::vector<std::string>{"keep.txt"});
}

// A write that fails half-way (here at a file size limit, as on a full
// disk) is reported at the commit and leaves the old file whole.
TEST(WholeFile, FailedWriteKeepsTheOldFile) {
  Scratch s;
  const fs::path target = s / "projections.txt";
  const std::string old(3000, 'o');
  put(target, old);

  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  void (*saved_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool committed = true;
  {
    whole_file::Output out;
    const bool opened = out.open(target.string());
    if (opened) {
      for (int k = 0; k < 500; ++k) std::fputs("0123456789", out.file());
      committed = out.commit();
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, saved_handler);
    ASSERT_TRUE(opened);
  }
  EXPECT_FALSE(committed);
  EXPECT_EQ(slurp(target), old);
  EXPECT_EQ(s.names(), std::vector<std::string>{"projections.txt"});
}

// A new file gets 0666 less the umask, as fopen would create it; a replaced
// file keeps its permission bits.
TEST(WholeFile, PermissionsAreThoseFopenWouldLeave) {
  for (mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
    Scratch s;
    const mode_t old_mask = umask(mask);
    const bool written = write_whole(s / "new.txt", "x");
    umask(old_mask);
    ASSERT_TRUE(written);
    EXPECT_EQ(mode_of(s / "new.txt"), 0666u & ~mask) << std::oct << mask;
  }
  Scratch s;
  for (unsigned mode : {0640u, 0600u, 0664u, 0755u}) {
    const fs::path target = s / "old.txt";
    put(target, "old");
    ASSERT_EQ(chmod(target.c_str(), mode), 0);
    ASSERT_TRUE(write_whole(target, "new"));
    EXPECT_EQ(mode_of(target), mode) << std::oct << mode;
    EXPECT_EQ(slurp(target), "new");
  }
}

// Whatever fopen(target, "w") refuses is refused, and nothing is created.
TEST(WholeFile, RefusedTargets) {
  Scratch s;
  fs::create_directory(s / "dir");
  put(s / "plain", "p");
  struct Row {
    const char* what;
    std::string target;
  };
  const Row rows[] = {
      {"a directory", (s / "dir").string()},
      {"a directory with a slash", (s / "dir").string() + "/"},
      {"a missing directory", (s / "missing" / "f.txt").string()},
      {"a file as directory", (s / "plain" / "f.txt").string()},
      {"a name ending in a slash", (s / "nofile").string() + "/"},
      {"the empty name", ""},
  };
  for (const Row& row : rows) {
    whole_file::Output out;
    EXPECT_FALSE(out.open(row.target)) << row.what;
    EXPECT_EQ(out.file(), nullptr) << row.what;
    EXPECT_FALSE(out.commit()) << row.what;
  }
  EXPECT_EQ(s.names(), (std::vector<std::string>{"dir", "plain"}));
  EXPECT_TRUE(fs::is_empty(s / "dir"));
  EXPECT_EQ(slurp(s / "plain"), "p");
}

TEST(WholeFile, PermissionRefusals) {
  if (!permissions_bind()) GTEST_SKIP() << "permission bits do not bind this user (root)";
  Scratch s;
  put(s / "readonly.txt", "keep");
  chmod((s / "readonly.txt").c_str(), 0444);
  fs::create_directory(s / "closed");
  chmod((s / "closed").c_str(), 0555);
  whole_file::Output out;
  EXPECT_FALSE(out.open((s / "readonly.txt").string()));
  EXPECT_FALSE(out.open((s / "closed" / "f.txt").string()));
  EXPECT_EQ(slurp(s / "readonly.txt"), "keep");
  EXPECT_EQ(s.names(), (std::vector<std::string>{"closed", "readonly.txt"}));
  EXPECT_TRUE(fs::is_empty(s / "closed"));
}

// A file we may write in a directory we may not create files in is written
// in place, as fopen would write it: no temporary can stand beside it.
TEST(WholeFile, WritableFileInAClosedDirectoryIsWrittenInPlace) {
  if (!permissions_bind()) GTEST_SKIP() << "permission bits do not bind this user (root)";
  Scratch s;
  fs::create_directory(s / "closed");
  put(s / "closed" / "result.txt", "old contents");
  chmod((s / "closed").c_str(), 0555);
  ASSERT_TRUE(write_whole(s / "closed" / "result.txt", "new"));
  EXPECT_EQ(slurp(s / "closed" / "result.txt"), "new");
  EXPECT_EQ(fs::directory_iterator(s / "closed")->path().filename(), "result.txt");
  chmod((s / "closed").c_str(), 0755);
}

// A link is written through: the file it names is replaced, the link stays.
// A link to nothing creates the file it names, as fopen does.
TEST(WholeFile, SymbolicLinksAreFollowed) {
  Scratch s;
  fs::create_directory(s / "real");
  put(s / "real" / "data.txt", "old");
  fs::create_symlink("real/data.txt", s / "link.txt");
  ASSERT_TRUE(write_whole(s / "link.txt", "new"));
  EXPECT_TRUE(fs::is_symlink(s / "link.txt"));
  EXPECT_EQ(slurp(s / "real" / "data.txt"), "new");
  EXPECT_EQ(s.names(), (std::vector<std::string>{"link.txt", "real"}));
  EXPECT_EQ(fs::directory_iterator(s / "real")->path().filename(), "data.txt");

  fs::create_symlink("real/later.txt", s / "dangling.txt");
  ASSERT_TRUE(write_whole(s / "dangling.txt", "made"));
  EXPECT_TRUE(fs::is_symlink(s / "dangling.txt"));
  EXPECT_EQ(slurp(s / "real" / "later.txt"), "made");
}

TEST(WholeFile, DevicesAreWrittenAsTheyAre) {
  ASSERT_TRUE(write_whole("/dev/null", "discarded"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// The target's directory is fixed at open: a program that changes its
// working directory in between still writes where it meant to.
TEST(WholeFile, WorkingDirectoryChangeBetweenOpenAndCommit) {
  Scratch s;
  fs::create_directory(s / "out");
  const fs::path start = fs::current_path();
  fs::current_path(s.path());
  whole_file::Output out;
  const bool opened = out.open("out/result.pgm");
  fs::current_path(s / "out");
  bool committed = false;
  if (opened) {
    std::fputs("P5", out.file());
    committed = out.commit();
  }
  fs::current_path(start);
  ASSERT_TRUE(opened);
  ASSERT_TRUE(committed);
  EXPECT_EQ(slurp(s / "out" / "result.pgm"), "P5");
  EXPECT_EQ(s.names(), std::vector<std::string>{"out"});
}

// What a handler about to end the process calls: the open temporaries go,
// the targets stay as they were.
TEST(WholeFile, OpenTemporariesCanBeRemovedAtOnce) {
  Scratch s;
  put(s / "a.txt", "a");
  whole_file::Output a, b;
  ASSERT_TRUE(a.open((s / "a.txt").string()));
  ASSERT_TRUE(b.open((s / "b.txt").string()));
  std::fputs("partial", a.file());
  EXPECT_EQ(s.names().size(), 3u);
  whole_file::remove_open_temporaries();
  EXPECT_EQ(s.names(), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(slurp(s / "a.txt"), "a");
  // The temporary is gone, so the commit cannot rename it.
  EXPECT_FALSE(a.commit());
  EXPECT_EQ(slurp(s / "a.txt"), "a");
  b.abandon();
  // Nothing is registered any more.
  whole_file::Output c;
  ASSERT_TRUE(c.open((s / "c.txt").string()));
  ASSERT_TRUE(c.commit());
  whole_file::remove_open_temporaries();
  EXPECT_EQ(s.names(), (std::vector<std::string>{"a.txt", "c.txt"}));
}

// The temporary's name is derived from the target's but stays within the
// longest name a directory entry may have.
TEST(WholeFile, LongestNames) {
  Scratch s;
  const std::string name(255, 'n');
  ASSERT_TRUE(write_whole(s / name, "long"));
  EXPECT_EQ(slurp(s / name), "long");
  EXPECT_EQ(s.names(), std::vector<std::string>{name});
  whole_file::Output out;
  EXPECT_FALSE(out.open((s / (name + "x")).string()));
  EXPECT_EQ(s.names(), std::vector<std::string>{name});
}

// Reopening an Output abandons what it had open.
TEST(WholeFile, ReopenAbandonsThePreviousTemporary) {
  Scratch s;
  whole_file::Output out;
  ASSERT_TRUE(out.open((s / "one.txt").string()));
  std::fputs("one", out.file());
  ASSERT_TRUE(out.open((s / "two.txt").string()));
  std::fputs("two", out.file());
  ASSERT_TRUE(out.commit());
  EXPECT_EQ(s.names(), std::vector<std::string>{"two.txt"});
  EXPECT_EQ(slurp(s / "two.txt"), "two");
}

}  // namespace
