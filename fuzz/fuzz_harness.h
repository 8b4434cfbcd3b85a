#pragma once
// What every fuzz target shares: the input bytes as a file the readers can
// open by name, standard output captured around one call, the check that
// aborts on a broken promise, argument vectors cut from the bytes, and a
// plain reference scanner of the number syntax the readers accept.
//
// Each target is one function fuzz_one_<name>(data, size) (fuzz_targets.h).
// libFuzzer calls it through fuzz_entry.cpp; the corpus replay test calls it
// for every file under fuzz/corpus/<name>/. A target returns 0 and aborts
// the process, after printing what failed, when the reader broke a promise.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// Prints "fuzz check failed: <what>" with the source position and the label
// of the current input to standard error, then aborts.
[[noreturn]] void fail(const char* file, int line, const std::string& what);

// A label printed with every failure (the replay test sets the corpus file).
void set_input_label(std::string label);

// One scratch file per process, kept in memory (memfd) so that writing the
// input costs no disk traffic. path() is a name fopen accepts; every open of
// it starts at offset 0.
class ScratchFile {
 public:
  ScratchFile();
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // Replaces the contents with the given bytes.
  void write(const std::uint8_t* data, std::size_t size);
  void write(std::string_view text) {
    write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  }
  // The current contents.
  std::string contents() const;
  const char* path() const { return path_.c_str(); }

 private:
  int fd_ = -1;
  std::string path_;
};

// Redirects standard output (the stdio stream and descriptor 1) into memory
// for its lifetime; text() flushes and returns what was printed so far.
class StdoutCapture {
 public:
  StdoutCapture();
  ~StdoutCapture();
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;
  std::string text() const;

 private:
  int saved_ = -1;
};

// An argument vector cut from the bytes: argv[0] is the program name, then
// one argument per NUL-separated piece (an empty piece is an empty argument).
// At most kMaxArgs arguments are taken, so a run stays short.
struct ArgVector {
  static constexpr std::size_t kMaxArgs = 64;
  std::vector<std::string> args;  // args[0] is the program name
  std::vector<const char*> argv;  // pointers into args, argv.size() == args.size()

  ArgVector(const char* program, const std::uint8_t* data, std::size_t size);
  // The vector with `extra` put in front of the arguments (after argv[0]).
  ArgVector with_prefix(const std::vector<std::string>& extra) const;
  int argc() const { return static_cast<int>(argv.size()); }

 private:
  ArgVector() = default;
  void point();
};

// An independent reading of the readers' number syntax over a byte string,
// kept deliberately simple so that it can be trusted as the oracle.
//
// Integers: white space (space, \t, \n, \v, \f, \r) skipped, one optional
// sign, then one or more ASCII digits; a value outside the int range is
// clamped to INT_MIN / INT_MAX. The input ending before any digit (also right
// after a sign) is the end; anything else where a digit must stand is a
// non-number. A sign followed by a non-digit is consumed, the non-digit not.
//
// Reals: as "%lf" (or "%f") reads them, taken from fscanf over an in-memory
// stream of the same bytes positioned where the integers left off.
class RefScanner {
 public:
  enum Result { kNumber, kNotNumber, kEnd };
  explicit RefScanner(std::string_view bytes) : text_(bytes) {}
  ~RefScanner();
  RefScanner(const RefScanner&) = delete;
  RefScanner& operator=(const RefScanner&) = delete;

  Result next_int(int& value);
  // The first `limit` characters of the next white-space-delimited token;
  // false at the end of the text. The rest of the token is not consumed.
  bool next_token(std::string& token, std::size_t limit);
  Result next_real(double& value);
  Result next_float(float& value);
  // The bytes not read yet.
  std::string_view rest() const { return std::string_view(text_).substr(pos_); }

 private:
  template <typename T>
  Result scan_real(const char* format, T& value);

  std::string text_;
  std::size_t pos_ = 0;
  std::FILE* stream_ = nullptr;  // opened on the first real
};

// A seed as written by a user: an optional sign and decimal digits, between
// -2147483648 and 4294967295, taken modulo 2^32; empty otherwise.
std::optional<std::uint32_t> reference_seed(std::string_view text);

// True when the two doubles are the same value bit for bit (NaNs included).
bool same_bits(double a, double b);

}  // namespace fuzz

#define FUZZ_CHECK(cond, what)                                        \
  do {                                                                \
    if (!(cond)) ::fuzz::fail(__FILE__, __LINE__, std::string(what)); \
  } while (0)
