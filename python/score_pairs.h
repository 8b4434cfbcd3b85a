#pragma once
// The judge's scores as Python sees them: (key, value) pairs in the order of
// the judge's line, each value as truthscore prints it.

#include <pybind11/pybind11.h>

#include <string>

#include "judge/score_line.h"

inline pybind11::list scorePairs(const ScoreLine& line) {
  pybind11::list pairs;
  for (const std::string& key : line.keys())
    pairs.append(pybind11::make_tuple(key, line.value(key)));
  return pairs;
}
