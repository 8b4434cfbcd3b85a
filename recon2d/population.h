#pragma once
// The population store of the 2D reconstruction: owned by the driver, grown
// by crossover and mutation, scored and cut back by survivor selection.

#include <cstddef>
#include <utility>
#include <vector>

#include "geometry2d/circ_conf.h"

// A fitness of exactly this value means "not scored yet"; it is also the
// score of a configuration with more entries than the penalty table covers.
inline constexpr double kUnscored = 1e7;

struct Population {
  // Individuals 0 ... pop_size() - 1; survivors of the last generation come
  // first, this generation's offspring follow.
  std::vector<CircConf> population;
  // Parallel to population. Every appended individual starts at kUnscored,
  // so it is scored in the next selection whatever its index.
  std::vector<double> fitness;
  // The individuals scored so far (each projected and scored once by
  // survivor selection): the run's fitness evaluations.
  long long evaluations = 0;

  int pop_size() const { return static_cast<int>(population.size()); }

  void append(CircConf conf) {
    population.push_back(std::move(conf));
    fitness.push_back(kUnscored);
  }

  // Room for `room` individuals in both arrays: appending up to it never
  // moves the individuals present, so references to them stay good.
  void reserve(std::size_t room) {
    population.reserve(room);
    fitness.reserve(room);
  }

  // Drops the individuals from index `size` on, with their fitness.
  void truncate(std::size_t size) {
    const auto keep = static_cast<std::ptrdiff_t>(size);
    population.erase(population.begin() + keep, population.end());
    fitness.erase(fitness.begin() + keep, fitness.end());
  }
};
