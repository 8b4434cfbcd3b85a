#pragma once
// The control files of a 2D reconstruction run, read from the start
// directory: "conf.txt" (the generation plan), "penalty.t" (the penalty
// table), "parameters.t" (the run parameters), and the measured projections
// "toReconstruct_filter_o.t". All are plain text of whitespace-separated
// numbers, integers read as "%d" reads them and reals as "%lf" does.
//
// A control file that cannot be opened leaves its defaults in place. A file
// that opens but ends early (or holds something that is not a number where
// a number must stand) is refused rather than filled up with defaults or
// garbage: the run would otherwise go on with values nobody wrote. So is a
// measured value, a weight or a penalty that is not a finite number ("nan",
// "inf", or beyond the range of a double such as 1e400): no configuration
// could be scored against it. The three control files are read whole first,
// up to the bound of support/bounded_read.h (64 MiB); a larger one, or one
// that never ends (/dev/zero), is refused before anything of it is used.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "acquisition2d/init_settings.h"

// What a reader made of its file.
enum class ControlRead {
  kRead,       // the file was read completely
  kMissing,    // the file cannot be opened: the defaults stand
  kShort,      // the file ends (or stops holding numbers) before its last value
  kNegative,   // a count that sizes what follows is negative
  kTooLarge,   // a control file larger than the bound, or one that never ends
  kNotFinite,  // a value that must be a finite number is not
};

// The first value of a file that is not a finite number, for the message:
// its place among the file's values, counted from 1, and the value read.
struct NonFinite {
  long long index = 0;
  double value = 0.0;
};

// "conf.txt": n, then n circle counts, then n repetition counts. Category k
// asks the generator for repetitions[k] configurations of circle_counts[k]
// circles each (the wall and the bore included).
struct GenerationPlan {
  std::vector<int> circle_counts{3, 4};
  std::vector<int> repetitions{100, 100};
};

// "parameters.t": one integer and seven reals in this order, then optionally
// a ninth value, a seed for the standard generator: a whole number from
// -2147483648 to 4294967295 (support/seed.h). Any other token there is no
// seed; it is kept so that the driver can name it in its warning. What
// follows the ninth token is not read. Without a seed the driver seeds with
// the clock.
struct RunParameters {
  int max_iter = 1000;                      // largest number of generations
  double target_value = 0.0;                // the loop runs while the best value is above this
  double p_cross = 0.25;                    // crossover probability per individual
  double p_count = 0.01;                    // add-or-remove-inclusion mutation
  double p_move = 0.01;                     // move mutation
  double p_size = 0.01;                     // resize mutation
  double proj_weight = 0.0025;              // weight of the projection error
  double penalty_weight = 0.2;              // weight of the penalty-table term
  std::optional<std::uint32_t> seed;        // modulo 2^32; absent: seed from the clock
  std::optional<std::string> refused_seed;  // a ninth token that is no seed (its start)
  // A tenth value that is a whole number other than 0 (after a ninth, the
  // seed) turns the tuned search on (recon2d/tuned_refinement.h).
  bool tuned = false;
  std::optional<std::string> refused_tuned;  // a tenth token that is no whole number (its start)
};

// The longest ninth token that is read; a longer one is read this far.
inline constexpr std::size_t kMaxSeedToken = 4096;

// Reads "conf.txt"-style files. kNegative when n or a repetition count is
// negative. On anything but kRead the plan is left as it was.
ControlRead read_generation_plan(const char* name, GenerationPlan& plan);

// R: the number of configurations the plan asks for, summed without overflow.
long long plan_total(const GenerationPlan& plan);

// The table used when "penalty.t" is missing, for m entries: entry k is
// h - k below h = m / 2 and k - h from there on, so the configuration with
// h + 1 entries costs nothing and every inclusion more or fewer costs 1.
std::vector<double> default_penalty_table(int m);

// The entries of the driver's table when "penalty.t" is missing: no penalty
// for six entries (four inclusions).
inline constexpr int kDefaultPenaltyCount = 11;

// The table the driver scores with when "penalty.t" is missing.
inline std::vector<double> driver_default_penalty_table() {
  return default_penalty_table(kDefaultPenaltyCount);
}

// Reads "penalty.t"-style files: m, then m reals. Entry k is the penalty of a
// configuration with k + 1 entries. kNegative when m is negative. On anything
// but kRead the table is left as it was. kNotFinite (the entry in `bad`)
// when an entry is not a finite number.
ControlRead read_penalty_table(const char* name, std::vector<double>& table,
                               NonFinite* bad = nullptr);

// Reads "parameters.t"-style files. kNotFinite (the value in `bad`) when
// proj_weight or penalty_weight is not a finite number. On anything but
// kRead the parameters are left as they were.
ControlRead read_run_parameters(const char* name, RunParameters& params, NonFinite* bad = nullptr);

// Reads the first `count` reals of the measured projections file into values
// (row r holds the projection at angle r, pic_size bins per row). What follows
// them is not looked at. kNotFinite (the value in `bad`) when one of them is
// not a finite number; a file too short for them is kShort first. On
// anything but kRead values is left as it was. This data file is not
// bounded: it holds what the settings ask for, and no more is read.
//
// A file that starts with the .npy magic is read as .npy, whatever its name:
// a 2-D array (angles, bins) of reals or whole numbers holding exactly
// `count` values, row r the projection at angle r. An array that cannot be
// decoded or has another shape is kShort, with the reason in `why` (when
// given).
ControlRead read_measured(const char* name, long long count, std::vector<double>& values,
                          NonFinite* bad = nullptr, std::string* why = nullptr);

// Where the values of a file refused as kShort stop, read again with the
// readers' own conversions: the first `ints` values as integers, the rest
// as reals. The file should hold `wanted` values, or, when `per_count` is
// above 0, a count first and then `per_count` values per counted item.
// One line without the file's name: "the file ends after 4 of the 5
// values it should hold", "line 1: 'x', value 2 of the 9, is not a
// number", "the file holds no count". Empty when the values are all there.
std::string short_file_text(const char* name, long long ints, long long wanted,
                            long long per_count = 0);

// The refusals above as the text of one standard-error line each (see
// support/diagnostic.h): "cannot read 'init.t': larger than 64 MiB",
// "penalty.t: value 3 is not a finite number (nan)", and for settings whose
// numbers are not all finite "init.t: LAC_CYL is not a finite number (inf)"
// (empty when they all are).
std::string too_large_text(const std::string& name);
std::string not_finite_text(const std::string& name, const NonFinite& bad);
std::optional<std::string> non_finite_settings_text(const std::string& name,
                                                    const InitParams& settings);
