#include "support/whole_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "test_support/program_runner.h"
#include "tests/unprivileged_child.h"

namespace fs = std::filesystem;

namespace {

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

// Hands `p` to the child user of the unprivileged cases, with `mode`.
void give_to_child(const fs::path& p, mode_t mode) {
  const unprivileged::User u = unprivileged::child_user();
  EXPECT_EQ(chown(p.c_str(), u.uid, u.gid), 0) << p;
  EXPECT_EQ(chmod(p.c_str(), mode), 0) << p;
}

// "" when `text` is what `p` holds, otherwise what it holds.
std::string holds(const fs::path& p, const std::string& text) {
  const std::string now = test_support::read_file(p);
  return now == text ? "" : p.string() + " holds '" + now + "'";
}

TEST(WholeFile, NewAndReplacedFilesHoldExactlyWhatWasWritten) {
  test_support::TempFolder s;
  const fs::path target = s / "result.txt";
  ASSERT_TRUE(write_whole(target, "first\n"));
  EXPECT_EQ(test_support::read_file(target), "first\n");
  ASSERT_TRUE(write_whole(target, "2\n"));  // shorter: nothing of the old file remains
  EXPECT_EQ(test_support::read_file(target), "2\n");
  ASSERT_TRUE(write_whole(target, ""));
  EXPECT_EQ(test_support::read_file(target), "");
  EXPECT_EQ(test_support::names_in(s.path()), std::vector<std::string>{"result.txt"});
}

TEST(WholeFile, BinaryContentIsKept) {
  test_support::TempFolder s;
  std::string bytes;
  for (int k = 0; k < 256; ++k) bytes.push_back(static_cast<char>(k));
  whole_file::Output out;
  ASSERT_TRUE(out.open((s / "b.pgm").string()));
  std::fwrite(bytes.data(), 1, bytes.size(), out.file());
  ASSERT_TRUE(out.commit());
  EXPECT_EQ(test_support::read_file(s / "b.pgm"), bytes);
}

// The temporary is in the target's directory while the write goes on, and
// the target keeps its old content until the commit.
TEST(WholeFile, TargetUnchangedUntilCommit) {
  test_support::TempFolder s;
  const fs::path target = s / "c.txt";
  put(target, "old");
  whole_file::Output out;
  ASSERT_TRUE(out.open(target.string()));
  std::fputs("new content", out.file());
  std::fflush(out.file());
  EXPECT_EQ(test_support::read_file(target), "old");
  EXPECT_EQ(test_support::names_in(s.path()),
            (std::vector<std::string>{out.temporary_name(), "c.txt"}));
  EXPECT_EQ(test_support::read_file(s / out.temporary_name()), "new content");
  ASSERT_TRUE(out.commit());
  EXPECT_EQ(test_support::read_file(target), "new content");
  EXPECT_EQ(test_support::names_in(s.path()), std::vector<std::string>{"c.txt"});
}

TEST(WholeFile, AbandonedWriteLeavesTheOldFileAndNoTemporary) {
  test_support::TempFolder s;
  put(s / "keep.txt", "good data\n");
  {
    whole_file::Output out;
    ASSERT_TRUE(out.open((s / "keep.txt").string()));
    std::fputs("half", out.file());
    // goes out of scope without commit
  }
  EXPECT_EQ(test_support::read_file(s / "keep.txt"), "good data\n");
  EXPECT_EQ(test_support::names_in(s.path()), std::vector<std::string>{"keep.txt"});
  {
    whole_file::Output out;
    ASSERT_TRUE(out.open((s / "new.txt").string()));
    std::fputs("half", out.file());
    out.abandon();
    EXPECT_EQ(out.file(), nullptr);
    EXPECT_FALSE(out.commit());
  }
  EXPECT_EQ(test_support::names_in(s.path()), std::vector<std::string>{"keep.txt"});
}

// A write that fails half-way (here at a file size limit, as on a full
// disk) is reported at the commit and leaves the old file whole.
TEST(WholeFile, FailedWriteKeepsTheOldFile) {
  test_support::TempFolder s;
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
  EXPECT_EQ(test_support::read_file(target), old);
  EXPECT_EQ(test_support::names_in(s.path()), std::vector<std::string>{"projections.txt"});
}

// A new file gets 0666 less the umask, as fopen would create it; a replaced
// file keeps its permission bits.
TEST(WholeFile, PermissionsAreThoseFopenWouldLeave) {
  for (mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
    test_support::TempFolder s;
    const mode_t old_mask = umask(mask);
    const bool written = write_whole(s / "new.txt", "x");
    umask(old_mask);
    ASSERT_TRUE(written);
    EXPECT_EQ(mode_of(s / "new.txt"), 0666u & ~mask) << std::oct << mask;
  }
  test_support::TempFolder s;
  for (unsigned mode : {0640u, 0600u, 0664u, 0755u}) {
    const fs::path target = s / "old.txt";
    put(target, "old");
    ASSERT_EQ(chmod(target.c_str(), mode), 0);
    ASSERT_TRUE(write_whole(target, "new"));
    EXPECT_EQ(mode_of(target), mode) << std::oct << mode;
    EXPECT_EQ(test_support::read_file(target), "new");
  }
}

// Whatever fopen(target, "w") refuses is refused, and nothing is created.
TEST(WholeFile, RefusedTargets) {
  test_support::TempFolder s;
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
  EXPECT_EQ(test_support::names_in(s.path()), (std::vector<std::string>{"dir", "plain"}));
  EXPECT_TRUE(fs::is_empty(s / "dir"));
  EXPECT_EQ(test_support::read_file(s / "plain"), "p");
}

// Run as an unprivileged user (nobody, when the tests run as root), whom
// the permission bits bind.
TEST(WholeFile, PermissionRefusals) {
  test_support::TempFolder s;
  put(s / "readonly.txt", "keep");
  fs::create_directory(s / "closed");
  give_to_child(s.path(), 0755);
  give_to_child(s / "readonly.txt", 0444);
  give_to_child(s / "closed", 0555);
  const std::string failure = unprivileged::run([&]() -> std::string {
    whole_file::Output out;
    if (out.open((s / "readonly.txt").string())) return "a read-only file was opened";
    if (out.open((s / "closed" / "f.txt").string())) return "a closed directory took a new file";
    return holds(s / "readonly.txt", "keep");
  });
  EXPECT_EQ(failure, "");
  EXPECT_EQ(test_support::names_in(s.path()), (std::vector<std::string>{"closed", "readonly.txt"}));
  EXPECT_TRUE(fs::is_empty(s / "closed"));
}

// A file we may write in a directory we may not create files in is written
// in place, as fopen would write it: no temporary can stand beside it.
TEST(WholeFile, WritableFileInAClosedDirectoryIsWrittenInPlace) {
  test_support::TempFolder s;
  fs::create_directory(s / "closed");
  put(s / "closed" / "result.txt", "old contents");
  give_to_child(s.path(), 0755);
  give_to_child(s / "closed" / "result.txt", 0644);
  give_to_child(s / "closed", 0555);
  const std::string failure = unprivileged::run([&]() -> std::string {
    if (!write_whole(s / "closed" / "result.txt", "new")) return "not written";
    return holds(s / "closed" / "result.txt", "new");
  });
  EXPECT_EQ(failure, "");
  EXPECT_EQ(fs::directory_iterator(s / "closed")->path().filename(), "result.txt");
}

struct FileIdentity {
  ino_t inode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  unsigned mode = 0;
};

FileIdentity identity_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
  return {st.st_ino, st.st_uid, st.st_gid, static_cast<unsigned>(st.st_mode & 07777)};
}

// Where a new file cannot take the old one's place as it stood, the target
// is written in place: its inode, owner, group and mode stay, and every
// other name of it sees the new content. Where it can, it is replaced and
// keeps its owner, group and mode all the same. No temporary is left either
// way. The writer is this process, an unprivileged user, or root that may
// not override a sticky directory (so a rename is refused at the commit
// while the owner could be kept).
TEST(WholeFile, OwnersLinksAndStickyDirectories) {
  enum class Writer { kThisProcess, kUnprivileged, kRootWithoutOwnerOverride };
  const unprivileged::User child = unprivileged::child_user();
  constexpr uid_t kOtherUid = 1;  // neither root nor the child: "daemon" on Debian
  constexpr gid_t kOtherGid = 1;
  struct Row {
    const char* what;
    Writer writer;
    bool needs_root;
    bool in_place;
    // Makes the directory `d` and its file "t"; other names are allowed.
    std::function<void(const fs::path& d)> setup;
  };
  const Row rows[] = {
      {"a file with a second hard link", Writer::kThisProcess, false, true,
       [](const fs::path& d) {
         put(d / "t", "old");
         fs::create_hard_link(d / "t", d / "other-name");
       }},
      {"root rewrites another user's file", Writer::kThisProcess, true, false,
       [&](const fs::path& d) {
         put(d / "t", "old");
         EXPECT_EQ(chown((d / "t").c_str(), child.uid, child.gid), 0);
         EXPECT_EQ(chmod((d / "t").c_str(), 0640), 0);
       }},
      {"another user's world-writable file in a sticky directory", Writer::kUnprivileged, true,
       true,
       [](const fs::path& d) {
         EXPECT_EQ(chmod(d.c_str(), 01777), 0);
         put(d / "t", "old");
         EXPECT_EQ(chmod((d / "t").c_str(), 0666), 0);
       }},
      {"another user's world-writable file in the writer's own directory", Writer::kUnprivileged,
       true, true,
       [&](const fs::path& d) {
         EXPECT_EQ(chown(d.c_str(), child.uid, child.gid), 0);
         put(d / "t", "old");
         EXPECT_EQ(chmod((d / "t").c_str(), 0666), 0);
       }},
      {"the writer's own file in a sticky directory", Writer::kUnprivileged, true, false,
       [&](const fs::path& d) {
         EXPECT_EQ(chmod(d.c_str(), 01777), 0);
         put(d / "t", "old");
         EXPECT_EQ(chown((d / "t").c_str(), child.uid, child.gid), 0);
       }},
      {"a sticky directory that refuses the rename", Writer::kRootWithoutOwnerOverride, true, true,
       [&](const fs::path& d) {
         EXPECT_EQ(chown(d.c_str(), child.uid, child.gid), 0);
         EXPECT_EQ(chmod(d.c_str(), 01777), 0);
         put(d / "t", "old");
         EXPECT_EQ(chown((d / "t").c_str(), kOtherUid, kOtherGid), 0);
         EXPECT_EQ(chmod((d / "t").c_str(), 0644), 0);
       }},
  };
  for (const Row& row : rows) {
    if (row.needs_root && !unprivileged::can_make_foreign_files()) {
      std::printf("skipped without root: %s\n", row.what);
      continue;
    }
    test_support::TempFolder s;
    EXPECT_EQ(chmod(s.path().c_str(), 0755), 0);
    const fs::path d = s / "d";
    fs::create_directory(d);
    row.setup(d);
    std::vector<std::string> names_before;
    for (const auto& e : fs::directory_iterator(d)) names_before.push_back(e.path().filename());
    std::sort(names_before.begin(), names_before.end());
    const FileIdentity before = identity_of(d / "t");

    const auto write = [&]() -> std::string {
      return write_whole(d / "t", "new") ? "" : std::string("not written: ") + strerror(errno);
    };
    std::string failure;
    switch (row.writer) {
      case Writer::kThisProcess:
        failure = write();
        break;
      case Writer::kUnprivileged:
        failure = unprivileged::run(write);
        break;
      case Writer::kRootWithoutOwnerOverride:
        failure = unprivileged::run_without_owner_override(write);
        break;
    }
    EXPECT_EQ(failure, "") << row.what;
    EXPECT_EQ(test_support::read_file(d / "t"), "new") << row.what;
    const FileIdentity after = identity_of(d / "t");
    EXPECT_EQ(after.inode == before.inode, row.in_place) << row.what;
    EXPECT_EQ(after.uid, before.uid) << row.what;
    EXPECT_EQ(after.gid, before.gid) << row.what;
    EXPECT_EQ(after.mode, before.mode) << row.what;
    std::vector<std::string> names_after;
    for (const auto& e : fs::directory_iterator(d)) names_after.push_back(e.path().filename());
    std::sort(names_after.begin(), names_after.end());
    EXPECT_EQ(names_after, names_before) << row.what;
    if (fs::exists(d / "other-name")) {
      EXPECT_EQ(test_support::read_file(d / "other-name"), "new") << row.what;
    }
  }
}

// Sets a file size limit (writes beyond it fail, as on a full disk) while
// it lives.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    saved_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved_;
    small.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &small);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, saved_handler_);
  }

 private:
  struct rlimit saved_;
  void (*saved_handler_)(int);
};

// Two files that belong together are renamed only once both are complete:
// when either write fails, neither target changes and no temporary is left.
TEST(WholeFile, PairsAreCommittedTogether) {
  struct Row {
    const char* what;
    std::size_t first_size, second_size;
    int failed;             // 0: none, 1: the first, 2: the second
    bool second_elsewhere;  // the second target in another directory
    bool first_finished;    // the first finished before the second is written
  };
  const Row rows[] = {
      {"both fit", 100, 200, 0, false, false},
      {"both fit, in two directories", 100, 200, 0, true, false},
      {"both fit, the first finished early", 100, 200, 0, false, true},
      {"the second is too large", 100, 5000, 2, false, false},
      {"the second is too large, in another directory", 100, 5000, 2, true, false},
      {"the second is too large, the first finished early", 100, 5000, 2, false, true},
      {"the first is too large", 5000, 100, 1, false, false},
      {"both are too large", 5000, 5000, 1, false, false},
      {"both empty", 0, 0, 0, false, false},
  };
  for (const Row& row : rows) {
    test_support::TempFolder s;
    fs::create_directory(s / "other");
    const fs::path first = s / "Rudavi_conf.txt";
    const fs::path second =
        row.second_elsewhere ? s / "other" / "projections.txt" : s / "projections.txt";
    put(first, "old truth");
    put(second, "old projections");
    whole_file::Output a, b;
    whole_file::Output* failed = nullptr;
    {
      const FileSizeLimit limit(1000);
      ASSERT_TRUE(a.open(first.string())) << row.what;
      ASSERT_TRUE(b.open(second.string())) << row.what;
      std::fputs(std::string(row.first_size, 'a').c_str(), a.file());
      if (row.first_finished) {
        EXPECT_TRUE(a.finish()) << row.what;
        EXPECT_EQ(test_support::read_file(first), "old truth") << row.what;
      }
      std::fputs(std::string(row.second_size, 'b').c_str(), b.file());
      failed = whole_file::commit_both(a, b);
    }
    EXPECT_EQ(failed, row.failed == 0 ? nullptr : row.failed == 1 ? &a : &b) << row.what;
    if (row.failed == 0) {
      EXPECT_EQ(test_support::read_file(first), std::string(row.first_size, 'a')) << row.what;
      EXPECT_EQ(test_support::read_file(second), std::string(row.second_size, 'b')) << row.what;
    } else {
      EXPECT_EQ(test_support::read_file(first), "old truth") << row.what;
      EXPECT_EQ(test_support::read_file(second), "old projections") << row.what;
    }
    EXPECT_EQ(a.file(), nullptr) << row.what;
    EXPECT_EQ(b.file(), nullptr) << row.what;
    const std::vector<std::string> expected =
        row.second_elsewhere
            ? std::vector<std::string>{"Rudavi_conf.txt", "other"}
            : std::vector<std::string>{"Rudavi_conf.txt", "other", "projections.txt"};
    EXPECT_EQ(test_support::names_in(s.path()), expected) << row.what;
    EXPECT_EQ(fs::is_empty(s / "other"), !row.second_elsewhere) << row.what;
  }
}

// A link is written through: the file it names is replaced, the link stays.
// A link to nothing creates the file it names, as fopen does.
TEST(WholeFile, SymbolicLinksAreFollowed) {
  test_support::TempFolder s;
  fs::create_directory(s / "real");
  put(s / "real" / "data.txt", "old");
  fs::create_symlink("real/data.txt", s / "link.txt");
  ASSERT_TRUE(write_whole(s / "link.txt", "new"));
  EXPECT_TRUE(fs::is_symlink(s / "link.txt"));
  EXPECT_EQ(test_support::read_file(s / "real" / "data.txt"), "new");
  EXPECT_EQ(test_support::names_in(s.path()), (std::vector<std::string>{"link.txt", "real"}));
  EXPECT_EQ(fs::directory_iterator(s / "real")->path().filename(), "data.txt");

  fs::create_symlink("real/later.txt", s / "dangling.txt");
  ASSERT_TRUE(write_whole(s / "dangling.txt", "made"));
  EXPECT_TRUE(fs::is_symlink(s / "dangling.txt"));
  EXPECT_EQ(test_support::read_file(s / "real" / "later.txt"), "made");
}

TEST(WholeFile, DevicesAreWrittenAsTheyAre) {
  ASSERT_TRUE(write_whole("/dev/null", "discarded"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// The target's directory is fixed at open: a program that changes its
// working directory in between still writes where it meant to.
TEST(WholeFile, WorkingDirectoryChangeBetweenOpenAndCommit) {
  test_support::TempFolder s;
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
  EXPECT_EQ(test_support::read_file(s / "out" / "result.pgm"), "P5");
  EXPECT_EQ(test_support::names_in(s.path()), std::vector<std::string>{"out"});
}

// What a handler about to end the process calls: the open temporaries go,
// the targets stay as they were.
TEST(WholeFile, OpenTemporariesCanBeRemovedAtOnce) {
  test_support::TempFolder s;
  put(s / "a.txt", "a");
  whole_file::Output a, b;
  ASSERT_TRUE(a.open((s / "a.txt").string()));
  ASSERT_TRUE(b.open((s / "b.txt").string()));
  std::fputs("partial", a.file());
  EXPECT_EQ(test_support::names_in(s.path()).size(), 3u);
  whole_file::remove_open_temporaries();
  EXPECT_EQ(test_support::names_in(s.path()), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(test_support::read_file(s / "a.txt"), "a");
  // The temporary is gone, so the commit cannot rename it.
  EXPECT_FALSE(a.commit());
  EXPECT_EQ(test_support::read_file(s / "a.txt"), "a");
  b.abandon();
  // Nothing is registered any more.
  whole_file::Output c;
  ASSERT_TRUE(c.open((s / "c.txt").string()));
  ASSERT_TRUE(c.commit());
  whole_file::remove_open_temporaries();
  EXPECT_EQ(test_support::names_in(s.path()), (std::vector<std::string>{"a.txt", "c.txt"}));
}

// Every open temporary is known to the fatal-signal handler, which has
// room for sixteen: one more is refused rather than left unprotected.
TEST(WholeFile, TemporariesBeyondTheHandlersTableAreRefused) {
  test_support::TempFolder s;
  std::vector<whole_file::Output> open(16);
  for (std::size_t k = 0; k < open.size(); ++k) {
    const std::string name = std::to_string(k) + ".txt";
    ASSERT_TRUE(open[k].open((s / name).string())) << k;
  }
  whole_file::Output one_more;
  errno = 0;
  EXPECT_FALSE(one_more.open((s / "one-more").string()));
  EXPECT_EQ(errno, EMFILE);
  EXPECT_EQ(test_support::names_in(s.path()).size(), 16u);
  open[3].abandon();
  EXPECT_TRUE(one_more.open((s / "one-more").string()));
  EXPECT_TRUE(one_more.commit());
  whole_file::remove_open_temporaries();
  EXPECT_EQ(test_support::names_in(s.path()), std::vector<std::string>{"one-more"});
}

// The temporary's name is derived from the target's but stays within the
// longest name a directory entry may have.
TEST(WholeFile, LongestNames) {
  test_support::TempFolder s;
  const std::string name(255, 'n');
  ASSERT_TRUE(write_whole(s / name, "long"));
  EXPECT_EQ(test_support::read_file(s / name), "long");
  EXPECT_EQ(test_support::names_in(s.path()), std::vector<std::string>{name});
  whole_file::Output out;
  EXPECT_FALSE(out.open((s / (name + "x")).string()));
  EXPECT_EQ(test_support::names_in(s.path()), std::vector<std::string>{name});
}

// Reopening an Output abandons what it had open.
TEST(WholeFile, ReopenAbandonsThePreviousTemporary) {
  test_support::TempFolder s;
  whole_file::Output out;
  ASSERT_TRUE(out.open((s / "one.txt").string()));
  std::fputs("one", out.file());
  ASSERT_TRUE(out.open((s / "two.txt").string()));
  std::fputs("two", out.file());
  ASSERT_TRUE(out.commit());
  EXPECT_EQ(test_support::names_in(s.path()), std::vector<std::string>{"two.txt"});
  EXPECT_EQ(test_support::read_file(s / "two.txt"), "two");
}

}  // namespace

// A sync that fails (a full or failing disk can report it only there) is a
// failed write: finish() and commit() say so with the sync's errno, the
// temporary is gone and the target holds what it held. The copy over a
// target with other links syncs too. Before, a lost sync went unnoticed.
int failing_sync(int) {
  errno = EIO;
  return -1;
}

TEST(WholeFile, FailedSyncIsAFailedWrite) {
  struct Row {
    const char* what;
    bool exists;       // the target is there before the write
    bool hard_link;    // it has a second name: the temporary is copied over it
    bool finish_only;  // finish() alone, without the rename
  };
  const Row rows[] = {
      {"new target, finish", false, false, true},
      {"new target, commit", false, false, false},
      {"replaced target, finish", true, false, true},
      {"replaced target, commit", true, false, false},
      {"target with a second link, commit", true, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    test_support::TempFolder s;
    const fs::path target = s / "result.txt";
    std::vector<std::string> names;
    if (row.exists) {
      put(target, "old\n");
      names.push_back("result.txt");
    }
    if (row.hard_link) {
      fs::create_hard_link(target, s / "second_name.txt");
      names.push_back("second_name.txt");
    }
    whole_file::Output out;
    ASSERT_TRUE(out.open(target.string()));
    std::fputs("new content\n", out.file());
    // The copy over a linked target syncs after a successful finish.
    const whole_file::SyncCall saved =
        whole_file::replace_sync_call(row.hard_link ? nullptr : &failing_sync);
    if (row.hard_link) {
      ASSERT_TRUE(out.finish());
    }
    whole_file::replace_sync_call(&failing_sync);
    errno = 0;
    const bool ok = row.finish_only ? out.finish() : out.commit();
    const int error = errno;
    whole_file::replace_sync_call(saved);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, EIO);
    EXPECT_EQ(out.file(), nullptr);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(test_support::names_in(s.path()), names);
    if (row.exists && !row.hard_link) {
      EXPECT_EQ(test_support::read_file(target), "old\n");
    }
  }
  // With fsync back, the same write succeeds.
  test_support::TempFolder s;
  EXPECT_TRUE(write_whole(s / "result.txt", "new content\n"));
}
