#include "recon2d/mutation.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>
#include <utility>

#include "geometry2d/arith.h"
#include "geometry2d/picture_settings.h"
#include "geometry2d/random_builder.h"
#include "geometry2d/unif_rand.h"
#include "geometry2d/validity.h"
#include "recon2d/timers.h"
#include "support/random.h"

namespace {

// A new record with the parent's coefficients and count and its own copy of
// the parent's n entries, with room for `room` entries.
CircConf copy_of(const CircConf& parent, std::size_t room) {
  CircConf mutant;
  mutant.nr_objects = parent.nr_objects;
  mutant.lac_cyl = parent.lac_cyl;
  mutant.lac_circ = parent.lac_circ;
  mutant.data.reserve(room);
  mutant.data.assign(parent.data.begin(), parent.data.begin() + parent.nr_objects);
  return mutant;
}

// Uniform among the inclusions 2 ... n - 1; one draw.
int draw_inclusion(int n) { return 2 + stdgen::rand() % (n - 2); }

// The mutants of one parent go to the population as they are made; the
// clock times each kind of step.
struct MutationStep {
  Population& pop;
  wall_clock::Clock clock;
};

// The parent with one inclusion more, placed by add_circle_fast at entry n.
void add_inclusion(const MutationStep& step, const CircConf& parent) {
  const std::time_t start = step.clock();
  CircConf mutant = copy_of(parent, static_cast<std::size_t>(parent.nr_objects) + 1);
  mutant.data.push_back(Circle{0.0, 0.0, 0.0});
  // add_circle_fast places the new inclusion at entry n and counts it.
  if (add_circle_fast(mutant, 1, min_search_radius) == 0) step.pop.append(std::move(mutant));
  mut1_time += wall_clock::elapsed(start, step.clock());
}

// The parent without one of its inclusions; one inclusion must be left.
void remove_inclusion(const MutationStep& step, const CircConf& parent) {
  const std::time_t start = step.clock();
  const int n = parent.nr_objects;
  if (n - 1 > 2) {
    const int d = draw_inclusion(n);
    CircConf mutant;
    mutant.nr_objects = n - 1;
    mutant.lac_cyl = parent.lac_cyl;
    mutant.lac_circ = parent.lac_circ;
    mutant.data.reserve(static_cast<std::size_t>(n) - 1);
    mutant.data.insert(mutant.data.end(), parent.data.begin(), parent.data.begin() + d);
    mutant.data.insert(mutant.data.end(), parent.data.begin() + d + 1, parent.data.begin() + n);
    const std::time_t check_start = step.clock();
    if (cond_check(mutant) == 1) step.pop.append(std::move(mutant));
    cond_time += wall_clock::elapsed(check_start, step.clock());
  }
  mut2_time += wall_clock::elapsed(start, step.clock());
}

// Step 1: one inclusion more or one fewer.
void change_count(const MutationStep& step, const CircConf& parent, double p_count) {
  if (unif_rand() <= p_count) {
    if (stdgen::rand() % 2 == 0) {
      add_inclusion(step, parent);
    } else {
      remove_inclusion(step, parent);
    }
  }
}

// The parent with inclusion d at (x, y) and radius r, when cond_check_fast
// accepts that circle against the parent; nothing is copied before.
void replace_inclusion(const MutationStep& step, const CircConf& parent, int d, Circle c) {
  const std::time_t check_start = step.clock();
  if (cond_check_fast(parent, d, c.x, c.y, c.r) == 1) {
    CircConf mutant = copy_of(parent, static_cast<std::size_t>(parent.nr_objects));
    mutant.data[static_cast<std::size_t>(d)] = c;
    step.pop.append(std::move(mutant));
  }
  cond_time += wall_clock::elapsed(check_start, step.clock());
}

// Step 2: a nearby centre for one inclusion, inside the bore's bounding
// square.
void move_inclusion(const MutationStep& step, const CircConf& parent, double p_move) {
  const int n = parent.nr_objects;
  const std::time_t move_start = step.clock();
  if (unif_rand() <= p_move && n - 1 > 2) {
    const int d = draw_inclusion(n);
    const Circle c = parent.data[static_cast<std::size_t>(d)];
    const Circle& bore = parent.data[1];
    const double x_lo = max_d(c.x - kMoveReach, bore.x - bore.r);
    const double y_lo = max_d(c.y - kMoveReach, bore.y - bore.r);
    const double x_hi = min_d(c.x + kMoveReach, bore.x + bore.r);
    const double y_hi = min_d(c.y + kMoveReach, bore.y + bore.r);
    const double x = x_lo + unif_rand() * (x_hi - x_lo);
    const double y = y_lo + unif_rand() * (y_hi - y_lo);
    replace_inclusion(step, parent, d, Circle{x, y, c.r});
  }
  mut3_time += wall_clock::elapsed(move_start, step.clock());
}

// Step 3: a new radius for one inclusion, never below the smallest radius
// allowed.
void resize_inclusion(const MutationStep& step, const CircConf& parent, double p_size) {
  const int n = parent.nr_objects;
  if (unif_rand() <= p_size) {
    const std::time_t start = step.clock();
    if (n - 1 > 2) {
      const int d = draw_inclusion(n);
      const Circle c = parent.data[static_cast<std::size_t>(d)];
      const double r_lo = max_d(c.r - kResizeReach, min_search_radius);
      const double r_hi = c.r + kResizeReach;
      const double r = r_lo + unif_rand() * (r_hi - r_lo);
      replace_inclusion(step, parent, d, Circle{c.x, c.y, r});
    }
    mut4_time += wall_clock::elapsed(start, step.clock());
  }
}

}  // namespace

int mutation(Population& pop, double p_count, double p_move, double p_size,
             wall_clock::Clock clock) {
  if (clock == nullptr) clock = wall_clock::now;
  const int entry_size = pop.pop_size();
  const MutationStep step{pop, clock};

  try {
    // At most three mutants per individual. With the room taken up front the
    // parents never move while mutants are appended, and a failure to get it
    // changes nothing.
    const std::size_t room = static_cast<std::size_t>(entry_size) * 4;
    pop.reserve(room);

    for (int i = 0; i < entry_size; ++i) {
      const CircConf& parent = pop.population[static_cast<std::size_t>(i)];
      change_count(step, parent, p_count);
      move_inclusion(step, parent, p_move);
      resize_inclusion(step, parent, p_size);
    }
  } catch (const std::bad_alloc&) {
    pop.truncate(static_cast<std::size_t>(entry_size));
    return -1;
  }
  return 0;
}

void mutate_pipe_radii(Population& pop, double probability) {
  const int size = pop.pop_size();
  for (int i = 0; i < size; ++i) {
    if (!(probability > unif_rand())) continue;
    const std::size_t entry = unif_rand() < 0.5 ? 0 : 1;
    const double change = (2 * unif_rand() - 1) * kPipeRadiusStep;
    CircConf copy = pop.population[static_cast<std::size_t>(i)];
    if (copy.nr_objects < 2) continue;
    copy.data[entry].r += change;
    if (cond_check(copy) == 1) pop.append(std::move(copy));
  }
}

CircConf without_inclusion(const CircConf& conf, int i) {
  CircConf out = conf;
  out.data.resize(static_cast<std::size_t>(conf.nr_objects));
  out.data.erase(out.data.begin() + i);
  out.nr_objects = conf.nr_objects - 1;
  return out;
}

CircConf split_inclusion(const CircConf& conf, int i, double angle) {
  CircConf out = conf;
  out.data.resize(static_cast<std::size_t>(conf.nr_objects));
  const Circle c = out.data[static_cast<std::size_t>(i)];
  const double r = std::max(c.r / std::sqrt(2.0), min_search_radius);
  const double ox = (r + kSplitGap) * std::cos(angle);
  const double oy = (r + kSplitGap) * std::sin(angle);
  out.data[static_cast<std::size_t>(i)] = Circle{c.x - ox, c.y - oy, r};
  out.data.push_back(Circle{c.x + ox, c.y + oy, r});
  out.nr_objects = conf.nr_objects + 1;
  return out;
}

CircConf merge_inclusions(const CircConf& conf, int i, int j) {
  CircConf out = without_inclusion(conf, j);
  const Circle a = conf.data[static_cast<std::size_t>(i)];
  const Circle b = conf.data[static_cast<std::size_t>(j)];
  const double wa = a.r * a.r;
  const double wb = b.r * b.r;
  out.data[static_cast<std::size_t>(i)] = Circle{
      (wa * a.x + wb * b.x) / (wa + wb), (wa * a.y + wb * b.y) / (wa + wb), std::sqrt(wa + wb)};
  return out;
}

int nearest_inclusion(const CircConf& conf, int i) {
  const Circle& c = conf.data[static_cast<std::size_t>(i)];
  int nearest = -1;
  double least = 0;
  for (int j = 2; j < conf.nr_objects; ++j) {
    if (j == i) continue;
    const Circle& o = conf.data[static_cast<std::size_t>(j)];
    const double d = (o.x - c.x) * (o.x - c.x) + (o.y - c.y) * (o.y - c.y);
    if (nearest < 0 || d < least) {
      nearest = j;
      least = d;
    }
  }
  return nearest;
}

void split_or_merge(Population& pop, double probability) {
  constexpr double kPi = 3.141592653589793;
  const int size = pop.pop_size();
  for (int i = 0; i < size; ++i) {
    if (!(probability > unif_rand())) continue;
    const CircConf& parent = pop.population[static_cast<std::size_t>(i)];
    const int n = parent.nr_objects;
    if (n < 3) continue;
    const bool splits = unif_rand() < 0.5;
    const int d = 2 + stdgen::rand() % (n - 2);
    CircConf child;
    if (splits) {
      child = split_inclusion(parent, d, unif_rand() * kPi);
    } else {
      const int other = nearest_inclusion(parent, d);
      if (other < 0) continue;
      child = merge_inclusions(parent, std::min(d, other), std::max(d, other));
    }
    if (cond_check(child) == 1) pop.append(std::move(child));
  }
}
