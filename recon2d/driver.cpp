#include "recon2d/driver.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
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
#include "recon2d/driver_internal.h"
#include "recon2d/file_names.h"
#include "recon2d/generator.h"
#include "recon2d/population.h"
#include "recon2d/run_log.h"
#include "recon2d/search2d.h"
#include "recon2d/timers.h"
#include "support/checkpoint_file.h"
#include "support/diagnostic.h"
#include "support/interrupt.h"
#include "support/progress_log.h"
#include "support/status_line.h"
#include "support/stop_rule.h"
#include "support/whole_file.h"

namespace {

using namespace sinoforge_files;
using namespace driver_internal;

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

// Whether no member holds a score: every fitness is still the placeholder.
bool nothing_scored(const Population& pop) {
  for (double f : pop.fitness) {
    if (f != kUnscored) return false;
  }
  return true;
}

// A file of ours in "out" that cannot be written: one line on standard
// error; the run goes on and ends as it would without the file.
void cannot_write(const char* name) {
  diagnostic::line(diagnostic::file_error("write", in_out(name), errno));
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

// The evolutionary loop: generations until the stop test ends it (the limit
// reached, the best value at or below the target, the time limit or a
// signal). From here on SIGINT or SIGTERM stops the loop after the
// generation in progress; the run then ends as a complete one does, reports
// and image included, and only its status tells of the signal. Before the
// loop there is nothing worth keeping, and a signal ends the process as
// usual. After each generation the checkpoint is written when it is due.
void evolve(Search2d& search2d, Population& pop, const ControlValues& control, SearchState& search,
            TimingReport& report, PipeRunStop& stop, bool show_progress, Checkpoints& checkpoints) {
  const int base_size = pop.pop_size();
  status_line::StatusLine status("sinoforge", show_progress);
  status_line::Progress shown;
  shown.unit = "generations";
  shown.total = control.params.max_iter > 0 ? control.params.max_iter : 0;
  interrupt::install();
  if (!stop.begin(/*timer=*/true)) {
    diagnostic::line("the time limit cannot be set; the run goes on without it");
  }
  while (stop.test(search) == stop_rule::Stop::kGoOn) {
    search2d.step(pop, base_size, search, report);
    ++search.generation;
    stop.generation_ended();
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

int report_result(const Population& pop, const SearchState& search, TimingReport& report, bool tiff,
                  stop_rule::Stop end) {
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
  if (end == stop_rule::Stop::kTimeLimit) {
    diagnostic::line("the time limit ended the run after generation " +
                     std::to_string(search.generation) +
                     "; the best configuration is printed above" +
                     (drawn ? " and drawn in " + in_out(kResultImage) : std::string()));
  } else if (end == stop_rule::Stop::kInterrupt) {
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
  PipeRunStop stop(control.params, options.time_limit);
  evolve(*search2d, pop, control, search, report, stop, options.progress, checkpoints);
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
  // How the run ended, the polish included: a signal or the time limit that
  // came during it counts too.
  const stop_rule::Stop end = stop.test(search);
  if (report_result(pop, search, report, options.tiff, end) != 0) return -1;
  if (end == stop_rule::Stop::kInterrupt) return interrupt::exit_status(interrupt::received());
  return 0;
}
