#pragma once
// One row of a bad-input table: what is placed in a fresh directory, the
// arguments, and what must hold after the program ran there: the exact
// standard output and standard error, the status, the files that must and must not exist, the
// placed entries that must be byte for byte as they were, and no temporary
// of a whole-file write left anywhere.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "test_support/program_runner.h"
#include "test_support/spawned_program.h"

namespace bad_input {

namespace fs = std::filesystem;

struct Entry {
  std::string name;  // relative to the run's directory; parents are made
  std::string text;
  bool directory = false;
  unsigned mode = 0;  // permission bits set after every entry is placed; 0: as created
};

inline Entry file(const std::string& name, const std::string& text) { return {name, text, false}; }
inline Entry directory(const std::string& name) { return {name, "", true}; }
inline Entry read_only(Entry e) {
  e.mode = e.directory ? 0555 : 0444;
  return e;
}
// A file nobody may open (its owner included, unless root).
inline Entry no_access(Entry e) {
  e.mode = 0200;
  return e;
}

// Whether permission bits keep this process out; they do not bind root, and
// rows that rely on them are skipped then.
inline bool permissions_bind() {
  test_support::TempFolder dir;
  test_support::write_file(dir / "probe", "");
  fs::permissions(dir / "probe", fs::perms::owner_read);
  return access((dir / "probe").c_str(), W_OK) != 0;
}

struct Row {
  const char* what;
  std::vector<std::string> args;
  std::vector<Entry> entries;
  std::string out;                        // exact standard output, unless out_check is set
  int status;                             // exit status, 0 ... 255
  std::vector<std::string> present = {};  // must exist afterwards
  std::vector<std::string> absent = {};   // must not exist afterwards
  std::vector<std::string> kept = {};     // placed entries that must be as placed
  unsigned long file_size_limit = 0;      // bytes; 0: none (see spawned::Options)
  void (*out_check)(const std::string& out) = nullptr;  // instead of the exact output
  std::string err = "";  // exact standard error: the warnings and reasons, one line each
};

// The row with the standard error it must leave, for rows written
// positionally up to the output they keep.
inline Row with_err(Row row, std::string err) {
  row.err = std::move(err);
  return row;
}

// Names under `dir` that a whole-file write would leave behind.
inline std::vector<std::string> temporaries(const fs::path& dir) {
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.find(".tmp-") != std::string::npos) found.push_back(name);
  }
  return found;
}

// A bound for a hung run, not a measurement.
inline constexpr int kTimeoutMs = 300000;

inline void check(const std::string& exe, const Row& row) {
  SCOPED_TRACE(row.what);
  test_support::TempFolder dir;
  for (const Entry& e : row.entries) {
    fs::create_directories((dir / e.name).parent_path());
    if (e.directory) {
      fs::create_directories(dir / e.name);
    } else {
      test_support::write_file(dir / e.name, e.text);
    }
  }
  for (const Entry& e : row.entries) {
    if (e.mode != 0) fs::permissions(dir / e.name, static_cast<fs::perms>(e.mode));
  }
  spawned::Options options;
  options.file_size_limit = row.file_size_limit;
  spawned::Program p(exe, row.args, dir.path(), options);
  ASSERT_TRUE(p.started());
  ASSERT_TRUE(p.wait(kTimeoutMs)) << "no end";
  EXPECT_EQ(p.exit_status(), row.status) << "killed by signal " << p.killed_by() << "\n" << p.out;
  if (row.out_check != nullptr) {
    row.out_check(p.out);
  } else {
    EXPECT_EQ(p.out, row.out);
  }
  EXPECT_EQ(test_support::without_summary(p.err), row.err);
  for (const std::string& name : row.present) EXPECT_TRUE(fs::exists(dir / name)) << name;
  for (const std::string& name : row.absent) EXPECT_FALSE(fs::exists(dir / name)) << name;
  for (const std::string& name : row.kept) {
    bool placed = false;
    for (const Entry& e : row.entries) {
      if (e.name != name) continue;
      placed = true;
      if (e.directory) {
        EXPECT_TRUE(fs::is_directory(dir / name)) << name;
      } else {
        EXPECT_EQ(test_support::read_file(dir / name), e.text) << name;
      }
    }
    EXPECT_TRUE(placed) << "kept entry " << name << " was not placed";
  }
  EXPECT_EQ(temporaries(dir.path()), std::vector<std::string>{});
  // Writable again, so that the directory can be removed.
  for (const Entry& e : row.entries) {
    if (e.mode != 0) fs::permissions(dir / e.name, fs::perms::owner_all, fs::perm_options::add);
  }
}

}  // namespace bad_input
