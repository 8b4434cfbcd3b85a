/*
 * Runs a program to its end and gives back its status and output as strings, which the text
 * readers here then take apart. The child writes to files in a temporary folder, and they are read
 * only after it has ended. The readers work line by line on plain strings and share one regular
 * expression for the summary line. Failures to start a program or to read the CPU mask are thrown
 * as runtime_error.
 */
#include "test_support/program_runner.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
// GCC 12 warns, inside libstdc++'s own regex code, that a std::function
// member may be used uninitialised when optimising with the sanitizers: a
// false alarm in the library, not in this file. clang has no such warning
// and would warn about the unknown name.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace test_support {

namespace {
std::string slurp_and_remove(const std::filesystem::path& p) {
  std::string s = read_file(p);
  std::filesystem::remove(p);
  return s;
}
}  // namespace

RunResult run(const std::string& exe, const std::vector<std::string>& args,
              const std::filesystem::path& dir) {
  // Files, unlike pipes, cannot fill up and block the child while the parent only waits. Their own
  // folder keeps them out of listings of `dir`.
  TempFolder capture("program-run");
  const std::string out_path = (capture / "stdout").string();
  const std::string err_path = (capture / "stderr").string();
  std::vector<std::string> argv_store;
  argv_store.push_back(exe);
  argv_store.insert(argv_store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into argv_store, which must not change or grow until the spawn is done.
  for (std::string& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Actions run in the order added, so the output files are opened before the directory changes. A
  // relative `exe` is looked up from `dir`.
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  pid_t pid = 0;
  int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) throw std::runtime_error("cannot start " + exe);

  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0) {
  }
  RunResult r;
  // A child killed by signal 9 gives 128 + 9 = 137.
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  r.out = slurp_and_remove(out_path);
  r.err = slurp_and_remove(err_path);
  return r;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // "a\n\nb\n" gives "a", "" and "b": a final line end adds no empty line, and empty text gives no
  // lines.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

namespace {

const std::regex& summary_pattern() {
  // Compiled once, at the first call. summary_of reads the groups by number, so a new group shifts
  // its indexes.
  static const std::regex pattern(
      "(voxelbreed|sinoforge): ([0-9]+) (iterations|generations), ([0-9]+) evaluations in "
      "([0-9]+\\.[0-9]{3}) s \\(([0-9]+) per second\\), best (fitness|value) ([^ ,]+), "
      "result (in|not written to) '(.*)'");
  return pattern;
}

}  // namespace

Summary summary_of(const std::string& err) {
  Summary s;
  for (const std::string& line : lines_of(err)) {
    std::smatch m;
    if (!std::regex_match(line, m, summary_pattern())) continue;
    const bool voxel = m[1] == "voxelbreed";
    // The pattern's alternatives are independent, so it also matches "voxelbreed: 5 generations";
    // this check drops such mixed lines.
    if (m[3] != (voxel ? "iterations" : "generations") || m[7] != (voxel ? "fitness" : "value"))
      continue;
    s.found = true;
    s.program = m[1];
    s.steps = std::stoll(m[2]);
    s.evaluations = std::stoll(m[4]);
    s.seconds = std::stod(m[5]);
    s.best = m[8];
    s.written = m[9] == "in";
    s.result = m[10];
    return s;
  }
  return s;
}

std::string without_summary(const std::string& err) {
  std::string rest;
  bool removed = false;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    if (!removed && std::regex_match(line, summary_pattern())) {
      removed = true;
      continue;
    }
    rest += line;
    // getline reaches the end of input only on a last line without a line end, so none is added
    // there.
    if (!in.eof()) rest += '\n';
  }
  return rest;
}

int processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) throw std::runtime_error("sched_getaffinity");
  return CPU_COUNT(&set);
}

std::string thread_cap_note(int asked) {
  const int cpus = processors();
  if (asked <= cpus) return "";
  // With asked = 8 and 4 CPUs the note says "the 4 CPUs" and "4 threads"; one CPU needs the
  // singular wording.
  const std::string cpu_text = cpus == 1 ? "the 1 CPU" : "the " + std::to_string(cpus) + " CPUs";
  const std::string threads = cpus == 1 ? "one thread" : std::to_string(cpus) + " threads";
  return "voxelbreed: -j " + std::to_string(asked) + " is more than " + cpu_text +
         " this process may use; scoring on " + threads + "\n";
}

std::vector<std::vector<std::string>> csv_rows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : lines_of(text)) {
    std::vector<std::string> fields;
    std::string::size_type from = 0;
    for (;;) {
      const std::string::size_type comma = line.find(',', from);
      // Without a further comma the huge count is clamped to the line's end. "a,,b" gives "a", ""
      // and "b"; quotes have no special meaning.
      fields.push_back(line.substr(from, comma - from));
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
    rows.push_back(fields);
  }
  return rows;
}

std::string without_seconds(const std::string& text) {
  std::string cut;
  for (const std::string& line : lines_of(text)) {
    // "3,0.5,1.20" becomes "3,0.5"; a line without a comma stays whole, as rfind then gives npos.
    cut += line.substr(0, line.rfind(','));
    cut += '\n';
  }
  return cut;
}

std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> v;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    v.push_back(e.path().filename().string());
  // Directory iteration has no specified order, so sorting makes the result comparable.
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace test_support
