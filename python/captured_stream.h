#pragma once
// What a run inside the package prints, caught in memory instead of the
// process's standard output and error.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "python/arrays.h"

// Lines a run wrote into a memory stream.
class CapturedStream {
 public:
  CapturedStream() : file_(open_memstream(&text_, &size_)) {
    if (!file_) throw arrays::MemoryFailure("reconbench: cannot make a memory stream");
  }
  ~CapturedStream() {
    if (file_) std::fclose(file_);
    std::free(text_);
  }
  CapturedStream(const CapturedStream&) = delete;
  CapturedStream& operator=(const CapturedStream&) = delete;
  std::FILE* file() { return file_; }
  std::string text() {
    std::fflush(file_);
    return std::string(text_, size_);
  }

 private:
  char* text_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
};

inline std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}
