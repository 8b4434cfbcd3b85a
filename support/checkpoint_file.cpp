/*
 * Builds checkpoint text by appending to a string, and takes it apart again in two stages. On the
 * way out the append functions build a body, frame puts kind, version, length and checksum before
 * it, and write_whole stores the result. On the way in read_whole loads the bytes, unframe checks
 * the two header lines and returns a view of the body, and Words walks that view. Writers and
 * readers must agree on the order of words. The views own nothing, so the loaded string must
 * outlive them.
 */
#include "support/checkpoint_file.h"

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/whole_file.h"

namespace checkpoint_file {

// The xor comes before the multiplication and the product wraps modulo 2^64; changing either would
// make stored checksums fail. Size 0 gives `hash` back, and passing one result on as the next
// `hash` equals one call over the joined bytes.
std::uint64_t fnv1a(const void* data, std::size_t size, std::uint64_t hash) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    hash ^= p[i];
    hash *= 1099511628211ull;
  }
  return hash;
}

void append(std::string& out, const char* format, ...) {
  char small[256];
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  // The first vsnprintf uses up `args`, so the second pass for long text needs its own copy.
  va_copy(again, args);
  const int length = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (length >= 0 && static_cast<std::size_t>(length) < sizeof small) {
    out.append(small, static_cast<std::size_t>(length));
  } else if (length >= 0) {
    // `length` leaves out the final zero: 255 characters still fit `small`, 256 come here. The
    // string grows by one byte more for that zero and then drops it.
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(length) + 1);
    std::vsnprintf(out.data() + at, static_cast<std::size_t>(length) + 1, format, again);
    out.resize(at + static_cast<std::size_t>(length));
  }
  va_end(again);
}

// Names and values must be non-empty and hold no space or line end, because Words splits there: a
// value "a b" would be read as two words and shift everything after it.
void append_settings(std::string& out, const Settings& settings) {
  append(out, "settings %zu\n", settings.size());
  for (const auto& [name, value] : settings) append(out, "%s %s\n", name.c_str(), value.c_str());
}

void append_head(std::string& out, std::uint64_t input, const Settings& settings, double seconds) {
  append(out, "input %016" PRIx64 "\n", input);
  append_settings(out, settings);
  append(out, "seconds %.6f\n", seconds);
}

void append_counts(std::string& out, std::uint32_t generator, const char* step, int steps,
                   long long evaluations) {
  append(out, "generator %" PRIu32 "\n%s %d evaluations %lld\n", generator, step, steps,
         evaluations);
}

// Looks up each wanted name in `had`; a name missing there is reported as "none", and of
// duplicates the last counts. Settings found only in `had` escape the loop, so the sizes are
// compared after it.
std::string settings_differ(const Settings& had, const Settings& wanted) {
  for (const auto& [name, value] : wanted) {
    std::string was = "none";
    for (const auto& [n, v] : had)
      if (n == name) was = v;
    if (was != value)
      return "it was made with " + name + " " + was + ", this run has " + name + " " + value;
  }
  if (had.size() != wanted.size()) return "it was made with other settings";
  return std::string();
}

std::string real_text(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

std::string frame(std::string_view kind, int version, std::string_view body) {
  std::string file(kind);
  append(file, " %d\nbody %zu %016" PRIx64 "\n", version, body.size(),
         fnv1a(body.data(), body.size()));
  file += body;
  return file;
}

namespace {

// The first line of `text`, without its line end; false when there is none.
bool take_line(std::string_view& text, std::string_view& line) {
  const std::size_t end = text.find('\n');
  if (end == std::string_view::npos) return false;
  line = text.substr(0, end);
  text.remove_prefix(end + 1);
  return true;
}

}  // namespace

std::optional<std::string_view> unframe(std::string_view file, std::string_view kind, int version,
                                        std::string& problem) {
  std::string_view first, second;
  // The space after the kind is required, so that kind "run" does not accept a file starting with
  // "runner 1".
  if (!take_line(file, first) || first.substr(0, kind.size()) != kind ||
      first.size() <= kind.size() || first[kind.size()] != ' ') {
    problem = "not a " + std::string(kind) + " file";
    return std::nullopt;
  }
  const std::string number(first.substr(kind.size() + 1));
  char* end = nullptr;
  errno = 0;
  const long found = std::strtol(number.c_str(), &end, 10);
  if (number.empty() || *end != '\0' || errno != 0) {
    problem = "not a " + std::string(kind) + " file";
    return std::nullopt;
  }
  if (found != version) {
    problem = "format version " + number + ", this build reads version " + std::to_string(version);
    return std::nullopt;
  }
  unsigned long long length = 0;
  std::uint64_t sum = 0;
  char tail = 0;
  // The %c has to find nothing: sscanf gives 2 when the line ends after the checksum and 3 when
  // anything follows it.
  if (!take_line(file, second) ||
      std::sscanf(std::string(second).c_str(), "body %llu %16" SCNx64 "%c", &length, &sum, &tail) !=
          2 ||
      second.size() < 22) {
    problem = "no body line";
    return std::nullopt;
  }
  // After two take_line calls `file` is just the body. Comparing lengths first lets a cut file be
  // reported as such, not as a checksum mismatch.
  if (length != file.size()) {
    problem = "the body has " + std::to_string(file.size()) + " bytes, its header says " +
              std::to_string(length) + " (truncated or grown)";
    return std::nullopt;
  }
  if (fnv1a(file.data(), file.size()) != sum) {
    problem = "the body's checksum does not match (the file is damaged or was edited)";
    return std::nullopt;
  }
  return file;
}

bool read_whole(const std::string& path, std::size_t limit, std::string& bytes,
                std::string& problem) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    problem = std::strerror(errno);
    return false;
  }
  bytes.clear();
  char buffer[1 << 16];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
    // Tested before appending, so `bytes` never exceeds `limit`, while a file of exactly `limit`
    // bytes passes. After a failure `bytes` may hold the part read so far.
    if (bytes.size() + got > limit) {
      std::fclose(f);
      problem = "larger than " + std::to_string(limit) + " bytes";
      return false;
    }
    bytes.append(buffer, got);
  }
  const bool failed = std::ferror(f) != 0;
  // Saved before fclose, which may change errno.
  const int error = errno;
  std::fclose(f);
  if (failed) {
    problem = std::strerror(error);
    return false;
  }
  return true;
}

bool write_whole(const std::string& path, const std::string& text) {
  whole_file::Output out;
  if (!out.open(path)) return false;
  if (std::fwrite(text.data(), 1, text.size(), out.file()) != text.size()) {
    const int error = errno;
    out.abandon();
    errno = error;
    return false;
  }
  return out.commit();
}

bool Words::fail(std::string problem) {
  // The first problem stays, since later ones merely follow from it.
  if (problem_.empty()) problem_ = std::move(problem);
  return false;
}

std::optional<std::string_view> Words::next() {
  // This makes a failure stick: after it no reader gets a word. At the end of the body the result
  // is also empty, but no problem is set; the caller names what it expected.
  if (!problem_.empty()) return std::nullopt;
  std::size_t i = 0;
  while (i < rest_.size() && (rest_[i] == ' ' || rest_[i] == '\n')) ++i;
  std::size_t j = i;
  while (j < rest_.size() && rest_[j] != ' ' && rest_[j] != '\n') ++j;
  if (j == i) return std::nullopt;
  const std::string_view w = rest_.substr(i, j - i);
  rest_.remove_prefix(j);
  return w;
}

bool Words::expect(std::string_view name) {
  const auto w = next();
  if (w && *w == name) return true;
  std::string problem(name);
  problem += " expected";
  return fail(std::move(problem));
}

bool Words::integer(long long& value, long long lo, long long hi, std::string_view what) {
  const auto w = next();
  if (!w) return fail(std::string(what) + " expected");
  const std::string text(*w);
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  // The whole word must be used: "12x" stops at the x and "-" converts nothing, so both are
  // refused. errno catches values beyond long long.
  if (*end != '\0' || errno != 0 || text[0] == '+' || text[0] == ' ') {
    return fail(std::string(what) + " is not an integer: '" + text + "'");
  }
  if (v < lo || v > hi) {
    return fail(std::string(what) + " " + text + " lies outside " + std::to_string(lo) + " ... " +
                std::to_string(hi));
  }
  value = v;
  return true;
}

// `lo` and `hi` must lie within int, or the cast could change the value.
bool Words::integer(int& value, long long lo, long long hi, std::string_view what) {
  long long v = 0;
  if (!integer(v, lo, hi, what)) return false;
  value = static_cast<int>(v);
  return true;
}

bool Words::hex64(std::uint64_t& value, std::string_view what) {
  const auto w = next();
  if (!w || w->size() != 16) return fail(std::string(what) + " expected (16 hexadecimal digits)");
  std::uint64_t v = 0;
  // Only lower-case digits pass, as %016 PRIx64 writes them. Sixteen digits of four bits fill `v`
  // exactly, so the shift by 16 loses nothing.
  for (const char c : *w) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (d < 0) return fail(std::string(what) + " expected (16 hexadecimal digits)");
    v = v * 16 + static_cast<std::uint64_t>(d);
  }
  value = v;
  return true;
}

bool Words::real(double& value, std::string_view what) {
  const auto w = next();
  if (!w) return fail(std::string(what) + " expected");
  const std::string text(*w);
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (*end != '\0') return fail(std::string(what) + " is not a number: '" + text + "'");
  value = v;
  return true;
}

bool Words::word(std::string& value, std::string_view what) {
  const auto w = next();
  if (!w) return fail(std::string(what) + " expected");
  // A checkpoint's words are printable text: a control byte (a NUL, say)
  // would not survive being written again.
  for (const char c : *w)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      return fail(std::string(what) + " holds a control character");
  value = std::string(*w);
  return true;
}

bool Words::count(std::size_t& n, std::size_t bytes, std::string_view what) {
  long long v = 0;
  if (!integer(v, 0, LLONG_MAX, what)) return false;
  // Dividing avoids the overflow that v * bytes could have; `bytes` must not be 0. With 40 bytes
  // left and 4 per item, 10 passes and 11 is refused before the caller allocates.
  if (static_cast<unsigned long long>(v) > left() / bytes)
    return fail(std::string(what) + " " + std::to_string(v) + " is more than the file holds");
  n = static_cast<std::size_t>(v);
  return true;
}

bool Words::settings(Settings& settings) {
  std::size_t n = 0;
  expect("settings");
  // A pair takes at least 4 bytes: two separators and two one-character words.
  if (!count(n, 4, "the settings count")) return false;
  settings.resize(n);
  for (auto& [name, value] : settings) {
    word(name, "a setting's name");
    word(value, "a setting's value");
  }
  return ok();
}

bool Words::head(std::uint64_t& input, Settings& settings_read, double& seconds) {
  expect("input");
  hex64(input, "the input's fingerprint");
  settings(settings_read);
  expect("seconds");
  // Written as a negated range so that a NaN, which strtod accepts and which fails every
  // comparison, is refused too.
  if (real(seconds, "the seconds") && !(seconds >= 0 && seconds < 1e12))
    fail("the seconds are no run's");
  return ok();
}

bool Words::counts(std::uint32_t& generator, std::string_view step, int& steps,
                   long long& evaluations) {
  long long state = 0;
  expect("generator");
  integer(state, 0, UINT32_MAX, "the generator's state");
  generator = static_cast<std::uint32_t>(state);
  expect(step);
  // The upper bound leaves room for one more step: `steps` + 1 still fits an int.
  integer(steps, 0, INT_MAX - 1, "the " + std::string(step) + " count");
  expect("evaluations");
  integer(evaluations, 0, LLONG_MAX, "the evaluation count");
  return ok();
}

bool Words::at_end() {
  if (!problem_.empty()) return false;
  if (next()) return fail("more after the end");
  return true;
}

}  // namespace checkpoint_file
