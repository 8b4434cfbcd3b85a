#include "recon2d/control_files.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <utility>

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

// Reads `count` integers, one at a time, so that a huge count in a short file
// fails on the missing values instead of on an allocation.
bool read_ints(std::FILE* in, long long count, std::vector<int>& out) {
  for (long long k = 0; k < count; ++k) {
    int v = 0;
    if (!next_int(in, v)) return false;
    out.push_back(v);
  }
  return true;
}

bool read_reals(std::FILE* in, long long count, std::vector<double>& out) {
  for (long long k = 0; k < count; ++k) {
    double v = 0.0;
    if (!next_real(in, v)) return false;
    out.push_back(v);
  }
  return true;
}

}  // namespace

ControlRead read_generation_plan(const char* name, GenerationPlan& plan) {
  c_file::File in = c_file::open(name, "r");
  if (!in) return ControlRead::kMissing;
  int n = 0;
  if (!next_int(in.get(), n)) return ControlRead::kShort;
  if (n < 0) return ControlRead::kNegative;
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

ControlRead read_penalty_table(const char* name, std::vector<double>& table) {
  c_file::File in = c_file::open(name, "r");
  if (!in) return ControlRead::kMissing;
  int m = 0;
  if (!next_int(in.get(), m)) return ControlRead::kShort;
  if (m < 0) return ControlRead::kNegative;
  std::vector<double> read;
  if (!read_reals(in.get(), m, read)) return ControlRead::kShort;
  table = std::move(read);
  return ControlRead::kRead;
}

ControlRead read_run_parameters(const char* name, RunParameters& params) {
  c_file::File in = c_file::open(name, "r");
  if (!in) return ControlRead::kMissing;
  std::FILE* f = in.get();
  RunParameters read;
  if (!next_int(f, read.max_iter) || !next_real(f, read.target_value) ||
      !next_real(f, read.p_cross) || !next_real(f, read.p_count) || !next_real(f, read.p_move) ||
      !next_real(f, read.p_size) || !next_real(f, read.proj_weight) ||
      !next_real(f, read.penalty_weight)) {
    return ControlRead::kShort;
  }
  if (const std::string token = next_token(f); !token.empty()) {
    read.seed = seed::parse(token);
    if (!read.seed) read.refused_seed = token;
    if (const std::string tenth = next_token(f); !tenth.empty()) {
      char* end = nullptr;
      const long long v = std::strtoll(tenth.c_str(), &end, 10);
      read.tuned = end != tenth.c_str() && *end == '\0' && v != 0;
    }
  }
  params = read;
  return ControlRead::kRead;
}

ControlRead read_measured(const char* name, long long count, std::vector<double>& values) {
  c_file::File in = c_file::open(name, "r");
  if (!in) return ControlRead::kMissing;
  std::vector<double> read;
  if (!read_reals(in.get(), count, read)) return ControlRead::kShort;
  values = std::move(read);
  return ControlRead::kRead;
}
