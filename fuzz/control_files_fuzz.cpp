// The driver's control-file readers and its measured-projections reader,
// checked against a plain reading of the same bytes: integers as "%d" reads
// them, reals as "%lf" does; a file that ends early or stops holding numbers
// is kShort, a negative sizing count kNegative, a measured value, penalty or
// weight that is not a finite number kNotFinite, and anything but kRead
// leaves the caller's values exactly as they were.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "arrays/array_files.h"
#include "fuzz/fuzz_harness.h"
#include "fuzz/fuzz_targets.h"
#include "recon2d/control_files.h"

namespace {

using fuzz::RefScanner;

// The length is passed along, so the string holds all the bytes the reader's file gets, zero bytes
// included, rather than stopping at the first zero.
std::string as_text(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// Used for failure messages only. kMissing and kTooLarge are named although no target here expects
// them, so a reader that returns one fails with a readable message.
const char* name_of(ControlRead r) {
  switch (r) {
    case ControlRead::kRead:
      return "kRead";
    case ControlRead::kMissing:
      return "kMissing";
    case ControlRead::kShort:
      return "kShort";
    case ControlRead::kNegative:
      return "kNegative";
    case ControlRead::kTooLarge:
      return "kTooLarge";
    case ControlRead::kNotFinite:
      return "kNotFinite";
  }
  return "?";
}

// Each target calls this before it looks at the reader's output, so from there on a test of the
// returned result is also a test of the expected one.
void check_result(ControlRead got, ControlRead expected) {
  FUZZ_CHECK(got == expected,
             std::string("result ") + name_of(got) + ", expected " + name_of(expected));
}

// The sizes are compared first, which keeps the index within b as well as a.
bool same_reals(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (!fuzz::same_bits(a[k], b[k])) return false;
  }
  return true;
}

// Runs a reader with standard output captured; none of them prints.
template <typename Call>
ControlRead run_silently(Call call) {
  fuzz::StdoutCapture out;
  const ControlRead r = call();
  const std::string printed = out.text();
  FUZZ_CHECK(printed.empty(), "the reader printed \"" + printed + "\"");
  return r;
}

// Measured values, weights and penalties must be finite numbers.
bool all_finite(const std::vector<double>& values) {
  for (double v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// Appends to out, so the caller passes an empty list, and a failure leaves the numbers read so far
// in it. Nothing is reserved for n: a file that claims 2000000000 entries and holds three costs
// three entries before the fourth read fails. With n = 0 nothing is read and the result is true.
bool read_ints(RefScanner& in, long long n, std::vector<int>& out) {
  for (long long k = 0; k < n; ++k) {
    int v = 0;
    if (in.next_int(v) != RefScanner::kNumber) return false;
    out.push_back(v);
  }
  return true;
}

// Appends like read_ints. Infinities and NaNs are accepted here, since all_finite judges them only
// once the list is complete.
bool read_reals(RefScanner& in, long long n, std::vector<double>& out) {
  for (long long k = 0; k < n; ++k) {
    double v = 0;
    if (in.next_real(v) != RefScanner::kNumber) return false;
    out.push_back(v);
  }
  return true;
}

}  // namespace

int fuzz_one_generation_plan(const std::uint8_t* data, std::size_t size) {
  static fuzz::ScratchFile file;
  file.write(data, size);

  ControlRead expected = ControlRead::kRead;
  GenerationPlan want;
  // read_ints appends, so anything a fresh GenerationPlan holds would otherwise stay in front of
  // the file's numbers.
  want.circle_counts.clear();
  want.repetitions.clear();
  {
    RefScanner in(as_text(data, size));
    int n = 0;
    if (in.next_int(n) != RefScanner::kNumber) {
      expected = ControlRead::kShort;
    } else if (n < 0) {
      // The sign of the count is judged before any entry is read, so a file holding just "-1" is
      // kNegative, not kShort.
      expected = ControlRead::kNegative;
    } else if (!read_ints(in, n, want.circle_counts) || !read_ints(in, n, want.repetitions)) {
      expected = ControlRead::kShort;
    } else {
      // Reached only when both lists are complete: "1 5 -3" is kNegative, but "2 5 6 -3" lacks a
      // repetition and is kShort. Circle counts have no sign test, so "1 -5 3" is expected to be
      // read.
      for (int r : want.repetitions) {
        if (r < 0) expected = ControlRead::kNegative;
      }
    }
  }

  // Filled beforehand, so that a reader which clears or partly fills the plan before refusing the
  // file is caught.
  GenerationPlan plan;
  plan.circle_counts = {9, 8, 7};
  plan.repetitions = {1, 2, 3};
  const ControlRead got = run_silently([&] { return read_generation_plan(file.path(), plan); });
  check_result(got, expected);
  if (got != ControlRead::kRead) {
    FUZZ_CHECK(plan.circle_counts == std::vector<int>({9, 8, 7}) &&
                   plan.repetitions == std::vector<int>({1, 2, 3}),
               "a refused file left the plan alone");
    return 0;
  }
  FUZZ_CHECK(plan.circle_counts.size() == plan.repetitions.size(), "one repetition per category");
  FUZZ_CHECK(plan.circle_counts == want.circle_counts, "circle counts as in the file");
  FUZZ_CHECK(plan.repetitions == want.repetitions, "repetitions as in the file");
  // Summed in long long because the total can pass an int: two repetitions of 2147483647 make
  // 4294967294. Negative repetitions were refused above, so the sum cannot fall below 0.
  long long total = 0;
  for (int r : want.repetitions) total += r;
  FUZZ_CHECK(plan_total(plan) == total && total >= 0, "R is the sum of the repetitions");
  return 0;
}

int fuzz_one_penalty_table(const std::uint8_t* data, std::size_t size) {
  static fuzz::ScratchFile file;
  file.write(data, size);

  ControlRead expected = ControlRead::kRead;
  std::vector<double> want;
  {
    RefScanner in(as_text(data, size));
    int m = 0;
    if (in.next_int(m) != RefScanner::kNumber) {
      expected = ControlRead::kShort;
    } else if (m < 0) {
      expected = ControlRead::kNegative;
    } else if (!read_reals(in, m, want)) {
      // A missing value outranks one that is not finite: "2 nan" is kShort, "2 nan 1" is
      // kNotFinite. A count of 0 expects kRead and an empty table.
      expected = ControlRead::kShort;
    } else if (!all_finite(want)) {
      expected = ControlRead::kNotFinite;
    }
  }

  const std::vector<double> before = {0.5, -1.5, 2.5};
  std::vector<double> table = before;
  const ControlRead got = run_silently([&] { return read_penalty_table(file.path(), table); });
  check_result(got, expected);
  if (got != ControlRead::kRead) {
    FUZZ_CHECK(same_reals(table, before), "a refused file left the table alone");
    return 0;
  }
  FUZZ_CHECK(same_reals(table, want), "the table holds exactly the file's m values");
  return 0;
}

int fuzz_one_run_parameters(const std::uint8_t* data, std::size_t size) {
  static fuzz::ScratchFile file;
  file.write(data, size);

  ControlRead expected = ControlRead::kRead;
  RunParameters want;
  {
    RefScanner in(as_text(data, size));
    // The order of these pointers is the order of the reals in the file, after max_iter; swapping
    // two would assign the values to the wrong fields.
    double* reals[] = {&want.target_value, &want.p_cross,     &want.p_count,       &want.p_move,
                       &want.p_size,       &want.proj_weight, &want.penalty_weight};
    bool complete = in.next_int(want.max_iter) == RefScanner::kNumber;
    // Once a read has failed, the && keeps the scanner from being called again, so later numbers
    // cannot fill the remaining fields.
    for (double* r : reals) complete = complete && in.next_real(*r) == RefScanner::kNumber;
    if (!complete) {
      // Only the two weights must be finite; the other five reals may be infinite or NaN and the
      // file is still expected to be read.
      expected = ControlRead::kShort;
    } else if (!all_finite({want.proj_weight, want.penalty_weight})) {
      expected = ControlRead::kNotFinite;
    } else {
      // A whole number from -2147483648 to 4294967295 is the seed modulo
      // 2^32; any other token (its first kMaxSeedToken characters) is kept.
      std::string token;
      // The seed is optional: with no token left the result stays kRead, and want keeps the seed
      // of a fresh RunParameters, which the reader must then give instead of the 4242 set below.
      if (in.next_token(token, kMaxSeedToken)) {
        want.seed = fuzz::reference_seed(token);
        // A token that is no seed does not refuse the file: "abc" ends up here with kRead, while
        // "-1" becomes seed 4294967295.
        if (!want.seed) want.refused_seed = token;
      }
    }
  }

  RunParameters before;
  before.max_iter = -99;
  before.target_value = 1.25;
  before.p_cross = 2.25;
  before.p_count = 3.25;
  before.p_move = 4.25;
  before.p_size = 5.25;
  before.proj_weight = 6.25;
  before.penalty_weight = 7.25;
  before.seed = 4242;
  RunParameters params = before;
  const ControlRead got = run_silently([&] { return read_run_parameters(file.path(), params); });
  check_result(got, expected);

  // One set of checks serves both outcomes: the file's values after a read, the starting values
  // after a refusal.
  const RunParameters& ref = got == ControlRead::kRead ? want : before;
  const char* what = got == ControlRead::kRead ? "as in the file" : "left alone by a refused file";
  FUZZ_CHECK(params.max_iter == ref.max_iter, std::string("max_iter ") + what);
  // Compared with same_bits because == would call a NaN, which five of these may be, different
  // from itself.
  FUZZ_CHECK(fuzz::same_bits(params.target_value, ref.target_value) &&
                 fuzz::same_bits(params.p_cross, ref.p_cross) &&
                 fuzz::same_bits(params.p_count, ref.p_count) &&
                 fuzz::same_bits(params.p_move, ref.p_move) &&
                 fuzz::same_bits(params.p_size, ref.p_size) &&
                 fuzz::same_bits(params.proj_weight, ref.proj_weight) &&
                 fuzz::same_bits(params.penalty_weight, ref.penalty_weight),
             std::string("the seven reals ") + what);
  FUZZ_CHECK(params.seed == ref.seed, std::string("the seed ") + what);
  FUZZ_CHECK(params.refused_seed == ref.refused_seed, std::string("the refused seed ") + what);
  return 0;
}

// The first byte is the number of values the caller asks for (0 ... 255;
// the driver asks for proj_num * pic_size), the rest is the file.
int fuzz_one_measured(const std::uint8_t* data, std::size_t size) {
  static fuzz::ScratchFile file;
  // Without a first byte there is no count to ask for; a single byte gives a count and an empty
  // file.
  if (size == 0) return 0;
  const long long count = data[0];
  file.write(data + 1, size - 1);
  // A file that begins as an array file is the array reader's (fuzz target
  // read_array); the text reader's rules below are not its.
  if (sniffArrayFormat(file.path()) != ArrayFormat::kText) return 0;

  std::vector<double> want;
  RefScanner in(as_text(data + 1, size - 1));
  // read_reals has to run first, as it fills the list all_finite looks at. It stops after count
  // values, so for a count of 2 the text "1 2 x" is expected to be read as 1 and 2, whatever
  // follows.
  const ControlRead expected = !read_reals(in, count, want) ? ControlRead::kShort
                               : !all_finite(want)          ? ControlRead::kNotFinite
                                                            : ControlRead::kRead;

  const std::vector<double> before = {3.5, 4.5};
  std::vector<double> values = before;
  const ControlRead got = run_silently([&] { return read_measured(file.path(), count, values); });
  check_result(got, expected);
  if (got != ControlRead::kRead) {
    FUZZ_CHECK(same_reals(values, before), "a refused file left the values alone");
    return 0;
  }
  FUZZ_CHECK(values.size() == static_cast<std::size_t>(count), "exactly the values asked for");
  FUZZ_CHECK(same_reals(values, want), "the values as in the file, row by row");
  return 0;
}
