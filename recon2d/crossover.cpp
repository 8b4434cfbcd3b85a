#include "recon2d/crossover.h"

#include <cstddef>
#include <new>
#include <utility>

#include "geometry2d/unif_rand.h"
#include "geometry2d/validity.h"
#include "support/random.h"

namespace {

// A cut lies in 2 ... n - 1 when the parent has two or more inclusions, so
// both pipe entries of a child always come from its head parent; a parent
// with fewer inclusions is cut at 2 without a draw.
int draw_cut_point(int n) {
  if (n - 1 > 2) return 2 + stdgen::rand() % (n - 2);
  return 2;
}

// head[0 .. head_cut - 1] followed by tail[tail_cut .. n_tail - 1], in their
// stored order, with the head's coefficients. The child owns its entries.
CircConf splice(const CircConf& head, int head_cut, const CircConf& tail, int tail_cut) {
  CircConf child;
  child.nr_objects = head_cut + tail.nr_objects - tail_cut;
  child.lac_cyl = head.lac_cyl;
  child.lac_circ = head.lac_circ;
  child.data.reserve(static_cast<std::size_t>(child.nr_objects));
  child.data.insert(child.data.end(), head.data.begin(), head.data.begin() + head_cut);
  child.data.insert(child.data.end(), tail.data.begin() + tail_cut,
                    tail.data.begin() + tail.nr_objects);
  return child;
}

}  // namespace

int crossOver(Population& pop, double p_cross) {
  const int entry_size = pop.pop_size();

  try {
    // Room for two children per individual up front: appending then never
    // moves the parents, and a failure to get the room changes nothing.
    const std::size_t room = static_cast<std::size_t>(entry_size) * 3;
    pop.reserve(room);

    for (int j = 0; j < entry_size; ++j) {
      if (!(unif_rand() < p_cross)) continue;
      // A lone individual has no partner other than itself; drawing one would
      // never end. Its selection draw is still made, so the draws that follow
      // stay where they would be.
      if (entry_size < 2) continue;
      for (int attempt = 0; attempt < kCrossAttempts; ++attempt) {
        int k = j;
        while (k == j) k = stdgen::rand() % entry_size;
        const CircConf& a = pop.population[static_cast<std::size_t>(j)];
        const CircConf& b = pop.population[static_cast<std::size_t>(k)];
        const int cut_a = draw_cut_point(a.nr_objects);
        const int cut_b = draw_cut_point(b.nr_objects);

        CircConf child1 = splice(a, cut_a, b, cut_b);
        CircConf child2 = splice(b, cut_b, a, cut_a);
        bool last = false;
        if (cond_check(child1) == 1) {
          pop.append(std::move(child1));
          last = true;
        }
        if (cond_check(child2) == 1) {
          pop.append(std::move(child2));
          last = true;
        }
        if (last) break;
      }
    }
  } catch (const std::bad_alloc&) {
    pop.truncate(static_cast<std::size_t>(entry_size));
    return -1;
  }
  return 0;
}
