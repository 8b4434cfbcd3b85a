#include "recon2d/driver.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "acquisition2d/image_output.h"
#include "acquisition2d/init_settings.h"
#include "geometry2d/circle_list.h"
#include "geometry2d/picture_settings.h"
#include "recon2d/control_files.h"
#include "recon2d/crossover.h"
#include "recon2d/generator.h"
#include "recon2d/mutation.h"
#include "recon2d/population.h"
#include "recon2d/run_log.h"
#include "recon2d/selection.h"
#include "recon2d/timers.h"
#include "support/interrupt.h"
#include "support/progress_log.h"
#include "support/random.h"
#include "support/whole_file.h"

namespace {

constexpr const char* kPlanFile = "conf.txt";
constexpr const char* kPenaltyFile = "penalty.t";
constexpr const char* kParametersFile = "parameters.t";
constexpr const char* kSettingsFile = "init.t";
constexpr const char* kMeasuredFile = "toReconstruct_filter_o.t";
constexpr const char* kOutDir = "out";
constexpr const char* kGeneratedList = "circles_g.t";
constexpr const char* kResultImage = "result.pgm";
// Extensions: the convergence log and the best configuration as a circle
// list, both in "out".
constexpr const char* kLogFile = "log.csv";
constexpr const char* kResultList = "result.txt";

bool change_dir(const char* dir) {
  std::error_code ec;
  std::filesystem::current_path(dir, ec);
  return !ec;
}

int cannot_change_dir() {
  std::printf("Unable to change working directory.\n");
  return -1;
}

// Turns a refused control file into its message; true when the run may go on.
bool control_file_ok(ControlRead result, const char* name) {
  switch (result) {
    case ControlRead::kRead:
    case ControlRead::kMissing:
      return true;
    case ControlRead::kShort:
      std::printf("Control file %s holds fewer values than it should.\n", name);
      return false;
    case ControlRead::kNegative:
      std::printf("Control file %s holds a negative count.\n", name);
      return false;
  }
  return false;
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

// Where the search stands after each generation, and what it records of
// itself: the log and the time since the run started.
struct SearchState {
  double best_value = kUnscored;  // kUnscored: nothing scored yet
  int best_index = 0;
  int generation = 0;
  PipeRunLog log;
  progress_log::Stopwatch clock;
};

// A file of ours in "out" that cannot be written: one line on standard
// error; the run goes on and ends as it would without the file.
void cannot_write(const char* name) {
  std::fprintf(stderr, "sinoforge: cannot write '%s/%s': %s\n", kOutDir, name,
               std::strerror(errno));
}

// The control files, then the seed. The clock is read first; a seed in
// "parameters.t" replaces it. Nothing draws a random number before the
// generation phase, so seeding after the control files are read gives the
// same sequence.
Stop read_control_files_and_seed(ControlValues& control) {
  s_time = static_cast<std::time_t>(stdgen::clock_seed());
  if (!control_file_ok(read_generation_plan(kPlanFile, control.plan), kPlanFile)) return 1;
  if (plan_total(control.plan) == 0) {
    std::printf("Control file %s asks for no configurations.\n", kPlanFile);
    return 1;
  }
  control.penalty_table = driver_default_penalty_table();
  if (!control_file_ok(read_penalty_table(kPenaltyFile, control.penalty_table), kPenaltyFile)) {
    return 1;
  }
  if (!control_file_ok(read_run_parameters(kParametersFile, control.params), kParametersFile)) {
    return 1;
  }
  if (control.params.seed) s_time = *control.params.seed;
  stdgen::srand(static_cast<unsigned>(s_time));
  return {};
}

// Asks the generator for one configuration of `circles` circles, calling it
// again after every failed build. Stops the run with 1 when the generator
// refuses the settings, the circle count or "circles_g.t" in "out" (quiet, it
// says nothing then), or after kMaxGeneratorRetries failed builds in a row.
Stop generate_one(int circles) {
  const GeneratorRequest request = generation_request(circles);
  int failures = 0;
  // Every call that entered "out", failed build or not, leaves the working
  // directory there.
  for (;;) {
    const GeneratorOutcome outcome = run_generator(request).outcome;
    if (outcome == GeneratorOutcome::kDone) break;
    if (outcome != GeneratorOutcome::kBuilderFailed) return 1;
    if (!change_dir("..")) return cannot_change_dir();
    if (++failures == kMaxGeneratorRetries) {
      std::printf(
          "Unable to build a configuration of %d circles: %d generator calls in a row "
          "failed.\n",
          circles, kMaxGeneratorRetries);
      return 1;
    }
  }
  if (!change_dir("..")) return cannot_change_dir();
  return {};
}

// The generation phase: every configuration reaches the run through
// out/circles_g.t.
Stop generate_initial_population(const GenerationPlan& plan) {
  for (std::size_t k = 0; k < plan.circle_counts.size(); ++k) {
    for (int rep = 0; rep < plan.repetitions[k]; ++rep) {
      if (const Stop stop = generate_one(plan.circle_counts[k])) return stop;
    }
  }
  return {};
}

// After the generation phase: the start directory's settings rule the
// reconstruction, pic_size included.
Stop read_measurement(Measurement& m) {
  if (read_init(kSettingsFile, m.settings) == -1) return 1;
  if (m.settings.proj_num < 1 || pic_size < 1) {
    std::printf("Settings file %s names no projection or no picture size.\n", kSettingsFile);
    return 1;
  }
  const long long measured_count = static_cast<long long>(m.settings.proj_num) * pic_size;
  switch (read_measured(kMeasuredFile, measured_count, m.measured)) {
    case ControlRead::kRead:
      return {};
    case ControlRead::kMissing:
      std::printf("Unable to open input projections.\n");
      return -1;
    default:
      std::printf("Input projections %s hold fewer than %lld values.\n", kMeasuredFile,
                  measured_count);
      return 1;
  }
}

// In "out": every configuration of circles_g.t, unscored, with the
// coefficients of the settings (the circle list holds geometry only).
Stop load_population(const InitParams& settings, Population& pop) {
  int count = 0;
  const int loaded = read_more_params(kGeneratedList, pop.population, count);
  if (loaded == -1) return 1;
  if (loaded != 1 || count == 0) {
    std::printf("Unable to read the population from %s/%s.\n", kOutDir, kGeneratedList);
    return 1;
  }
  for (CircConf& conf : pop.population) {
    conf.lac_cyl = settings.lac_cyl;
    conf.lac_circ = settings.lac_circ;
  }
  pop.fitness.assign(pop.population.size(), kUnscored);
  return {};
}

// One generation: crossover, mutation, scoring and selection, each timed on
// the wall clock.
void run_generation(Population& pop, int base_size, const ControlValues& control,
                    const Measurement& m, SearchState& search, TimingReport& report) {
  const RunParameters& params = control.params;
  std::time_t start = wall_clock::now();
  crossOver(pop, params.p_cross);
  report.cross_time += wall_clock::elapsed(start, wall_clock::now());

  start = wall_clock::now();
  mutation(pop, params.p_count, params.p_move, params.p_size);
  report.mut_time += wall_clock::elapsed(start, wall_clock::now());

  start = wall_clock::now();
  topOfThePops(pop, base_size, search.best_value, search.best_index, m.measured.data(), m.settings,
               static_cast<int>(control.penalty_table.size()), control.penalty_table.data(),
               params.proj_weight, params.penalty_weight);
  report.top_time += wall_clock::elapsed(start, wall_clock::now());
}

// The evolutionary loop: generations while the limit is not reached and the best value is
// above the target. From here on SIGINT or SIGTERM stops the loop after the
// generation in progress; the run then ends as a complete one does, reports
// and image included, and only its status tells of the signal. Before the
// loop there is nothing worth keeping, and a signal ends the process as usual.
void evolve(Population& pop, const ControlValues& control, const Measurement& m,
            SearchState& search, TimingReport& report) {
  const int base_size = pop.pop_size();
  interrupt::install();
  while (search.generation < control.params.max_iter &&
         search.best_value > control.params.target_value) {
    run_generation(pop, base_size, control, m, search, report);
    ++search.generation;
    if (search.log.is_open() && !search.log.write(search.generation, search.best_value,
                                                  search.best_index, pop, search.clock.seconds())) {
      cannot_write(kLogFile);
    }
    if (search.generation % 1000 == 0) std::printf("iter: %d\n", search.generation);
    if (interrupt::received() != 0) break;
  }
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
// listed there and printed, and the summary.
void report_result(const Population& pop, const SearchState& search, TimingReport& report) {
  // The operators' six join the driver's three.
  static_cast<OperatorTimes&>(report) = operator_times;
  print_timing_report(report);

  const CircConf& best = pop.population[search.best_index];
  write_PGM(best, pic_size, pic_size, 255, kResultImage);
  const bool listed = write_result_list(best);
  std::printf("best value: %lf\niter: %d\n", search.best_value, search.generation);
  write_conf(stdout, best);
  print_summary(pop, search, listed);
}

void print_timing_line(const char* format, int t) {
  std::printf(format, t, t / 3600, (t % 3600) / 60, t % 60);
}

}  // namespace

GeneratorRequest generation_request(int circles) {
  GeneratorRequest request;
  request.random = true;
  request.num = circles;
  request.debug = true;
  request.quiet = true;
  request.work_dir = kOutDir;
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

int run_reconstruction() {
  SearchState search;  // its clock starts with the run
  ControlValues control;
  if (const Stop stop = read_control_files_and_seed(control)) return *stop;
  if (const Stop stop = generate_initial_population(control.plan)) return *stop;

  Measurement m;
  if (const Stop stop = read_measurement(m)) return *stop;
  if (!change_dir(kOutDir)) return cannot_change_dir();

  Population pop;
  if (const Stop stop = load_population(m.settings, pop)) return *stop;

  // Every timer starts at 0.
  operator_times = OperatorTimes{};
  TimingReport report;
  if (!search.log.open(kLogFile)) cannot_write(kLogFile);
  evolve(pop, control, m, search, report);
  report_result(pop, search, report);
  if (const int sig = interrupt::received(); sig != 0) return interrupt::exit_status(sig);
  return 0;
}
