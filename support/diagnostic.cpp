#include "support/diagnostic.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "support/c_file.h"

namespace diagnostic {

namespace {
const char* program_name = "reconbench";
}

void set_program(const char* name) { program_name = name; }
const char* program() { return program_name; }

void line(const std::string& text) {
  std::string whole = program_name;
  whole += ": ";
  whole += text;
  whole += '\n';
  // What standard output holds so far comes first, so that the line stands
  // where it belongs when both streams go to one terminal or file. Standard
  // error is unbuffered: one call keeps the line in one piece beside the
  // lines of other programs writing to the same terminal.
  std::fflush(stdout);
  std::fwrite(whole.data(), 1, whole.size(), stderr);
}

std::string file_error(const char* action, const std::string& path, int error) {
  std::string text = "cannot ";
  text += action;
  text += " '";
  text += path;
  text += "': ";
  text += std::strerror(error);
  return text;
}

std::string count_of(long long n, const char* noun) {
  std::string text = std::to_string(n) + " " + noun;
  if (n != 1) text += 's';
  return text;
}

int read_error(const std::string& path) {
  errno = 0;
  c_file::File in = c_file::open(path.c_str(), "r");
  if (!in) return errno != 0 ? errno : ENOENT;
  std::fgetc(in.get());
  if (std::ferror(in.get())) return errno != 0 ? errno : EIO;
  return 0;
}

}  // namespace diagnostic
