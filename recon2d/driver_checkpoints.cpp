// The 2D driver's checkpoints: what --checkpoint writes and what --resume
// takes up.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "geometry2d/picture_settings.h"
#include "recon2d/driver_internal.h"
#include "recon2d/file_names.h"
#include "recon2d/timers.h"
#include "support/checkpoint_file.h"
#include "support/diagnostic.h"
#include "support/interrupt.h"
#include "support/progress_log.h"
#include "support/random.h"
#include "support/same_file.h"

namespace {

// The 1 handed back becomes the Stop of read_resume_file or take_checkpoint, so each refusal there
// prints one line and yields status 1.
int refuse_resume(const std::string& file, const std::string& reason) {
  diagnostic::line("cannot resume from '" + file + "': " + reason);
  return 1;
}

}  // namespace

namespace driver_internal {

using namespace sinoforge_files;

// The values of the control files and of init.t that decide the run's
// course, as a checkpoint holds them. The seed is not among them (the
// generator's state is in the checkpoint), nor the options of the command
// line.
checkpoint_file::Settings checkpoint_settings(const ControlValues& control,
                                              const InitParams& settings) {
  using checkpoint_file::real_text;
  // Values are separated by commas, with no comma before the first; a list without values becomes
  // the word "empty" instead of an empty text.
  const auto joined = [](const std::vector<double>& values) {
    std::string text;
    for (const double v : values) {
      if (!text.empty()) text += ',';
      text += real_text(v);
    }
    return text.empty() ? std::string("empty") : text;
  };
  std::string plan;
  // Circle counts 5 and 8 with repetitions 10 and 3 give "5*10,8*3". The index runs over
  // circle_counts alone, so repetitions must be at least as long.
  for (std::size_t k = 0; k < control.plan.circle_counts.size(); ++k) {
    if (k > 0) plan += ',';
    plan += std::to_string(control.plan.circle_counts[k]) + "*" +
            std::to_string(control.plan.repetitions[k]);
  }
  const RunParameters& p = control.params;
  // Every projector that is neither EXACT nor FAST shares the text "other", so two different
  // unknown ones look alike in a checkpoint.
  const char* projector = settings.projector == Projector::kExact  ? "EXACT"
                          : settings.projector == Projector::kFast ? "FAST"
                                                                   : "other";
  // pic_size is a global and not part of the settings argument, and reading out/init.t sets it
  // too. It must therefore hold the run's own picture size when this is called.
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

Checkpoints::Checkpoints(const ReconstructionOptions& options)
    : name_(options.checkpoint),
      every_(options.checkpoint_every),
      iterations_(options.checkpoint_iterations) {
  std::error_code ec;
  // The path is made absolute here because the run later works inside "out", where a relative name
  // would point elsewhere. name_ keeps the user's spelling for messages.
  if (!name_.empty()) path_ = std::filesystem::absolute(name_, ec).string();
  if (ec) path_ = name_;
}

void Checkpoints::write(const Population& pop, const SearchState& search,
                        const TimingReport& report) {
  if (!on()) return;
  PipeCheckpoint c;
  c.input = input_;
  c.settings = settings_;
  c.seconds = search.clock.seconds();
  c.timers = report;
  // The operators add to the global operator_times, not to the report, so their part of the copied
  // report is overwritten with the global totals. take_checkpoint puts them back in both places.
  static_cast<OperatorTimes&>(c.timers) = operator_times;
  c.generator = stdgen::state();
  c.generation = search.generation;
  c.best_value = search.best_value;
  c.best_index = search.best_index;
  c.log_bytes = search.log.length();
  c.start_pic_size = start_.pic_size;
  c.start_settings_missing = start_.settings_missing;
  c.printed = search.printed;
  c.population = pop;
  // A failed write only warns and the run goes on.
  if (!checkpoint_file::write_whole(path_, formatPipeCheckpoint(c)))
    diagnostic::line(diagnostic::file_error("write", name_, errno));
  // The interval restarts after a failed write as well, so the next timed attempt waits the full
  // every_ seconds instead of coming after each generation.
  since_ = progress_log::Stopwatch();
}

void Checkpoints::write_if_due(const Population& pop, const SearchState& search,
                               const TimingReport& report) {
  if (!on()) return;
  // The request is taken before the other conditions are tested. Inside the condition below, a
  // short-circuit could leave it pending and cause a second checkpoint later.
  const bool asked = interrupt::take_checkpoint_request();
  // The test for iterations_ above 0 also guards the remainder against division by zero. With 5,
  // generations 5, 10 and 15 are written.
  if (asked || since_.seconds() >= every_ ||
      (iterations_ > 0 && search.generation % iterations_ == 0))
    write(pop, search, report);
}

// A checkpoint named like one of the run's files would replace it, or be
// replaced by it.
Stop refuse_checkpoint_over_files(const std::string& checkpoint) {
  if (checkpoint.empty()) return {};
  // These names are relative to the start directory, so the check belongs before the change into
  // "out".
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

// The checkpoint to resume from, read whole and checked before anything
// else happens.
Stop read_resume_file(const std::string& file, PipeCheckpoint& c) {
  std::string bytes, problem;
  // Parsing is tried only when reading succeeded, so problem holds the reason of whichever step
  // failed. The size limit passed is 2^34 bytes, 16 GiB.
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
  // All refusals come before the population, search, timers or generator are touched. Reopening
  // the log is the last of them because it already acts on the run's files.
  if (c.input != input)
    return refuse_resume(
        file, std::string("it was made for other projections than '") + kMeasuredFile + "'");
  if (const std::string why = checkpoint_file::settings_differ(c.settings, settings); !why.empty())
    return refuse_resume(file, why);
  // A negative max_iter counts as 0, so a checkpoint of generation 0 still passes.
  if (c.generation > std::max(params.max_iter, 0))
    return refuse_resume(file, "its generation count is beyond max_iter");
  // A negative log_bytes skips the reopening.
  if (c.log_bytes >= 0 && !search.log.reopen(kLogFile, c.log_bytes)) {
    // errno is saved first, since building the message could change it.
    const int error = errno;
    return refuse_resume(file, "its log '" + in_out(kLogFile) + "' cannot go on: " +
                                   (error == EINVAL ? std::string("shorter than the checkpoint's")
                                                    : std::string(std::strerror(error))));
  }
  // The population and the printed lines are moved out, so c must not be used as a complete
  // checkpoint afterwards.
  pop = std::move(c.population);
  search.generation = c.generation;
  search.best_value = c.best_value;
  search.best_index = c.best_index;
  search.printed = std::move(c.printed);
  search.clock.go_on_from(c.seconds);
  report = c.timers;
  operator_times = c.timers;
  stdgen::set_state(c.generator);
  // One cursor walks the printed entries, which must be in rising order of generation from 1; an
  // entry out of order would hold back all later ones. With generation 2000 and entries at 3, 3
  // and 1500, the output is two lines, "iter: 1000", one line, "iter: 2000".
  std::size_t line = 0;
  for (int g = 1; g <= search.generation; ++g) {
    for (; line < search.printed.size() && search.printed[line].generation == g; ++line)
      std::printf("best_value: %lf\tindex: %d\n", search.printed[line].value,
                  search.printed[line].index);
    if (g % 1000 == 0) std::printf("iter: %d\n", g);
  }
  return {};
}

}  // namespace driver_internal
