// The replacement of a generation: the offspring strictly better than the
// worst member take its place, one after another, the worst searched again
// after each.

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

#include "recon3d/generation.h"
#include "recon3d/generation_steps.h"

using namespace generation_steps;

// worstfitness does not change while offspring are made, so the test here
// is the one each offspring would have met when it was made.
int keepBetter(int first, int end, const OffspringOrigin* origin) {
  int kept = first;
  for (int k = first; k < end; ++k) {
    const std::size_t from = static_cast<std::size_t>(k);
    if (origin[k - first].keepAlways || newfitness[from] < worstfitness) {
      const std::size_t to = static_cast<std::size_t>(kept);
      if (to != from) {
        nG[to] = std::move(nG[from]);
        newfitness[to] = newfitness[from];
      }
      ++kept;
    }
  }
  for (int k = kept; k < end; ++k) release(nG[static_cast<std::size_t>(k)]);
  return kept;
}

// keepBetter for a scored generation: moves the offspring strictly better
// than the worst member (which has not changed since they were scored) to
// the front, in order, and returns their count. Only they hold spheres,
// unless `allAssembled`, when the others are freed here. keepBetter also
// keeps crossover child A whatever its fitness, to no effect: an offspring
// no better than the worst member never enters. Reading the fitness alone
// spares the origins and the empty slots.
int generation_steps::keepCandidates(int count, bool allAssembled,
                                     std::vector<std::vector<Rudavi>>& copies) {
  int kept = 0;
  for (int k = 0; k < count; ++k) {
    const std::size_t from = static_cast<std::size_t>(k);
    if (newfitness[from] < worstfitness) {
      const std::size_t to = static_cast<std::size_t>(kept);
      if (to != from) {
        nG[to] = std::move(nG[from]);
        newfitness[to] = newfitness[from];
        if (from < copies.size()) copies[to] = std::move(copies[from]);
      }
      ++kept;
    } else if (allAssembled) {
      release(nG[from]);
    }
  }
  return kept;
}

void findWorstMember(const SpherePopulation& pop) {
  worstfitness = 0;
  for (int j = 0; j < pop.size(); ++j) {
    if (pop.fitness[static_cast<std::size_t>(j)] > worstfitness) {
      worstfitness = pop.fitness[static_cast<std::size_t>(j)];
      worstplace = j;
    }
  }
}

namespace {

// The population's fitness in a tournament tree: each node holds the index
// of the worst member below it, the lower index among equal values, so the
// root is the member findWorstMember finds when its fitness is above 0.
class WorstTree {
 public:
  // Over fitness[0 .. n-1].
  WorstTree(const std::vector<int>& fitness, int n) : fitness_(fitness) {
    leaves_ = 1;
    while (leaves_ < n) leaves_ *= 2;
    node_.assign(2 * static_cast<std::size_t>(leaves_), -1);
    for (int j = 0; j < n; ++j) node_[static_cast<std::size_t>(leaves_ + j)] = j;
    for (int v = leaves_ - 1; v >= 1; --v) node_[v] = better(node_[2 * v], node_[2 * v + 1]);
  }
  // After fitness[j] changed.
  void update(int j) {
    for (std::size_t v = static_cast<std::size_t>(leaves_ + j) / 2; v >= 1; v /= 2)
      node_[v] = better(node_[2 * v], node_[2 * v + 1]);
  }
  // As findWorstMember sets them.
  void find() const {
    worstfitness = 0;
    const int j = node_[1];
    if (j >= 0 && fitness_[static_cast<std::size_t>(j)] > 0) {
      worstfitness = fitness_[static_cast<std::size_t>(j)];
      worstplace = j;
    }
  }

 private:
  int better(int a, int b) const {
    if (a < 0) return b;
    if (b < 0) return a;
    return fitness_[static_cast<std::size_t>(b)] > fitness_[static_cast<std::size_t>(a)] ? b : a;
  }
  const std::vector<int>& fitness_;
  std::vector<int> node_;
  int leaves_ = 1;
};

}  // namespace

namespace {

// Hands `spheres` to the next generation's scoring threads to free, or frees
// it when there is no room for it (or no list).
void retire(std::vector<std::vector<Rudavi>>* retired, std::vector<Rudavi>& spheres) {
  if (retired && spheres.capacity() > 0 && retired->size() < retired->capacity()) {
    retired->push_back(std::move(spheres));
  } else {
    spheres = std::vector<Rudavi>();
  }
}

}  // namespace

// replaceWorst; with `copies` (knownCopies), an entering offspring's copy
// becomes its known entry instead of a copy made here, and with `retired`
// the sphere lists let go are retired instead of freed.
void generation_steps::replaceWorstWith(int nrOffsp, SpherePopulation& pop, KnownFitness* known,
                                        std::vector<std::vector<Rudavi>>* copies,
                                        std::vector<std::vector<Rudavi>>* retired) {
  std::unique_ptr<WorstTree> tree;
  for (int k = 0; k < nrOffsp; ++k) {
    Conf& offspring = nG[static_cast<std::size_t>(k)];
    std::vector<Rudavi>* copy =
        copies && static_cast<std::size_t>(k) < copies->size() ? &(*copies)[k] : nullptr;
    const int f = newfitness[static_cast<std::size_t>(k)];
    if (f < worstfitness) {
      const std::size_t place = static_cast<std::size_t>(worstplace);
      if (known && copy && !copy->empty() && place < known->fitness.size()) {
        known->spheres[place].swap(*copy);
        known->fitness[place] = f;
      } else if (known) {
        recordExact(*known, worstplace, offspring.data, f);
      }
      retire(retired, pop.members[place].data);
      pop.members[place] = std::move(offspring);
      pop.fitness[place] = f;
      if (f < pop.bestfitness) {
        pop.bestfitness = f;
        pop.bestitem = worstplace;
      }
      if (!tree) {
        try {
          tree = std::make_unique<WorstTree>(pop.fitness, pop.size());
        } catch (const std::bad_alloc&) {
        }
      } else {
        tree->update(worstplace);
      }
      if (tree) {
        tree->find();
      } else {
        findWorstMember(pop);
      }
    }
    retire(retired, offspring.data);
    release(offspring);
    if (copy) retire(retired, *copy);
  }
}

// An entering offspring takes the worst member's place (the member's old
// spheres are freed by the move), and the worst member is searched again.
// worstfitness can only fall here, so every later offspring must beat the
// worst member as it stands after the earlier replacements. The search is
// findWorstMember's, kept in a tournament tree when one can be had.
void replaceWorst(int nrOffsp, SpherePopulation& pop, KnownFitness* known) {
  replaceWorstWith(nrOffsp, pop, known, nullptr, nullptr);
}
