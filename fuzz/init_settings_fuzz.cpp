// The settings reader, checked against a plain reading of the same bytes:
// lines of at most 255 characters (a longer one goes on as the next line),
// upper-cased, " KEY = VALUE" with the key a run of letters and underscores
// and the value a run of ". 0-9 E + -" (for PROJECTOR a word); a PROJ_NUM line starts the angle
// list afresh and allocates it only for 1 ... kMaxProjNum angles.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "acquisition2d/init_settings.h"
#include "fuzz/fuzz_harness.h"
#include "fuzz/fuzz_targets.h"
#include "geometry2d/picture_settings.h"

namespace {

constexpr std::size_t kLineChars = 255;
constexpr int kPicSizeBefore = 321;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool is_key_char(char c) { return (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_word_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }
bool is_value_char(char c) {
  return c == '.' || (c >= '0' && c <= '9') || c == 'E' || c == '+' || c == '-';
}

// atoi of a value run: sign and digits; nothing readable gives 0.
int int_value(const std::string& value) {
  fuzz::RefScanner in(value);
  int v = 0;
  return in.next_int(v) == fuzz::RefScanner::kNumber ? v : 0;
}
double real_value(const std::string& value) { return std::strtod(value.c_str(), nullptr); }

struct Expected {
  InitParams settings;
  int pic_size = kPicSizeBefore;
  int result = 1;
};

Expected expect(const std::string& bytes) {
  Expected e;
  int count = 0;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    // One line: up to and including its line end, at most 255 characters.
    std::size_t end = pos;
    while (end < bytes.size() && end - pos < kLineChars) {
      if (bytes[end++] == '\n') break;
    }
    std::string line = bytes.substr(pos, end - pos);
    pos = end;
    line = line.substr(0, line.find('\0'));  // the line as a C string
    for (char& c : line) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }

    std::size_t p = 0;
    while (p < line.size() && is_space(line[p])) ++p;
    std::string key;
    while (p < line.size() && is_key_char(line[p])) key += line[p++];
    if (key.empty()) continue;
    std::string value, word;
    while (p < line.size() && is_space(line[p])) ++p;
    if (p < line.size() && line[p] == '=') {
      ++p;
      while (p < line.size() && is_space(line[p])) ++p;
      for (std::size_t q = p; q < line.size() && is_word_char(line[q]); ++q) word += line[q];
      while (p < line.size() && is_value_char(line[p])) value += line[p++];
    }

    InitParams& s = e.settings;
    if (key == "PROJ_NUM") {
      s.proj_num = int_value(value);
      s.proj_angle.clear();
      count = 0;
      if (s.proj_num > 0 && s.proj_num <= kMaxProjNum) {
        s.proj_angle.assign(static_cast<std::size_t>(s.proj_num), 0.0);
      }
    } else if (key == "PROJ_ANGLE") {
      if (count < s.proj_num && static_cast<std::size_t>(count) < s.proj_angle.size()) {
        s.proj_angle[static_cast<std::size_t>(count++)] = real_value(value);
      }
    } else if (key == "NOISE_PERC") {
      s.noise = true;
      s.noise_perc = real_value(value);
    } else if (key == "PIC_SIZE") {
      e.pic_size = int_value(value);
    } else if (key == "LAC_CYL") {
      s.lac_cyl = real_value(value);
    } else if (key == "LAC_CIRC") {
      s.lac_circ = real_value(value);
    } else if (key == "PROJECTOR") {
      s.projector = word == "FAST"    ? Projector::kFast
                    : word == "EXACT" ? Projector::kExact
                                      : Projector::kUnknown;
    }
  }
  e.result = count == e.settings.proj_num ? 1 : -1;
  return e;
}

}  // namespace

int fuzz_one_read_init(const std::uint8_t* data, std::size_t size) {
  static fuzz::ScratchFile file;
  file.write(data, size);
  const Expected e = expect(std::string(reinterpret_cast<const char*>(data), size));

  // The record need not be initialised: start from values no file gives.
  InitParams s;
  s.proj_num = 77;
  s.proj_angle.assign(5, -1.0);
  s.noise = true;
  s.noise_perc = -3.0;
  s.lac_cyl = -4.0;
  s.lac_circ = -5.0;
  s.projector = Projector::kUnknown;
  pic_size = kPicSizeBefore;
  int result = 0;
  std::string printed;
  {
    fuzz::StdoutCapture out;
    result = read_init(file.path(), s);
    printed = out.text();
  }

  FUZZ_CHECK(printed.empty(), "read_init printed \"" + printed + "\"");
  FUZZ_CHECK(result == e.result,
             "result " + std::to_string(result) + ", expected " + std::to_string(e.result));
  FUZZ_CHECK(s.proj_num == e.settings.proj_num, "proj_num " + std::to_string(s.proj_num) +
                                                    ", expected " +
                                                    std::to_string(e.settings.proj_num));
  FUZZ_CHECK(s.proj_angle.size() == e.settings.proj_angle.size(), "size of the angle array");
  for (std::size_t k = 0; k < s.proj_angle.size(); ++k) {
    FUZZ_CHECK(fuzz::same_bits(s.proj_angle[k], e.settings.proj_angle[k]),
               "angle " + std::to_string(k));
  }
  if (result == 1 && s.proj_num > 0) {
    FUZZ_CHECK(s.proj_angle.size() == static_cast<std::size_t>(s.proj_num),
               "proj_num equals the angles held");
  }
  FUZZ_CHECK(s.noise == e.settings.noise, "noise flag");
  FUZZ_CHECK(fuzz::same_bits(s.noise_perc, e.settings.noise_perc), "noise_perc");
  FUZZ_CHECK(fuzz::same_bits(s.lac_cyl, e.settings.lac_cyl), "lac_cyl");
  FUZZ_CHECK(fuzz::same_bits(s.lac_circ, e.settings.lac_circ), "lac_circ");
  FUZZ_CHECK(s.projector == e.settings.projector, "projector");
  FUZZ_CHECK(pic_size == e.pic_size,
             "pic_size " + std::to_string(pic_size) + ", expected " + std::to_string(e.pic_size));
  return 0;
}
