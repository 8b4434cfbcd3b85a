#include "recon2d/search2d.h"

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <vector>

#include "recon2d/crossover.h"
#include "recon2d/mutation.h"
#include "recon2d/selection.h"
#include "recon2d/tuned_refinement.h"
#include "support/wall_clock.h"

void Search2d::step(Population& pop, int base_size, SearchState& search, TimingReport& report) {
  const RunParameters& params = *setup_.params;
  std::time_t start = wall_clock::now();
  crossOver(pop, params.p_cross);
  report.cross_time += wall_clock::elapsed(start, wall_clock::now());

  start = wall_clock::now();
  mutation(pop, params.p_count, params.p_move, params.p_size);
  report.mut_time += wall_clock::elapsed(start, wall_clock::now());

  start = wall_clock::now();
  if (furtherMutations(pop)) report.mut_time += wall_clock::elapsed(start, wall_clock::now());

  start = wall_clock::now();
  std::vector<Improvement> printed;
  topOfThePops(pop, base_size, search.best_value, search.best_index, setup_.measured->data(),
               *setup_.settings, static_cast<int>(setup_.penalty_table->size()),
               setup_.penalty_table->data(), params.proj_weight, params.penalty_weight, nullptr,
               &printed);
  report.top_time += wall_clock::elapsed(start, wall_clock::now());
  for (const Improvement& line : printed)
    search.printed.push_back(BestLine{search.generation + 1, line.value, line.index});
}

namespace {

// The tuned search: the pipe radii changed, and inclusions split or merged,
// in every generation; the best configuration polished at the end, an
// improvement printed as the selection prints one.
class TunedSearch2d final : public Search2d {
 public:
  using Search2d::Search2d;

  void finish(Population& pop, SearchState& search) override {
    if (search.best_value >= kUnscored) return;
    const RunParameters& params = *setup().params;
    const PipeScoring scoring{setup().measured->data(), setup().settings, setup().penalty_table,
                              params.proj_weight, params.penalty_weight};
    CircConf& best = pop.population[static_cast<std::size_t>(search.best_index)];
    const PipeFit start = fit_pipe(pop, best, scoring);
    const PipeFit end = polish_pipe(pop, best, start, scoring, params.target_value);
    // The polish chooses the inclusion count by its criterion, so the score
    // may also rise; either way the line tells the value of what is written.
    if (end.score != search.best_value) {
      search.best_value = end.score;
      pop.fitness[static_cast<std::size_t>(search.best_index)] = end.score;
      std::fprintf(improvement_stream(), "best_value: %lf\tindex: %d\n", search.best_value,
                   search.best_index);
    }
  }

 protected:
  bool furtherMutations(Population& pop) override {
    mutate_pipe_radii(pop, kTunedPipeProbability);
    split_or_merge(pop, kTunedSplitMergeProbability);
    return true;
  }
};

}  // namespace

std::unique_ptr<Search2d> makeSearch2d(const Search2dSetup& setup) {
  if (setup.params->tuned) return std::make_unique<TunedSearch2d>(setup);
  return std::make_unique<Search2d>(setup);
}
