/*
 * Keeps fuzz input and captured output in memfd files, cuts byte strings into argument vectors,
 * and reads numbers by simple rules that a target can compare its reader against. An
 * operating-system call that is checked and does not succeed ends in fail(), which aborts, so
 * callers see no error codes. The input label and the capture file are shared by the whole
 * process. RefScanner keeps one position that its integer, token and real readers all advance, so
 * calls of different kinds can follow each other on one text.
 */
#include "fuzz/fuzz_harness.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace fuzz {

namespace {

std::string& input_label() {
  static std::string label;
  return label;
}

int make_memfd(const char* name) {
  const int fd = memfd_create(name, 0);
  if (fd < 0) fail(__FILE__, __LINE__, "memfd_create failed");
  return fd;
}

// The whole contents of a descriptor, read from offset 0.
std::string read_all(int fd) {
  std::string out;
  char buffer[4096];
  off_t offset = 0;
  for (;;) {
    // pread leaves the descriptor's own offset alone. During a capture descriptor 1 shares that
    // offset, so reading the text midway does not move where the next output lands.
    const ssize_t got = pread(fd, buffer, sizeof buffer, offset);
    if (got <= 0) break;
    out.append(buffer, static_cast<std::size_t>(got));
    offset += got;
  }
  return out;
}

// One in-memory file that receives standard output during captures.
int capture_fd() {
  static const int fd = make_memfd("fuzz-stdout");
  return fd;
}

}  // namespace

void fail(const char* file, int line, const std::string& what) {
  // The message goes to standard error, so it stays visible while a StdoutCapture holds standard
  // output.
  std::fflush(stdout);
  std::fprintf(stderr, "fuzz check failed at %s:%d: %s\n", file, line, what.c_str());
  if (!input_label().empty()) std::fprintf(stderr, "  input: %s\n", input_label().c_str());
  std::fflush(stderr);
  std::abort();
}

void set_input_label(std::string label) { input_label() = std::move(label); }

ScratchFile::ScratchFile() : fd_(make_memfd("fuzz-input")) {
  path_ = "/proc/self/fd/" + std::to_string(fd_);
}

ScratchFile::~ScratchFile() {
  if (fd_ >= 0) close(fd_);
}

void ScratchFile::write(const std::uint8_t* data, std::size_t size) {
  // Emptying first keeps the tail of a longer earlier input from surviving behind a shorter one.
  if (ftruncate(fd_, 0) != 0) fail(__FILE__, __LINE__, "cannot empty the scratch file");
  std::size_t done = 0;
  while (done < size) {
    const ssize_t put = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
    if (put <= 0) fail(__FILE__, __LINE__, "cannot write the scratch file");
    done += static_cast<std::size_t>(put);
  }
}

std::string ScratchFile::contents() const { return read_all(fd_); }

StdoutCapture::StdoutCapture() {
  // Text still buffered from before belongs to the old output, so it must leave before descriptor
  // 1 is switched.
  std::fflush(stdout);
  if (ftruncate(capture_fd(), 0) != 0) fail(__FILE__, __LINE__, "cannot empty the capture");
  // Truncating does not move the offset; without the rewind, a second capture would start with a
  // gap of NUL bytes as long as the previous output.
  lseek(capture_fd(), 0, SEEK_SET);
  saved_ = dup(STDOUT_FILENO);
  if (saved_ < 0 || dup2(capture_fd(), STDOUT_FILENO) < 0) {
    fail(__FILE__, __LINE__, "cannot redirect standard output");
  }
}

StdoutCapture::~StdoutCapture() {
  // Flushed while descriptor 1 still leads to the capture file, or the remainder would appear on
  // the real output.
  std::fflush(stdout);
  dup2(saved_, STDOUT_FILENO);
  close(saved_);
}

std::string StdoutCapture::text() const {
  std::fflush(stdout);
  return read_all(capture_fd());
}

ArgVector::ArgVector(const char* program, const std::uint8_t* data, std::size_t size) {
  args.emplace_back(program);
  // n NUL bytes cut the input into n + 1 pieces; no bytes at all give none.
  std::size_t start = 0;
  // args already holds the program name, so <= lets in kMaxArgs pieces after it. The bytes "a",
  // NUL give "a" and then an empty argument.
  while (size != 0 && args.size() <= kMaxArgs) {
    std::size_t end = start;
    while (end < size && data[end] != 0) ++end;
    args.emplace_back(reinterpret_cast<const char*>(data) + start, end - start);
    if (end == size) break;
    start = end + 1;
  }
  // Pointers are taken only once args is complete, since growing the vector can move its strings.
  point();
}

ArgVector ArgVector::with_prefix(const std::vector<std::string>& extra) const {
  ArgVector out;
  out.args.push_back(args[0]);
  out.args.insert(out.args.end(), extra.begin(), extra.end());
  out.args.insert(out.args.end(), args.begin() + 1, args.end());
  out.point();
  return out;
}

void ArgVector::point() {
  argv.clear();
  for (const std::string& a : args) argv.push_back(a.c_str());
}

namespace {

bool is_c_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool is_c_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

RefScanner::Result RefScanner::next_int(int& value) {
  while (pos_ < text_.size() && is_c_space(text_[pos_])) ++pos_;
  if (pos_ == text_.size()) return kEnd;
  bool negative = false;
  if (text_[pos_] == '+' || text_[pos_] == '-') {
    negative = text_[pos_] == '-';
    ++pos_;
    if (pos_ == text_.size()) return kEnd;
  }
  if (!is_c_digit(text_[pos_])) return kNotNumber;
  // The magnitude saturates one past INT_MAX, enough to tell every clamp.
  long long magnitude = 0;
  // 2147483648 is the magnitude of INT_MIN and must stay exact; anything larger becomes
  // 2147483649, which clamps under either sign and cannot overflow when multiplied by ten.
  const long long cap = static_cast<long long>(INT_MAX) + 1;
  while (pos_ < text_.size() && is_c_digit(text_[pos_])) {
    magnitude = magnitude * 10 + (text_[pos_] - '0');
    if (magnitude > cap) magnitude = cap + 1;
    ++pos_;
  }
  const long long signed_value = negative ? -magnitude : magnitude;
  if (signed_value > INT_MAX) {
    value = INT_MAX;
  } else if (signed_value < INT_MIN) {
    value = INT_MIN;
  } else {
    value = static_cast<int>(signed_value);
  }
  return kNumber;
}

std::optional<std::uint32_t> reference_seed(std::string_view token) {
  const std::size_t k = !token.empty() && (token[0] == '+' || token[0] == '-') ? 1 : 0;
  if (k == token.size()) return std::nullopt;
  long long magnitude = 0;
  for (std::size_t j = k; j < token.size(); ++j) {
    if (token[j] < '0' || token[j] > '9') return std::nullopt;
    // The ceiling 2^40 lies beyond both limits, so a long run of digits is still rejected without
    // overflowing.
    magnitude = std::min<long long>(magnitude * 10 + (token[j] - '0'), 1LL << 40);
  }
  const long long v = token[0] == '-' ? -magnitude : magnitude;
  if (v < -2147483648LL || v > 4294967295LL) return std::nullopt;
  // The conversion wraps modulo 2^32: "-1" gives 4294967295.
  return static_cast<std::uint32_t>(v);
}

bool RefScanner::next_token(std::string& token, std::size_t limit) {
  while (pos_ < text_.size() && is_c_space(text_[pos_])) ++pos_;
  if (pos_ == text_.size()) return false;
  std::size_t end = pos_;
  while (end < text_.size() && !is_c_space(text_[end]) && end - pos_ < limit) ++end;
  // A token longer than the limit comes out in pieces: "abcdef" with limit 4 gives "abcd", then
  // "ef".
  token.assign(text_, pos_, end - pos_);
  pos_ = end;
  return true;
}

RefScanner::~RefScanner() {
  if (stream_ != nullptr) std::fclose(stream_);
}

template <typename T>
RefScanner::Result RefScanner::scan_real(const char* format, T& value) {
  if (pos_ == text_.size()) return kEnd;
  if (stream_ == nullptr) {
    stream_ = fmemopen(text_.data(), text_.size(), "r");
    if (stream_ == nullptr) fail(__FILE__, __LINE__, "fmemopen failed");
  }
  // Integer and token reads move only pos_, so the stream is brought level before each scan, and
  // pos_ is taken back from it afterwards.
  std::fseek(stream_, static_cast<long>(pos_), SEEK_SET);
  T v{};
  const int got = std::fscanf(stream_, format, &v);
  const long at = std::ftell(stream_);
  pos_ = at < 0 ? text_.size() : static_cast<std::size_t>(at);
  if (got == 1) {
    value = v;
    return kNumber;
  }
  return got == EOF ? kEnd : kNotNumber;
}

RefScanner::Result RefScanner::next_real(double& value) { return scan_real("%lf", value); }

RefScanner::Result RefScanner::next_float(float& value) { return scan_real("%f", value); }

// Unlike ==, this tells 0.0 from -0.0 and accepts a NaN with the same bits.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace fuzz
