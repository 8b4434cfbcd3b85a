// The generation step of the 3D genetic algorithm: the operators plan every
// offspring, the offspring are scored, then they replace in order.

#include "recon3d/generation.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "recon3d/allocation.h"
#include "recon3d/generation_steps.h"
#include "support/random.h"

using namespace generation_steps;

thread_local constinit double pos_CO = 0;
thread_local constinit double pos_m_nr = 0;
thread_local constinit double pos_m_move = 0;
thread_local constinit double pos_m_size = 0;
thread_local constinit int worstfitness = 0;
thread_local constinit int worstplace = 0;
thread_local std::vector<Conf> nG;
thread_local std::vector<int> newfitness;

namespace {

// The buffers of one generation: nG and newfitness (process-wide), the
// origins with the run. Each is sized again only when popSize changes.
bool sizeOffspringBuffers(SphereRunContext& run, int popSize) {
  // 6 * popSize is formed in size_t: popSize < 2^31, so it cannot overflow.
  const std::size_t slots = 6 * static_cast<std::size_t>(popSize);
  if (nG.size() != slots) {
    newfitness = std::vector<int>();
    run.origins = std::vector<OffspringOrigin>();
    if (!allocateElements(nG, slots)) {
      std::fputs("Can't allocate memory for nG.\n", stdout);
      return false;
    }
  }
  if (newfitness.size() != slots && !allocateElements(newfitness, slots)) {
    std::fputs("Can't allocate memory for newfitness.\n", stdout);
    return false;
  }
  // The origins belong with the offspring buffer.
  const std::size_t members = static_cast<std::size_t>(popSize);
  if ((run.origins.size() != 5 * members && !allocateElements(run.origins, 5 * members)) ||
      (run.memberFirst.size() != members + 1 && !allocateElements(run.memberFirst, members + 1)) ||
      (run.memberStates.size() != members && !allocateElements(run.memberStates, members))) {
    std::fputs("Can't allocate memory for nG.\n", stdout);
    return false;
  }
  // The known copies and the retired lists only spare the replacing thread
  // work: without room for them the generation does without.
  try {
    if (run.knownCopies.size() != slots) run.knownCopies = std::vector<std::vector<Rudavi>>(slots);
    if (run.retired.capacity() < 2 * slots) run.retired.reserve(2 * slots);
  } catch (const std::bad_alloc&) {
    run.knownCopies = std::vector<std::vector<Rudavi>>();
  }
  return true;
}

}  // namespace

// Within one generation no draw depends on a fitness value: the operators
// test only the probabilities, and worstfitness, the one value the keep
// rule compares with, does not change before the replacement phase. So all
// offspring are made first, with every draw in its order; then they are
// scored, in parallel; then the keep rule and the replacement run in order.
// The outcome is that of scoring each offspring as it is made.
int nextGeneration(SphereRunContext& run, const ProjArray& input, SpherePopulation& pop) {
  const int popSize = pop.size();
  if (!sizeOffspringBuffers(run, popSize)) return 0;
  const std::uint32_t drawsBefore = stdgen::state();

  // Without an evaluation budget (which may cut the generation short) the
  // threads that score a member plan its offspring again from the
  // generator's state at its first draw, so that the origins are written
  // where they are read; here the draws are made only to count the
  // offspring and to move the process's generator on past them.
  const bool replay = run.evaluationBudget <= 0;
  int count = 0;
  OffspringOrigin scratch[5];
  for (int i = 0; i < popSize; ++i) {
    run.memberFirst[static_cast<std::size_t>(i)] = count;
    if (replay) {
      run.memberStates[static_cast<std::size_t>(i)] = stdgen::state();
      count += planOffspring(pop.members, i, 0, scratch);
    } else {
      count = planOffspring(pop.members, i, count, run.origins.data() + count);
    }
  }
  run.memberFirst[static_cast<std::size_t>(popSize)] = count;

  const bool fullOnly = fitBudget(run, popSize, count);
  // A generation that fails to allocate an offspring's spheres leaves
  // nothing behind, its evaluations included.
  const long long evaluationsBefore = run.evaluations.load();
  bool allAssembled = false, interrupted = false;
  const bool scored =
      scoreOffspring(run, input, pop.members, count, fullOnly, replay, allAssembled, interrupted);
  if (!scored || interrupted) {
    for (int k = 0; k < count; ++k) {
      release(nG[static_cast<std::size_t>(k)]);
      if (static_cast<std::size_t>(k) < run.knownCopies.size())
        run.knownCopies[static_cast<std::size_t>(k)] = std::vector<Rudavi>();
    }
    run.evaluations.store(evaluationsBefore);
    if (!scored) return 0;
    // Dropped: the generator as before the generation's draws.
    stdgen::set_state(drawsBefore);
    return kGenerationInterrupted;
  }
  replaceWorstWith(keepCandidates(count, allAssembled, run.knownCopies), pop, &run.known,
                   &run.knownCopies, &run.retired);
  return 1;
}

void releaseOffspringBuffers() {
  nG = std::vector<Conf>();
  newfitness = std::vector<int>();
}
