#pragma once
// The frame of a run's checkpoint file, shared by the reconstructions. A
// checkpoint is text: a first line naming the program's checkpoint and its
// format version, a second line with the body's length in bytes and a
// 64-bit FNV-1a checksum over the body, then the body, whitespace-separated
// words and numbers. A file cut short, edited or grown is refused by the
// length or the checksum before a word of its body is read, so a damaged
// checkpoint is never half-read. Files are written whole (support/whole_file.h).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace checkpoint_file {

// FNV-1a, 64 bits, continued from `hash`: the checksum of a body and the
// fingerprint of a run's input.
inline constexpr std::uint64_t kFnvOffset = 14695981039346656037ull;
std::uint64_t fnv1a(const void* data, std::size_t size, std::uint64_t hash = kFnvOffset);

// The whole file: "<kind> <version>\nbody <length> <checksum>\n" + body.
std::string frame(std::string_view kind, int version, std::string_view body);

// The body of a framed file of `kind` and `version`; empty with `problem`
// set when the file is of another kind or version, or its body is not the
// one the second line describes.
std::optional<std::string_view> unframe(std::string_view file, std::string_view kind, int version,
                                        std::string& problem);

// Reads a file of at most `limit` bytes into `bytes`; false with `problem`
// (the system's reason, or that it is larger) when it cannot.
bool read_whole(const std::string& path, std::size_t limit, std::string& bytes,
                std::string& problem);

// Writes `text` whole to `path`; false with errno set when it cannot.
bool write_whole(const std::string& path, const std::string& text);

// The settings a checkpoint was made with, as (name, value) words: those
// that decide a run's course. Written as "settings <n>" and n lines of
// "<name> <value>".
using Settings = std::vector<std::pair<std::string, std::string>>;
void append_settings(std::string& out, const Settings& settings);
// The head every run's body starts with: "input <fingerprint>", the
// settings, then "seconds <s>" (the run's clock, %.6f).
void append_head(std::string& out, std::uint64_t input, const Settings& settings, double seconds);
// The generator's state and how far the run got: "generator <state>" and
// "<step> <steps> evaluations <evaluations>" (step: "generation", "iteration").
void append_counts(std::string& out, std::uint32_t generator, const char* step, int steps,
                   long long evaluations);
// Why a checkpoint made with `had` cannot go on in a run with `wanted`
// ("it was made with -p 40, this run has -p 30"); empty when they agree.
std::string settings_differ(const Settings& had, const Settings& wanted);
// A real as "%.17g" writes it: strtod reads back the same double.
std::string real_text(double value);

// The words of a body, read in order. Each reader returns false, with
// problem() saying what was expected where, once anything is wrong; later
// reads then fail too, so a parse may check only at its end.
class Words {
 public:
  explicit Words(std::string_view body) : rest_(body) {}
  // The next word must be `name`.
  bool expect(std::string_view name);
  // A decimal integer within lo ... hi.
  bool integer(long long& value, long long lo, long long hi, std::string_view what);
  bool integer(int& value, long long lo, long long hi, std::string_view what);
  // A 64-bit value written as 16 hexadecimal digits.
  bool hex64(std::uint64_t& value, std::string_view what);
  // A real as strtod reads it, the whole word.
  bool real(double& value, std::string_view what);
  // Any word (no white space).
  bool word(std::string& value, std::string_view what);
  // A count of items that each take at least `bytes` bytes of what is left:
  // a larger one cannot be in the file, so nothing is reserved for it.
  bool count(std::size_t& n, std::size_t bytes, std::string_view what);
  // "settings <n>" and its pairs, as append_settings writes them.
  bool settings(Settings& settings);
  // The head and the counts, as append_head and append_counts write them.
  bool head(std::uint64_t& input, Settings& settings, double& seconds);
  bool counts(std::uint32_t& generator, std::string_view step, int& steps, long long& evaluations);
  // Whether only white space is left; sets the problem when not.
  bool at_end();
  // The bytes not yet read: a bound on how many more words can follow.
  std::size_t left() const { return rest_.size(); }
  bool ok() const { return problem_.empty(); }
  const std::string& problem() const { return problem_; }
  bool fail(std::string problem);

 private:
  std::optional<std::string_view> next();
  std::string_view rest_;
  std::string problem_;
};

// A checkpoint of `kind` and `version` from a framed `file`: read(words, c)
// reads the body's words into a fresh `c`, the body then ends with "end".
// False, with `problem` saying why and `out` untouched, when it is refused.
template <class Checkpoint, class Read>
bool parse(std::string_view file, std::string_view kind, int version, Checkpoint& out,
           std::string& problem, Read read) {
  const auto body = unframe(file, kind, version, problem);
  if (!body) return false;
  Words w(*body);
  Checkpoint c;
  read(w, c);
  w.expect("end");
  if (!w.at_end()) {
    problem = w.problem();
    return false;
  }
  out = std::move(c);
  return true;
}

// Appends printf-formatted text to `out`.
void append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace checkpoint_file
