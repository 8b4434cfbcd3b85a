#pragma once
// One scored case as an ordered list of key=value pairs, printed either as
// one line of pairs separated by single spaces, or as a CSV header line and
// one CSV row. The keys and their order are fixed per side, so rows of many
// runs can be concatenated under one header.

#include <cstdint>
#include <string>
#include <vector>

#include "judge/centre_matching.h"
#include "judge/overlap.h"

class ScoreLine {
 public:
  // A whole number, printed with "%lld".
  void addCount(const std::string& key, std::int64_t value);
  // A real, printed with "%.6f"; NaN (no value: a ratio with nothing to
  // divide by, a mean over no pairs) prints as "nan".
  void addReal(const std::string& key, double value);
  // A word, printed as it is (it holds no space, comma or '=').
  void addWord(const std::string& key, const std::string& value);

  // "key=value key=value ...\n"
  std::string pairs() const;
  // "key,key,...\n" and "value,value,...\n"
  std::string csvHeader() const;
  std::string csvRow() const;

  // The value printed for `key`, or "" when there is no such key (tests).
  std::string value(const std::string& key) const;
  std::vector<std::string> keys() const;

 private:
  struct Field {
    std::string key;
    std::string text;
  };
  std::vector<Field> fields_;
};

// The keys of an overlap of the truth (first) with the result (second), in
// this order: UNIT_truth UNIT_result misclassified rnmp dice jaccard.
void addOverlap(ScoreLine& line, const std::string& unit, const Overlap& overlap);

// The keys of a matching of the inclusions by their centres, in this order:
// matched centre_error_x centre_error_y (centre_error_z when `withZ`)
// radius_error.
void addMatching(ScoreLine& line, const CentreMatching& matching, bool withZ);
