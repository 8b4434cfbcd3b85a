#include "recon2d/driver.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "acquisition2d/image_output.h"
#include "acquisition2d/init_settings.h"
#include "arrays/array_files.h"
#include "geometry2d/circle_list.h"
#include "geometry2d/picture_settings.h"
#include "recon2d/checkpoint.h"
#include "recon2d/control_files.h"
#include "recon2d/file_names.h"
#include "recon2d/generator.h"
#include "recon2d/population.h"
#include "recon2d/run_log.h"
#include "recon2d/search2d.h"
#include "recon2d/timers.h"
#include "support/c_file.h"
#include "support/checkpoint_file.h"
#include "support/diagnostic.h"
#include "support/interrupt.h"
#include "support/progress_log.h"
#include "support/random.h"
#include "support/same_file.h"
#include "support/seed.h"
#include "support/status_line.h"
#include "support/stop_rule.h"
#include "support/whole_file.h"

namespace {

using namespace sinoforge_files;

// The driver's own key for its clock seed (support/seed.h): a run started in
// the same second as a generator command from the shell draws another
// sequence, so its first configuration is not the case it is given.
constexpr std::uint32_t kClockKey = 0x7f4a7c15u;

// A file of "out" as the user sees it from the start directory.
std::string in_out(const char* name) { return std::string(kOutDir) + "/" + name; }

// At most this much of a token a user wrote is quoted back in a warning.
std::string quoted_start(const std::string& token) {
  constexpr std::size_t kShown = 40;
  return "'" + (token.size() > kShown ? token.substr(0, kShown) + "..." : token) + "'";
}

// The system's error of the last change_dir that failed, for its message.
int change_dir_error = 0;

bool change_dir(const char* dir) {
  std::error_code ec;
  std::filesystem::current_path(dir, ec);
  change_dir_error = ec.value();
  return !ec;
}

// The message, and beside it the directory (as the run's start directory
// sees it) and the system's reason.
int cannot_change_dir(const char* dir) {
  std::printf("Unable to change working directory.\n");
  diagnostic::line(diagnostic::file_error("enter", dir, change_dir_error));
  return -1;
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

// Whether no member holds a score: every fitness is still the placeholder.
bool nothing_scored(const Population& pop) {
  for (double f : pop.fitness) {
    if (f != kUnscored) return false;
  }
  return true;
}

// A step that ends the run names the status it ends with; an empty one lets
// the run go on to the next step.
using Stop = std::optional<int>;

// What the control files of the start directory give the run.
struct ControlValues {
  GenerationPlan plan;
  std::vector<double> penalty_table;
  RunParameters params;
};

// What the reconstruction compares with: the start directory's settings and
// the measured projections, proj_num rows of pic_size bins.
struct Measurement {
  InitParams settings;
  std::vector<double> measured;
};

// A file of ours in "out" that cannot be written: one line on standard
// error; the run goes on and ends as it would without the file.
void cannot_write(const char* name) {
  diagnostic::line(diagnostic::file_error("write", in_out(name), errno));
}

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

// What the driver adds to a generator refusal that ends the run: the
// generator names the files of "out" itself; a circle count below 2 comes
// from "conf.txt".
void report_generator_refusal(int circles, const GeneratorResult& result) {
  if (result.outcome == GeneratorOutcome::kBadCircleCount) {
    diagnostic::line(std::string(kPlanFile) + " asks for configurations of " +
                     diagnostic::count_of(circles, "circle") +
                     "; the generator needs 2 or more (the wall and the bore)");
  } else if (!result.why.empty()) {
    diagnostic::line(result.why);
  }
}

// Asks the generator for one configuration of `circles` circles, calling it
// again after every failed build. Stops the run with 1 when the generator
// refuses "out", its settings, the circle count or "circles_g.t" (quiet, it
// prints nothing; its reason goes to standard error), or after
// kMaxGeneratorRetries failed builds in a row. The warnings of a call (an
// "out/init.t" that cannot be opened) are the same for every call and are
// shown for the first one only.
Stop generate_one(int circles, bool& warned) {
  const GeneratorRequest request = generation_request(circles);
  int failures = 0;
  // Every call that entered "out", failed build or not, leaves the working
  // directory there.
  for (;;) {
    const GeneratorResult result = run_generator(request);
    if (!warned) {
      for (const std::string& warning : result.warnings) diagnostic::line(warning);
      warned = true;
    }
    const GeneratorOutcome outcome = result.outcome;
    if (outcome == GeneratorOutcome::kDone) break;
    if (outcome != GeneratorOutcome::kBuilderFailed) {
      report_generator_refusal(circles, result);
      return 1;
    }
    if (!change_dir("..")) return cannot_change_dir("..");
    if (++failures == kMaxGeneratorRetries) {
      std::printf(
          "Unable to build a configuration of %d circles: %d generator calls in a row "
          "failed.\n",
          circles, kMaxGeneratorRetries);
      diagnostic::line(std::string(kPlanFile) + " asks for " +
                       diagnostic::count_of(circles, "circle") + " in a picture of " +
                       std::to_string(pic_size) + " (" + in_out(kSettingsFile) +
                       "); the last call: " + result.why.substr(0, result.why.find("; another")) +
                       "; fewer circles or a larger PIC_SIZE there make room");
      return 1;
    }
  }
  if (!change_dir("..")) return cannot_change_dir("..");
  return {};
}

// The generation phase: every configuration reaches the run through
// out/circles_g.t.
Stop generate_initial_population(const GenerationPlan& plan) {
  bool warned = false;
  for (std::size_t k = 0; k < plan.circle_counts.size(); ++k) {
    for (int rep = 0; rep < plan.repetitions[k]; ++rep) {
      if (const Stop stop = generate_one(plan.circle_counts[k], warned)) return stop;
    }
  }
  return {};
}

// What the starting population was built with: the generator's pic_size
// after its last call and the settings of out/init.t (its defaults when
// missing), which it read in every call.
struct GeneratedFor {
  int pic_size = 0;
  bool settings_missing = false;  // no out/init.t: the generator's defaults
  InitParams settings;
};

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

// The configurations of earlier runs come first in circles_g.t, which only
// grows; with them the population is not the one the seed alone draws.
void warn_earlier_configurations(const Population& pop, long long earlier, long long generated) {
  int fewest = kMaxCircleEntries, most = 0;
  for (long long k = 0; k < earlier; ++k) {
    const int n = pop.population[static_cast<std::size_t>(k)].nr_objects;
    fewest = std::min(fewest, n);
    most = std::max(most, n);
  }
  const std::string circles = fewest == most
                                  ? std::to_string(most)
                                  : std::to_string(fewest) + " to " + std::to_string(most);
  diagnostic::line(in_out(kGeneratedList) + " already held " +
                   diagnostic::count_of(earlier, "configuration") + " of " + circles +
                   " circles from earlier runs; they join the " + std::to_string(generated) +
                   " of this run, which its seed alone no longer repeats (rm " +
                   in_out(kGeneratedList) + " before a run for a clean start)");
}

// In "out": every configuration of circles_g.t, unscored, with the
// coefficients of the settings (the circle list holds geometry only). The
// file only ever grows, so configurations beyond the `generated` of this run
// are earlier runs' and join the population: said on standard error.
Stop load_population(const InitParams& settings, long long generated, Population& pop) {
  int count = 0;
  const int loaded = read_more_params(kGeneratedList, pop.population, count);
  if (loaded == -1) {
    diagnostic::line(diagnostic::file_error("open", in_out(kGeneratedList), errno));
    return 1;
  }
  if (loaded != 1 || count == 0) {
    std::printf("Unable to read the population from %s/%s.\n", kOutDir, kGeneratedList);
    if (const int error = diagnostic::read_error(kGeneratedList); error != 0) {
      diagnostic::line(diagnostic::file_error("read", in_out(kGeneratedList), error));
    }
    return 1;
  }
  if (count > generated) warn_earlier_configurations(pop, count - generated, generated);
  for (CircConf& conf : pop.population) {
    conf.lac_cyl = settings.lac_cyl;
    conf.lac_circ = settings.lac_circ;
  }
  pop.fitness.assign(pop.population.size(), kUnscored);
  return {};
}

// The values of the control files and of init.t that decide the run's
// course, as a checkpoint holds them. The seed is not among them (the
// generator's state is in the checkpoint), nor the options of the command
// line.
checkpoint_file::Settings checkpoint_settings(const ControlValues& control,
                                              const InitParams& settings) {
  using checkpoint_file::real_text;
  const auto joined = [](const std::vector<double>& values) {
    std::string text;
    for (const double v : values) {
      if (!text.empty()) text += ',';
      text += real_text(v);
    }
    return text.empty() ? std::string("empty") : text;
  };
  std::string plan;
  for (std::size_t k = 0; k < control.plan.circle_counts.size(); ++k) {
    if (k > 0) plan += ',';
    plan += std::to_string(control.plan.circle_counts[k]) + "*" +
            std::to_string(control.plan.repetitions[k]);
  }
  const RunParameters& p = control.params;
  const char* projector = settings.projector == Projector::kExact  ? "EXACT"
                          : settings.projector == Projector::kFast ? "FAST"
                                                                   : "other";
  return {
      {"conf.txt", plan.empty() ? "empty" : plan},
      {"penalty.t", joined(control.penalty_table)},
      {"max_iter", std::to_string(p.max_iter)},
      {"target_value", real_text(p.target_value)},
      {"p_cross", real_text(p.p_cross)},
      {"p_count", real_text(p.p_count)},
      {"p_move", real_text(p.p_move)},
      {"p_size", real_text(p.p_size)},
      {"proj_weight", real_text(p.proj_weight)},
      {"penalty_weight", real_text(p.penalty_weight)},
      {"tuned", p.tuned ? "yes" : "no"},
      {"PIC_SIZE", std::to_string(pic_size)},
      {"PROJ_NUM", std::to_string(settings.proj_num)},
      {"PROJ_ANGLE", joined(settings.proj_angle)},
      {"LAC_CYL", real_text(settings.lac_cyl)},
      {"LAC_CIRC", real_text(settings.lac_circ)},
      {"PROJECTOR", projector},
  };
}

// The run's checkpoints (--checkpoint): written whole to an absolute path,
// since the loop runs in "out"; a write that fails says so and the run goes
// on.
class Checkpoints {
 public:
  explicit Checkpoints(const ReconstructionOptions& options)
      : name_(options.checkpoint),
        every_(options.checkpoint_every),
        iterations_(options.checkpoint_iterations) {
    std::error_code ec;
    if (!name_.empty()) path_ = std::filesystem::absolute(name_, ec).string();
    if (ec) path_ = name_;
  }
  bool on() const { return !name_.empty(); }

  // What every checkpoint of this run shares, known once the population
  // stands.
  void describe(std::uint64_t input, checkpoint_file::Settings settings, GeneratedFor start) {
    input_ = input;
    settings_ = std::move(settings);
    start_ = start;
  }

  void write(const Population& pop, const SearchState& search, const TimingReport& report) {
    if (!on()) return;
    PipeCheckpoint c;
    c.input = input_;
    c.settings = settings_;
    c.seconds = search.clock.seconds();
    c.timers = report;
    static_cast<OperatorTimes&>(c.timers) = operator_times;
    c.generator = stdgen::state();
    c.generation = search.generation;
    c.best_value = search.best_value;
    c.best_index = search.best_index;
    c.log_bytes = search.log.is_open() ? search.log.length() : -1;
    c.start_pic_size = start_.pic_size;
    c.start_settings_missing = start_.settings_missing;
    c.printed = search.printed;
    c.population = pop;
    if (!checkpoint_file::write_whole(path_, formatPipeCheckpoint(c)))
      diagnostic::line(diagnostic::file_error("write", name_, errno));
    since_ = progress_log::Stopwatch();
  }

  // After a generation: when the interval has passed, SIGUSR1 asked for one
  // or --checkpoint-iterations says so.
  void write_if_due(const Population& pop, const SearchState& search, const TimingReport& report) {
    if (!on()) return;
    const bool asked = interrupt::take_checkpoint_request();
    if (asked || since_.seconds() >= every_ ||
        (iterations_ > 0 && search.generation % iterations_ == 0))
      write(pop, search, report);
  }

 private:
  std::string name_;  // as given, for messages; empty: no checkpoints
  std::string path_;
  double every_;
  int iterations_;
  std::uint64_t input_ = 0;
  checkpoint_file::Settings settings_;
  GeneratedFor start_;
  progress_log::Stopwatch since_;
};

// A checkpoint named like one of the run's files would replace it, or be
// replaced by it.
Stop refuse_checkpoint_over_files(const std::string& checkpoint) {
  if (checkpoint.empty()) return {};
  const std::string files[] = {kMeasuredFile,          kPlanFile,        kPenaltyFile,
                               kParametersFile,        kSettingsFile,    in_out(kSettingsFile),
                               in_out(kGeneratedList), in_out(kLogFile), in_out(kResultImage),
                               in_out(kResultList)};
  for (const std::string& file : files) {
    if (!same_file::same(checkpoint, file)) continue;
    diagnostic::line("the checkpoint '" + checkpoint + "' is the run's " + file +
                     "; --checkpoint needs a file of its own");
    return 1;
  }
  return {};
}

int refuse_resume(const std::string& file, const std::string& reason) {
  diagnostic::line("cannot resume from '" + file + "': " + reason);
  return 1;
}

// The checkpoint to resume from, read whole and checked before anything
// else happens.
Stop read_resume_file(const std::string& file, PipeCheckpoint& c) {
  std::string bytes, problem;
  if (!checkpoint_file::read_whole(file, std::size_t{1} << 34, bytes, problem) ||
      !parsePipeCheckpoint(bytes, c, problem))
    return refuse_resume(file, problem);
  return {};
}

// The checkpoint must be of these projections and these settings; then the
// run stands as it had it: the population, the search's state, the timers,
// the generator, the clock and the log, and the standard output of the run
// never stopped is printed again. Called in "out".
Stop take_checkpoint(const std::string& file, PipeCheckpoint& c, std::uint64_t input,
                     const checkpoint_file::Settings& settings, const RunParameters& params,
                     Population& pop, SearchState& search, TimingReport& report) {
  if (c.input != input)
    return refuse_resume(
        file, std::string("it was made for other projections than '") + kMeasuredFile + "'");
  if (const std::string why = checkpoint_file::settings_differ(c.settings, settings); !why.empty())
    return refuse_resume(file, why);
  if (c.generation > std::max(params.max_iter, 0))
    return refuse_resume(file, "its generation count is beyond max_iter");
  if (c.log_bytes >= 0 && !search.log.reopen(kLogFile, c.log_bytes)) {
    const int error = errno;
    return refuse_resume(file, "its log '" + in_out(kLogFile) + "' cannot go on: " +
                                   (error == EINVAL ? std::string("shorter than the checkpoint's")
                                                    : std::string(std::strerror(error))));
  }
  pop = std::move(c.population);
  search.generation = c.generation;
  search.best_value = c.best_value;
  search.best_index = c.best_index;
  search.printed = std::move(c.printed);
  search.clock.go_on_from(c.seconds);
  report = c.timers;
  operator_times = c.timers;
  stdgen::set_state(c.generator);
  std::size_t line = 0;
  for (int g = 1; g <= search.generation; ++g) {
    for (; line < search.printed.size() && search.printed[line].generation == g; ++line)
      std::printf("best_value: %lf\tindex: %d\n", search.printed[line].value,
                  search.printed[line].index);
    if (g % 1000 == 0) std::printf("iter: %d\n", g);
  }
  return {};
}

// The evolutionary loop: generations until the stop test ends it (the limit
// reached, the best value at or below the target, or a signal). From here on
// SIGINT or SIGTERM stops the loop after the generation in progress; the run
// then ends as a complete one does, reports and image included, and only its
// status tells of the signal. Before the loop there is nothing worth
// keeping, and a signal ends the process as usual. After each generation
// the checkpoint is written when it is due.
void evolve(Search2d& search2d, Population& pop, const ControlValues& control, SearchState& search,
            TimingReport& report, double time_limit, bool show_progress, Checkpoints& checkpoints) {
  const int base_size = pop.pop_size();
  status_line::StatusLine status("sinoforge", show_progress);
  status_line::Progress shown;
  shown.unit = "generations";
  shown.total = control.params.max_iter > 0 ? control.params.max_iter : 0;
  const stop_rule::Limits limits{control.params.max_iter, 0};
  interrupt::install();
  if (time_limit > 0 && !interrupt::set_time_limit(time_limit)) {
    diagnostic::line("the time limit cannot be set; the run goes on without it");
  }
  for (;;) {
    const stop_rule::Progress progress{search.generation,
                                       !(search.best_value > control.params.target_value), -1,
                                       search.clock.seconds(), interrupt::received()};
    if (stop_rule::test(limits, progress) != stop_rule::Stop::kGoOn) break;
    search2d.step(pop, base_size, search, report);
    ++search.generation;
    if (search.log.is_open() && !search.log.write(search.generation, search.best_value,
                                                  search.best_index, pop, search.clock.seconds())) {
      cannot_write(kLogFile);
    }
    if (search.generation % 1000 == 0) {
      status.make_room();
      std::printf("iter: %d\n", search.generation);
      if (status.shown()) std::fflush(stdout);
    }
    checkpoints.write_if_due(pop, search, report);
    if (status.shown()) {
      shown.done = search.generation;
      shown.evaluations = pop.evaluations;
      shown.seconds = search.clock.seconds();
      char best[32];
      std::snprintf(best, sizeof best, "%f", search.best_value);
      shown.best = best;
      status.update(shown);
    }
  }
  status.clear();
}

// The best configuration in the circle-list format, as it is printed, written
// whole.
bool write_result_list(const CircConf& best) {
  whole_file::Output out;
  if (!out.open(kResultList) || !write_conf(out.file(), best) || !out.commit()) {
    cannot_write(kResultList);
    return false;
  }
  return true;
}

// The end-of-run summary, one line on standard error after everything the
// run prints.
void print_summary(const Population& pop, const SearchState& search, bool listed) {
  const double seconds = search.clock.seconds();
  std::fflush(stdout);
  std::fprintf(stderr,
               "sinoforge: %d generations, %lld evaluations in %.3f s (%.0f per second), best "
               "value %f, result %s '%s/%s'\n",
               search.generation, pop.evaluations, seconds,
               progress_log::per_second(pop.evaluations, seconds), search.best_value,
               listed ? "in" : "not written to", kOutDir, kResultList);
}

// The end of the run: the timing report, the best configuration drawn in "out",
// listed there and printed, and the summary. Returns 0, or -1 when the
// picture could not be written: the run still prints everything, then names
// the file on standard error. A run stopped by a signal says after which
// generation, and where its result is.
// --tiff: the pixels of "result.pgm" as an 8-bit TIFF page; false after the
// line that names the file and the reason.
bool draw_tiff(const CircConf& best) {
  const std::vector<unsigned char> picture = render_conf(best, pic_size, pic_size, 255);
  const std::string why =
      picture.empty() ? std::string("the picture is empty")
                      : writePictureTiff(kResultTiff, picture.data(), pic_size, pic_size, "result");
  if (why.empty()) return true;
  diagnostic::line("cannot write '" + in_out(kResultTiff) + "': " + why);
  return false;
}

int report_result(const Population& pop, const SearchState& search, TimingReport& report,
                  bool tiff) {
  // The operators' six join the driver's three.
  static_cast<OperatorTimes&>(report) = operator_times;
  print_timing_report(report);

  const CircConf& best = pop.population[search.best_index];
  errno = 0;
  const bool drawn = write_PGM(best, pic_size, pic_size, 255, kResultImage) == 1;
  const int error = errno;
  const bool tiffDrawn = !tiff || draw_tiff(best);
  const bool listed = write_result_list(best);
  std::printf("best value: %lf\niter: %d\n", search.best_value, search.generation);
  write_conf(stdout, best);
  if (!drawn) diagnostic::line(diagnostic::file_error("write", in_out(kResultImage), error));
  if (interrupt::time_limit_reached()) {
    diagnostic::line("the time limit ended the run after generation " +
                     std::to_string(search.generation) +
                     "; the best configuration is printed above" +
                     (drawn ? " and drawn in " + in_out(kResultImage) : std::string()));
  } else if (interrupt::received() != 0) {
    diagnostic::line("interrupted after generation " + std::to_string(search.generation) +
                     "; the best configuration is printed above" +
                     (drawn ? " and drawn in " + in_out(kResultImage) : std::string()));
  }
  print_summary(pop, search, listed);
  return drawn && tiffDrawn ? 0 : -1;
}

void print_timing_line(const char* format, int t) {
  std::printf(format, t, t / 3600, (t % 3600) / 60, t % 60);
}

}  // namespace

GeneratorRequest generation_request(int circles) {
  GeneratorRequest request;
  request.random = request.debug = request.quiet = true;
  request.num = circles;
  request.work_dir = kOutDir;
  request.write_case_files = false;
  return request;
}

void print_timing_report(const TimingReport& r) {
  print_timing_line("cross time: %d sec  --  %02d:%02d:%02d\n", r.cross_time);
  print_timing_line("mut time: %d sec  --  %02d:%02d:%02d\n", r.mut_time);
  print_timing_line("top time: %d sec  --  %02d:%02d:%02d\n", r.top_time);
  print_timing_line("proj time: %d sec  --  %02d:%02d:%02d\n", r.proj_time);
  print_timing_line("cond time: %d sec  --  %02d:%02d:%02d\n", r.cond_time);
  print_timing_line("mut1 time: %d sec  --  %02d:%02d:%02d\n", r.mut1_time);
  print_timing_line("mut2 time: %d sec  --  %02d:%02d:%02d\n", r.mut2_time);
  print_timing_line("mut3 time: %d sec  --  %02d:%02d:%02d\n", r.mut3_time);
  print_timing_line("mut4 time: %d sec  --  %02d:%02d:%02d\n", r.mut4_time);
}

int run_reconstruction() { return run_reconstruction(ReconstructionOptions{}); }

int run_reconstruction(double time_limit) { return run_reconstruction(time_limit, false); }

int run_reconstruction(double time_limit, bool progress) {
  ReconstructionOptions options;
  options.time_limit = time_limit;
  options.progress = progress;
  return run_reconstruction(options);
}

int run_reconstruction(const ReconstructionOptions& options) {
  if (const Stop stop = refuse_checkpoint_over_files(options.checkpoint)) return *stop;
  const bool resuming = !options.resume.empty();
  PipeCheckpoint resumed;
  if (resuming) {
    if (const Stop stop = read_resume_file(options.resume, resumed)) return *stop;
  }
  Checkpoints checkpoints(options);
  // SIGUSR1 asks for a checkpoint from the start: one that comes while the
  // population is made is taken after the first generation.
  if (checkpoints.on()) interrupt::install_checkpoint_request();
  SearchState search;  // its clock starts with the run
  ControlValues control;
  if (const Stop stop = read_control_files_and_seed(control)) return *stop;
  if (const Stop stop = check_measured_file()) return *stop;
  // A resumed run's population was built by the generator's calls of the
  // run that wrote the checkpoint: the generator is not called again, and
  // the picture size it left behind is the checkpoint's (out/init.t is read
  // again only for what a warning names).
  GeneratedFor generated;
  if (resuming) {
    generated = generated_settings();
    generated.pic_size = resumed.start_pic_size;
    generated.settings_missing = resumed.start_settings_missing;
    pic_size = generated.pic_size;
  } else {
    if (const Stop stop = generate_initial_population(control.plan)) return *stop;
    generated = generated_settings();
  }

  Measurement m;
  if (const Stop stop = read_measurement(m)) return *stop;
  const std::uint64_t input = pipeInputFingerprint(m.measured);
  const checkpoint_file::Settings settings = checkpoint_settings(control, m.settings);
  warn_if_picture_differs(generated, m.settings);
  if (!change_dir(kOutDir)) return cannot_change_dir(kOutDir);

  Population pop;
  TimingReport report;
  // Every timer starts at 0.
  operator_times = OperatorTimes{};
  if (resuming) {
    if (const Stop stop = take_checkpoint(options.resume, resumed, input, settings, control.params,
                                          pop, search, report))
      return *stop;
    // The run that wrote the checkpoint named any earlier runs' configurations
    // when it loaded them; its members are no longer those configurations.
  } else {
    if (const Stop stop = load_population(m.settings, plan_total(control.plan), pop)) return *stop;
    if (!search.log.open(kLogFile)) cannot_write(kLogFile);
  }
  checkpoints.describe(input, settings, generated);
  if (!resuming) checkpoints.write(pop, search, report);

  const std::unique_ptr<Search2d> search2d = makeSearch2d(
      Search2dSetup{&control.params, &control.penalty_table, &m.settings, &m.measured});
  evolve(*search2d, pop, control, search, report, options.time_limit, options.progress,
         checkpoints);
  // At the end, or at SIGINT, SIGTERM or the time limit: the state before
  // the tuned polish, from which a resumed run finishes as this one does.
  checkpoints.write(pop, search, report);
  // The placeholder is no best value, and member 0 no result.
  if (search.generation > 0 && search.best_value == kUnscored) {
    diagnostic::line(nothing_scored(pop)
                         ? "no configuration could be scored in " +
                               std::to_string(search.generation) + " generations; no result"
                         : "no configuration scored below 10000000 in " +
                               std::to_string(search.generation) + " generations; no result");
    return 1;
  }
  // No generation at all (max_iter 0, or a target at or above the mark):
  // the run ends as a complete one, member 0 unscored as its result; the
  // user learns why.
  if (search.generation == 0 && search.best_value == kUnscored) {
    char why[160];
    std::snprintf(why, sizeof why,
                  "no generation ran (max_iter %d, target_value %g in %s), so nothing was "
                  "scored; the result is member 0 as loaded",
                  control.params.max_iter, control.params.target_value, kParametersFile);
    diagnostic::line(why);
  }
  search2d->finish(pop, search);
  if (report_result(pop, search, report, options.tiff) != 0) return -1;
  if (interrupt::time_limit_reached()) return 0;
  if (const int sig = interrupt::received(); sig != 0) return interrupt::exit_status(sig);
  return 0;
}
