/*
 * Runs the 2D search on values held in memory. start() must come first: it draws the population
 * into pop_ and creates search2d_, which iterate() and finish() use without a check. Each
 * iterate() then advances pop_ and search_ by one generation, and finish() closes the search and
 * writes the best member to out_. The process-wide pic_size holds the generation's value while the
 * population is drawn and the run's own value from then on.
 */
#include "recon2d/pipe_reconstruction.h"

#include <cstddef>
#include <string>
#include <utility>

#include "geometry2d/circle_list.h"
#include "geometry2d/picture_settings.h"
#include "recon2d/driver.h"
#include "recon2d/generator.h"
#include "recon2d/timers.h"
#include "support/diagnostic.h"
#include "support/random.h"
#include "support/seed.h"

// stop_ reads in_, not the moved-from input; this works because in_ is declared before stop_ and
// so is initialised first.
PipeReconstruction::PipeReconstruction(PipeRunInput input, std::FILE* out)
    : in_(std::move(input)), out_(out), stop_(in_.params, in_.time_limit) {}

// The generation phase: every configuration as the generator builds it in
// "out" (its views and their noise drawn too, moving the sequence on), then
// as the driver reads it back from "circles_g.t". A failed build is tried
// again, kMaxGeneratorRetries times in a row at most, as the driver does.
std::optional<std::string> PipeReconstruction::generate() {
  pic_size = in_.generation_pic_size;
  const noise::Model none;
  for (std::size_t k = 0; k < in_.plan.circle_counts.size(); ++k) {
    const int circles = in_.plan.circle_counts[k];
    for (int rep = 0; rep < in_.plan.repetitions[k]; ++rep) {
      // The failure count starts anew for each configuration, so only consecutive failures reach
      // the limit.
      for (int failures = 0;;) {
        CaseInMemory made = make_case_in_memory(in_.generation, circles, nullptr, none, 0);
        if (made.outcome == GeneratorOutcome::kDone) {
          pop_.population.push_back(as_listed(made.conf));
          break;
        }
        // The count comes from the plan and would be the same on another try, so this outcome ends
        // the phase at once instead of using up retries.
        if (made.outcome == GeneratorOutcome::kBadCircleCount)
          return "the plan asks for configurations of " + diagnostic::count_of(circles, "circle") +
                 "; the generator needs 2 or more (the wall and the bore)";
        if (++failures == kMaxGeneratorRetries)
          return "Unable to build a configuration of " + std::to_string(circles) +
                 " circles: " + std::to_string(kMaxGeneratorRetries) +
                 " generator calls in a row failed.";
      }
    }
  }
  return std::nullopt;
}

std::optional<std::string> PipeReconstruction::start() {
  // Seeding comes before generate(), whose draws depend on it; s_time and the generator get the
  // same mixed value.
  const std::uint32_t mixed = seed::mix(in_.seed);
  s_time = static_cast<std::time_t>(mixed);
  stdgen::srand(mixed);
  if (std::optional<std::string> why = generate()) return why;
  pic_size = in_.pic_size;
  if (pop_.population.empty()) return "the plan asks for no configurations";
  for (CircConf& conf : pop_.population) {
    conf.lac_cyl = in_.settings.lac_cyl;
    conf.lac_circ = in_.settings.lac_circ;
  }
  // generate() fills only the population array, so the fitness array is brought to the same length
  // here, as append() and truncate() expect.
  pop_.fitness.assign(pop_.population.size(), kUnscored);
  // The starting count stays fixed and is handed to every step, while pop_ itself may grow and
  // shrink.
  base_size_ = pop_.pop_size();
  operator_times = OperatorTimes{};
  // The setup holds pointers into in_, which lives as long as this object.
  search2d_ =
      makeSearch2d(Search2dSetup{&in_.params, &in_.penalty_table, &in_.settings, &in_.measured});
  stop_.begin(/*timer=*/false);
  return std::nullopt;
}

PipeLogRow PipeReconstruction::iterate() {
  search2d_->step(pop_, base_size_, search_, report_);
  // Counted after the step, so the first row carries generation 1.
  ++search_.generation;
  stop_.generation_ended();
  if (search_.generation % 1000 == 0) std::fprintf(out_, "iter: %d\n", search_.generation);
  return pipe_log_row(search_.generation, search_.best_value, search_.best_index, pop_,
                      search_.clock.seconds());
}

std::optional<std::string> PipeReconstruction::finish() {
  // Testing the generation count too keeps a run without generations out of this error; it gets
  // the warning below and still yields a result.
  if (search_.best_value == kUnscored && search_.generation > 0)
    return "no configuration scored below 10000000 in " + std::to_string(search_.generation) +
           " generations; no result";
  if (search_.generation == 0)
    warnings_.push_back(
        "no generation ran, so nothing was scored; the result is member 0 as "
        "loaded");
  search2d_->finish(pop_, search_);
  std::fprintf(out_, "best value: %lf\niter: %d\n", search_.best_value, search_.generation);
  write_conf(out_, best());
  return std::nullopt;
}

// The reference points into pop_, so do not keep it across a later iterate(), which may move or
// drop members.
const CircConf& PipeReconstruction::best() const {
  return pop_.population[static_cast<std::size_t>(search_.best_index)];
}
