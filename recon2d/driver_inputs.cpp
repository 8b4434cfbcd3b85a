// What the 2D driver reads before its search: the control files and the
// seed, the settings and the measured projections.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "acquisition2d/init_settings.h"
#include "geometry2d/circle_list.h"
#include "geometry2d/picture_settings.h"
#include "recon2d/control_files.h"
#include "recon2d/driver_internal.h"
#include "recon2d/file_names.h"
#include "recon2d/timers.h"
#include "support/c_file.h"
#include "support/diagnostic.h"
#include "support/random.h"
#include "support/seed.h"

namespace {

using namespace sinoforge_files;

// The driver's own key for its clock seed (support/seed.h): a run started in
// the same second as a generator command from the shell draws another
// sequence, so its first configuration is not the case it is given.
constexpr std::uint32_t kClockKey = 0x7f4a7c15u;

// At most this much of a token a user wrote is quoted back in a warning.
std::string quoted_start(const std::string& token) {
  constexpr std::size_t kShown = 40;
  return "'" + (token.size() > kShown ? token.substr(0, kShown) + "..." : token) + "'";
}

// How the values of a control file lie, for the line that says where a
// short one stops (short_file_text).
struct ValueLayout {
  long long ints = 0;       // the first values that are integers
  long long wanted = 0;     // values the file holds, when no count sizes them
  long long per_count = 0;  // above 0: a count first, then this many values per item
};

// Turns a refused control file into its message; true when the run may go on.
// A file that exists but cannot be opened or read gets the system's reason on
// standard error: beside the message when it is refused, as a warning when
// its defaults stand in for it.
bool control_file_ok(ControlRead result, const char* name, const ValueLayout& layout,
                     const NonFinite& bad = {}) {
  const int error = result == ControlRead::kRead ? 0 : diagnostic::read_error(name);
  switch (result) {
    case ControlRead::kRead:
      return true;
    case ControlRead::kMissing:
      if (error != 0 && error != ENOENT) {
        diagnostic::line(diagnostic::file_error("open", name, error) + "; its defaults apply");
      }
      return true;
    case ControlRead::kShort:
      std::printf("Control file %s holds fewer values than it should.\n", name);
      if (error != 0) {
        diagnostic::line(diagnostic::file_error("read", name, error));
      } else if (const std::string where =
                     short_file_text(name, layout.ints, layout.wanted, layout.per_count);
                 !where.empty()) {
        diagnostic::line(std::string(name) + ": " + where);
      }
      return false;
    case ControlRead::kNegative:
      std::printf("Control file %s holds a negative count.\n", name);
      return false;
    case ControlRead::kTooLarge:
      diagnostic::line(too_large_text(name));
      return false;
    case ControlRead::kNotFinite:
      diagnostic::line(not_finite_text(name, bad));
      return false;
  }
  return false;
}

// The largest circle count of the configurations the plan makes: its
// repetition count is above 0, and the generator can build it (2 ...
// kMaxCircleEntries; it refuses the others with messages of its own).
int largest_planned_count(const GenerationPlan& plan) {
  int largest = 0;
  for (std::size_t k = 0; k < plan.circle_counts.size(); ++k) {
    const int count = plan.circle_counts[k];
    if (plan.repetitions[k] > 0 && count >= 2 && count <= kMaxCircleEntries) {
      largest = std::max(largest, count);
    }
  }
  return largest;
}

// The smallest planned count of circles, as largest_planned_count counts.
int smallest_planned_count(const GenerationPlan& plan) {
  int smallest = kMaxCircleEntries + 1;
  for (std::size_t k = 0; k < plan.circle_counts.size(); ++k) {
    const int count = plan.circle_counts[k];
    if (plan.repetitions[k] > 0 && count >= 2 && count <= kMaxCircleEntries) {
      smallest = std::min(smallest, count);
    }
  }
  return smallest;
}

void warn_if_plan_exceeds_table(const GenerationPlan& plan, std::size_t penalties) {
  const int largest = largest_planned_count(plan);
  if (largest <= static_cast<int>(penalties)) return;
  const bool all = smallest_planned_count(plan) > static_cast<int>(penalties);
  diagnostic::line(std::string(kPenaltyFile) + " holds " + std::to_string(penalties) +
                   " penalties, fewer than the " + std::to_string(largest) +
                   " entries of configurations " + kPlanFile + " asks for: " +
                   (all ? "every starting configuration exceeds the table and scores 10000000 "
                          "until removals bring it within"
                        : "the larger starting configurations exceed the table and score "
                          "10000000 until removals bring them within"));
}

std::string number_text(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

std::string views_text(const InitParams& s) {
  std::string text = diagnostic::count_of(s.proj_num, "view");
  for (std::size_t k = 0; k < s.proj_angle.size(); ++k) {
    text += (k == 0 ? " at " : " ");
    text += number_text(s.proj_angle[k]);
  }
  return text;
}

std::string noise_text(const InitParams& s) {
  return s.noise ? number_text(s.noise_perc) + " %" : std::string("none");
}

}  // namespace

namespace driver_internal {

using namespace sinoforge_files;

// The control files, then the seed: mix(seed) for a seed in "parameters.t",
// otherwise mix(clock XOR kClockKey). Nothing draws a random number before
// the generation phase, so seeding after the control files are read gives
// the same sequence.
Stop read_control_files_and_seed(ControlValues& control) {
  const std::uint32_t clock = stdgen::clock_seed();
  // n, then n circle counts and n repetition counts, all integers.
  const ValueLayout plan_layout{std::numeric_limits<long long>::max(), 0, 2};
  if (!control_file_ok(read_generation_plan(kPlanFile, control.plan), kPlanFile, plan_layout)) {
    return 1;
  }
  if (plan_total(control.plan) == 0) {
    std::printf("Control file %s asks for no configurations.\n", kPlanFile);
    return 1;
  }
  control.penalty_table = driver_default_penalty_table();
  NonFinite bad;
  if (!control_file_ok(read_penalty_table(kPenaltyFile, control.penalty_table, &bad), kPenaltyFile,
                       {1, 0, 1}, bad)) {
    return 1;
  }
  // max_iter, then seven reals; a seed and the tuned flag are optional.
  if (!control_file_ok(read_run_parameters(kParametersFile, control.params, &bad), kParametersFile,
                       {1, 8, 0}, bad)) {
    return 1;
  }
  // Entry k scores configurations of k + 1 entries; a configuration beyond
  // the table scores 10000000 until a removal brings it within, which the
  // search can do, so such a plan runs, with a warning.
  warn_if_plan_exceeds_table(control.plan, control.penalty_table.size());
  if (control.params.refused_seed) {
    diagnostic::line(std::string(kParametersFile) + ": " +
                     quoted_start(*control.params.refused_seed) + " is no seed (" +
                     std::string(seed::rule()) + "); the clock seeds the run");
  }
  if (control.params.refused_tuned) {
    diagnostic::line(std::string(kParametersFile) + ": the tenth value " +
                     quoted_start(*control.params.refused_tuned) +
                     " is no whole number; the tuned search stays off");
  }
  const std::uint32_t mixed =
      control.params.seed ? seed::mix(*control.params.seed) : seed::mix(clock ^ kClockKey);
  s_time = static_cast<std::time_t>(mixed);
  stdgen::srand(mixed);
  return {};
}

// The measured projections must be there before the generator appends
// anything to out/circles_g.t: a run that has nothing to compare with leaves
// the next run's population as it was. They are read after the generation
// phase, once "init.t" has said how many values they hold.
Stop check_measured_file() {
  errno = 0;
  if (c_file::open(kMeasuredFile, "r")) return {};
  const int error = errno != 0 ? errno : ENOENT;
  std::printf("Unable to open input projections.\n");
  diagnostic::line(diagnostic::file_error("open", kMeasuredFile, error));
  return -1;
}

// Read right after the generation phase, in the start directory, before
// init.t is: a read of out/init.t sets pic_size to what the generator's calls
// set it to (a missing file leaves it alone).
GeneratedFor generated_settings() {
  GeneratedFor generated;
  std::error_code ec;
  generated.settings_missing = !std::filesystem::exists(in_out(kSettingsFile), ec);
  read_init(in_out(kSettingsFile).c_str(), generated.settings);
  generated.pic_size = pic_size;
  return generated;
}

// The population is built inside the picture of out/init.t; scored in another
// one its start means nothing, so it is said before the loop, with every value
// the generator read that differs from init.t's and how to make them agree.
// The views and the noise change only the generator's random draws (its
// projections are not kept), so they are named only beside a picture that
// differs.
void warn_if_picture_differs(const GeneratedFor& generated, const InitParams& run) {
  if (generated.pic_size == pic_size) return;
  const InitParams& g = generated.settings;
  const std::string out_name = in_out(kSettingsFile);
  std::string differ =
      "PIC_SIZE (" + std::to_string(generated.pic_size) + " and " + std::to_string(pic_size) + ")";
  if (g.proj_num != run.proj_num || g.proj_angle != run.proj_angle) {
    differ += ", the views (" + views_text(g) + " and " + views_text(run) + ")";
  }
  if (g.noise != run.noise || (g.noise && g.noise_perc != run.noise_perc)) {
    differ += ", NOISE_PERC (" + noise_text(g) + " and " + noise_text(run) + ")";
  }
  diagnostic::line(
      out_name + (generated.settings_missing ? " (missing: the generator's defaults)" : "") +
      " and " + kSettingsFile + " differ in " + differ +
      ": the starting population was built for a picture of " + std::to_string(generated.pic_size) +
      ", the reconstruction's is " + std::to_string(pic_size) + "; cp " + kSettingsFile + " " +
      out_name + " and empty " + in_out(kGeneratedList) + " to make them agree");
}

// After the generation phase: the start directory's settings rule the
// reconstruction, pic_size included.
Stop read_measurement(Measurement& m) {
  const int read = read_init(kSettingsFile, m.settings);
  if (read == kInitTooLarge) {
    diagnostic::line(too_large_text(kSettingsFile));
    return 1;
  }
  // A settings file that exists but cannot be read counts as read by
  // read_init: a directory gives no views, one we may not open the defaults.
  const int error = diagnostic::read_error(kSettingsFile);
  const bool unreadable = error != 0 && error != ENOENT;
  if (read == -1) {
    diagnostic::line(angle_count_refusal(kSettingsFile, m.settings));
    return 1;
  }
  if (m.settings.proj_num < 1 || pic_size < 1) {
    std::printf("Settings file %s names no projection or no picture size.\n", kSettingsFile);
    if (unreadable) {
      diagnostic::line(diagnostic::file_error("read", kSettingsFile, error));
    } else if (m.settings.proj_num < 1) {
      diagnostic::line(std::string(kSettingsFile) + ": PROJ_NUM is " +
                       std::to_string(m.settings.proj_num) +
                       (m.settings.proj_num == 0 ? " (or missing)" : "") +
                       "; the reconstruction needs one view or more");
    } else {
      diagnostic::line(std::string(kSettingsFile) + ": PIC_SIZE is " + std::to_string(pic_size) +
                       "; a picture needs a side of 1 or more");
    }
    return 1;
  }
  if (unreadable) {
    diagnostic::line(diagnostic::file_error("open", kSettingsFile, error) +
                     "; the default settings apply");
  }
  if (m.settings.projector == Projector::kUnknown) {
    diagnostic::line(std::string(kSettingsFile) +
                     ": PROJECTOR is neither FAST nor EXACT; candidates are scored with FAST");
  }
  if (std::optional<std::string> why = non_finite_settings_text(kSettingsFile, m.settings)) {
    diagnostic::line(*why);
    return 1;
  }
  const long long measured_count = static_cast<long long>(m.settings.proj_num) * pic_size;
  NonFinite bad;
  std::string arrayProblem;  // a .npy file's refusal
  switch (read_measured(kMeasuredFile, measured_count, m.measured, &bad, &arrayProblem)) {
    case ControlRead::kRead:
      return {};
    case ControlRead::kNotFinite:
      diagnostic::line(not_finite_text(kMeasuredFile, bad));
      return 1;
    case ControlRead::kMissing: {
      const int gone = errno;
      std::printf("Unable to open input projections.\n");
      diagnostic::line(diagnostic::file_error("open", kMeasuredFile, gone));
      return -1;
    }
    default:
      std::printf("Input projections %s hold fewer than %lld values.\n", kMeasuredFile,
                  measured_count);
      if (const int why = diagnostic::read_error(kMeasuredFile); why != 0) {
        diagnostic::line(diagnostic::file_error("read", kMeasuredFile, why));
      } else if (!arrayProblem.empty()) {
        diagnostic::line(std::string("'") + kMeasuredFile + "': " + arrayProblem);
      } else if (const std::string where = short_file_text(kMeasuredFile, 0, measured_count);
                 !where.empty()) {
        diagnostic::line(std::string(kMeasuredFile) + ": " + where + " (PROJ_NUM " +
                         std::to_string(m.settings.proj_num) + " x PIC_SIZE " +
                         std::to_string(pic_size) + " of " + kSettingsFile + ")");
      }
      return 1;
  }
}

}  // namespace driver_internal
