#include "recon2d/control_files.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "arrays/array_files.h"
#include "support/bounded_read.h"
#include "support/c_file.h"
#include "support/cnum.h"
#include "support/seed.h"

namespace {

// One "%d" item; false at the end of the input or on a non-number.
bool next_int(std::FILE* in, int& value) { return cnum::scan_int(in, &value) == 1; }

// One "%lf" item; false at the end of the input or on a non-number.
bool next_real(std::FILE* in, double& value) { return std::fscanf(in, "%lf", &value) == 1; }

// The next white-space-delimited token, at most kMaxSeedToken characters of
// it; empty at the end of the input. Nothing after those characters is read.
std::string next_token(std::FILE* in) {
  int c;
  do {
    c = std::fgetc(in);
  } while (c != EOF && std::isspace(c));
  std::string token;
  for (; c != EOF && !std::isspace(c); c = std::fgetc(in)) {
    token += static_cast<char>(c);
    if (token.size() == kMaxSeedToken) break;
  }
  return token;
}

// Reads `count` values with `next`, one at a time, so that a huge count in a
// short file fails on the missing values instead of on an allocation.
template <class T, class Next>
bool read_values(std::FILE* in, long long count, std::vector<T>& out, Next next) {
  for (long long k = 0; k < count; ++k) {
    T v{};
    if (!next(in, v)) return false;
    out.push_back(v);
  }
  return true;
}

bool read_ints(std::FILE* in, long long count, std::vector<int>& out) {
  return read_values(in, count, out, [](std::FILE* f, int& v) { return next_int(f, v); });
}

bool read_reals(std::FILE* in, long long count, std::vector<double>& out) {
  return read_values(in, count, out, [](std::FILE* f, double& v) { return next_real(f, v); });
}

// Opens a control file, read whole up to the bound of support/bounded_read.h:
// kRead with `in` open, kMissing when it cannot be opened, kTooLarge when it
// is larger than the bound or never ends.
ControlRead open_control_file(const char* name, c_file::File& in) {
  in = bounded_read::open(name);
  if (in) return ControlRead::kRead;
  return errno == EFBIG ? ControlRead::kTooLarge : ControlRead::kMissing;
}

// kRead when every value is finite; otherwise kNotFinite, with the first that is not in `bad` (its
// place among the file's values, counted from 1 after `offset` values before them).
ControlRead all_finite(const std::vector<double>& values, long long offset, NonFinite* bad) {
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (std::isfinite(values[k])) continue;
    if (bad != nullptr) *bad = {offset + static_cast<long long>(k) + 1, values[k]};
    return ControlRead::kNotFinite;
  }
  return ControlRead::kRead;
}

// Opens a control file and reads its first value, the count of what
// follows: kShort without one, kNegative for a count below 0.
ControlRead open_with_count(const char* name, c_file::File& in, int& count) {
  if (const ControlRead opened = open_control_file(name, in); opened != ControlRead::kRead) {
    return opened;
  }
  if (!next_int(in.get(), count)) return ControlRead::kShort;
  if (count < 0) return ControlRead::kNegative;
  return ControlRead::kRead;
}

}  // namespace

ControlRead read_generation_plan(const char* name, GenerationPlan& plan) {
  c_file::File in;
  int n = 0;
  if (const ControlRead r = open_with_count(name, in, n); r != ControlRead::kRead) return r;
  GenerationPlan read;
  read.circle_counts.clear();
  read.repetitions.clear();
  if (!read_ints(in.get(), n, read.circle_counts)) return ControlRead::kShort;
  if (!read_ints(in.get(), n, read.repetitions)) return ControlRead::kShort;
  for (int r : read.repetitions) {
    if (r < 0) return ControlRead::kNegative;
  }
  plan = std::move(read);
  return ControlRead::kRead;
}

long long plan_total(const GenerationPlan& plan) {
  long long total = 0;
  for (int r : plan.repetitions) total += r;
  return total;
}

std::vector<double> default_penalty_table(int m) {
  std::vector<double> table;
  const int h = m / 2;
  for (int k = 0; k < m; ++k) table.push_back(k < h ? h - k : k - h);
  return table;
}

ControlRead read_penalty_table(const char* name, std::vector<double>& table, NonFinite* bad) {
  c_file::File in;
  int m = 0;
  if (const ControlRead r = open_with_count(name, in, m); r != ControlRead::kRead) return r;
  std::vector<double> read;
  if (!read_reals(in.get(), m, read)) return ControlRead::kShort;
  // The count m is the file's first value, the entries follow it.
  if (const ControlRead r = all_finite(read, 1, bad); r != ControlRead::kRead) return r;
  table = std::move(read);
  return ControlRead::kRead;
}

ControlRead read_run_parameters(const char* name, RunParameters& params, NonFinite* bad) {
  c_file::File in;
  if (const ControlRead opened = open_control_file(name, in); opened != ControlRead::kRead) {
    return opened;
  }
  std::FILE* f = in.get();
  RunParameters read;
  if (!next_int(f, read.max_iter) || !next_real(f, read.target_value) ||
      !next_real(f, read.p_cross) || !next_real(f, read.p_count) || !next_real(f, read.p_move) ||
      !next_real(f, read.p_size) || !next_real(f, read.proj_weight) ||
      !next_real(f, read.penalty_weight)) {
    return ControlRead::kShort;
  }
  // The two weights are the file's seventh and eighth values.
  if (const ControlRead r = all_finite({read.proj_weight, read.penalty_weight}, 6, bad);
      r != ControlRead::kRead) {
    return r;
  }
  if (const std::string token = next_token(f); !token.empty()) {
    read.seed = seed::parse(token);
    if (!read.seed) read.refused_seed = token;
    if (const std::string tenth = next_token(f); !tenth.empty()) {
      char* end = nullptr;
      const long long v = std::strtoll(tenth.c_str(), &end, 10);
      const bool whole = end != tenth.c_str() && *end == '\0';
      read.tuned = whole && v != 0;
      if (!whole) read.refused_tuned = tenth;
    }
  }
  params = read;
  return ControlRead::kRead;
}

namespace {

// The measured projections of a .npy file; false with the reason.
bool read_measured_array(const char* name, long long count, std::vector<double>& read,
                         std::string& why) {
  npy::Array a;
  why = readArrayFile(name, a);
  if (!why.empty()) return false;
  if (a.shape.size() != 2 || a.count() != static_cast<std::size_t>(count)) {
    why = "the array holds " + std::to_string(a.count()) + " values in " +
          std::to_string(a.shape.size()) + " dimensions; the settings ask for " +
          std::to_string(count) + " as (angles, bins)";
    return false;
  }
  read.resize(a.count());
  for (std::size_t i = 0; i < read.size(); ++i) read[i] = a.real(i);
  return true;
}

}  // namespace

ControlRead read_measured(const char* name, long long count, std::vector<double>& values,
                          NonFinite* bad, std::string* why) {
  c_file::File in = c_file::open(name, "r");
  if (!in) return ControlRead::kMissing;
  std::vector<double> read;
  if (sniffArrayFormat(name) == ArrayFormat::kNpy) {
    std::string reason;
    if (!read_measured_array(name, count, read, reason)) {
      if (why) *why = reason;
      return ControlRead::kShort;
    }
  } else if (!read_reals(in.get(), count, read)) {
    return ControlRead::kShort;
  }
  if (const ControlRead r = all_finite(read, 0, bad); r != ControlRead::kRead) return r;
  values = std::move(read);
  return ControlRead::kRead;
}

std::string too_large_text(const std::string& name) {
  return "cannot read '" + name + "': " + bounded_read::reason(EFBIG);
}

std::string not_finite_text(const std::string& name, const NonFinite& bad) {
  char value[64];
  std::snprintf(value, sizeof value, "%g", bad.value);
  return name + ": value " + std::to_string(bad.index) + " is not a finite number (" + value + ")";
}

std::optional<std::string> non_finite_settings_text(const std::string& name,
                                                    const InitParams& settings) {
  double value = 0.0;
  const char* key = first_non_finite_setting(settings, value);
  if (key == nullptr) return std::nullopt;
  char text[64];
  std::snprintf(text, sizeof text, "%g", value);
  return name + ": " + key + " is not a finite number (" + text + ")";
}

namespace {

// The line (from 1) at the stream's position, counted on a second reading.
long line_at(const char* name, long offset) {
  c_file::File in = c_file::open(name, "r");
  long line = 1;
  for (long k = 0; in && k < offset; ++k) {
    const int c = std::fgetc(in.get());
    if (c == EOF) break;
    if (c == '\n') ++line;
  }
  return line;
}

}  // namespace

std::string short_file_text(const char* name, long long ints, long long wanted,
                            long long per_count) {
  c_file::File in = c_file::open(name, "r");
  if (!in) return "";
  std::FILE* f = in.get();
  long long read = 0;
  const auto next = [&]() {
    bool ok;
    if (read < ints) {
      int v = 0;
      ok = next_int(f, v);
      if (ok && read == 0 && per_count > 0) wanted = 1 + per_count * static_cast<long long>(v);
    } else {
      double v = 0.0;
      ok = next_real(f, v);
    }
    if (ok) ++read;
    return ok;
  };
  while (read < wanted || (per_count > 0 && read == 0)) {
    const long before = std::ftell(f);
    if (next()) continue;
    // At the end the count says where; the line is that of a word.
    if (std::feof(f)) {
      if (per_count > 0 && read == 0) return "the file holds no count";
      return "the file ends after " + std::to_string(read) + " of the " + std::to_string(wanted) +
             " values it should hold";
    }
    // A failed conversion may have taken a sign or more: the word is read
    // from where the value began.
    std::fseek(f, before, SEEK_SET);
    int c;
    do {
      c = std::fgetc(f);
    } while (c != EOF && std::isspace(c));
    if (c != EOF) std::ungetc(c, f);
    const std::string line = "line " + std::to_string(line_at(name, std::ftell(f))) + ": ";
    if (per_count > 0 && read == 0) return line + "'" + next_token(f) + "' is not a count";
    std::string word = next_token(f);
    if (word.size() > 40) word = word.substr(0, 40) + "...";
    return line + "'" + word + "', value " + std::to_string(read + 1) + " of the " +
           std::to_string(wanted) + ", is not a number";
  }
  return "";
}
