#include "recon2d/driver.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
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
#include "recon2d/selection.h"
#include "recon2d/timers.h"
#include "support/interrupt.h"
#include "support/random.h"

namespace {

constexpr const char* kPlanFile = "conf.txt";
constexpr const char* kPenaltyFile = "penalty.t";
constexpr const char* kParametersFile = "parameters.t";
constexpr const char* kSettingsFile = "init.t";
constexpr const char* kMeasuredFile = "toReconstruct_filter_o.t";
constexpr const char* kOutDir = "out";
constexpr const char* kGeneratedList = "circles_g.t";
constexpr const char* kResultImage = "result.pgm";

// Penalty entries when "penalty.t" is missing: no penalty for six entries.
constexpr int kDefaultPenaltyCount = 11;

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

// Asks the generator for one configuration of `circles` circles, calling it
// again after every failed build. Returns 0, or the run's status when it must
// stop: 1 when the generator refuses the settings, the circle count or
// "circles_g.t" in "out" (quiet, it says nothing then).
int generate_one(int circles) {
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
  return 0;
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
  // The clock is read first; a seed in "parameters.t" replaces it. Nothing
  // draws a random number before the generation phase, so seeding after the
  // control files are read gives the same sequence.
  s_time = static_cast<std::time_t>(stdgen::clock_seed());

  GenerationPlan plan;
  if (!control_file_ok(read_generation_plan(kPlanFile, plan), kPlanFile)) return 1;
  if (plan_total(plan) == 0) {
    std::printf("Control file %s asks for no configurations.\n", kPlanFile);
    return 1;
  }
  std::vector<double> penalty_table = default_penalty_table(kDefaultPenaltyCount);
  if (!control_file_ok(read_penalty_table(kPenaltyFile, penalty_table), kPenaltyFile)) return 1;
  RunParameters params;
  if (!control_file_ok(read_run_parameters(kParametersFile, params), kParametersFile)) return 1;
  if (params.seed) s_time = *params.seed;
  stdgen::srand(static_cast<unsigned>(s_time));

  // Generation phase: every configuration reaches us through out/circles_g.t.
  for (std::size_t k = 0; k < plan.circle_counts.size(); ++k) {
    for (int rep = 0; rep < plan.repetitions[k]; ++rep) {
      if (const int status = generate_one(plan.circle_counts[k]); status != 0) return status;
    }
  }

  // The start directory's settings rule the reconstruction, pic_size included.
  InitParams settings;
  if (read_init(kSettingsFile, settings) == -1) return 1;
  if (settings.proj_num < 1 || pic_size < 1) {
    std::printf("Settings file %s names no projection or no picture size.\n", kSettingsFile);
    return 1;
  }

  const long long measured_count = static_cast<long long>(settings.proj_num) * pic_size;
  std::vector<double> measured;
  switch (read_measured(kMeasuredFile, measured_count, measured)) {
    case ControlRead::kRead:
      break;
    case ControlRead::kMissing:
      std::printf("Unable to open input projections.\n");
      return -1;
    default:
      std::printf("Input projections %s hold fewer than %lld values.\n", kMeasuredFile,
                  measured_count);
      return 1;
  }

  if (!change_dir(kOutDir)) return cannot_change_dir();

  Population pop;
  int count = 0;
  const int loaded = read_more_params(kGeneratedList, pop.population, count);
  if (loaded == -1) return 1;
  if (loaded != 1 || count == 0) {
    std::printf("Unable to read the population from %s/%s.\n", kOutDir, kGeneratedList);
    return 1;
  }
  // The circle list holds geometry only.
  for (CircConf& conf : pop.population) {
    conf.lac_cyl = settings.lac_cyl;
    conf.lac_circ = settings.lac_circ;
  }
  pop.fitness.assign(pop.population.size(), kUnscored);
  const int base_size = pop.pop_size();

  operator_times = OperatorTimes{};
  TimingReport report;
  // kUnscored: nothing scored yet.
  double best_value = kUnscored;
  int best_index = 0;
  int generation = 0;
  // From here on SIGINT or SIGTERM stops the loop after the generation in
  // progress; the run then ends as a complete one does, reports and image
  // included, and only its status tells of the signal. Before the loop there
  // is nothing worth keeping, and a signal ends the process as usual.
  interrupt::install();
  while (generation < params.max_iter && best_value > params.target_value) {
    std::time_t start = wall_clock();
    crossOver(pop, params.p_cross);
    report.cross_time += elapsed_seconds(start, wall_clock());

    start = wall_clock();
    mutation(pop, params.p_count, params.p_move, params.p_size);
    report.mut_time += elapsed_seconds(start, wall_clock());

    start = wall_clock();
    topOfThePops(pop, base_size, best_value, best_index, measured.data(), settings,
                 static_cast<int>(penalty_table.size()), penalty_table.data(), params.proj_weight,
                 params.penalty_weight);
    report.top_time += elapsed_seconds(start, wall_clock());

    ++generation;
    if (generation % 1000 == 0) std::printf("iter: %d\n", generation);
    if (interrupt::received() != 0) break;
  }

  // The operators' six join the driver's three.
  static_cast<OperatorTimes&>(report) = operator_times;
  print_timing_report(report);

  const CircConf& best = pop.population[best_index];
  write_PGM(best, pic_size, pic_size, 255, kResultImage);
  std::printf("best value: %lf\niter: %d\n", best_value, generation);
  write_conf(stdout, best);
  if (const int sig = interrupt::received(); sig != 0) return interrupt::exit_status(sig);
  return 0;
}
