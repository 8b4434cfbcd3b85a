/*
 * Collects the scores of one case as key and text fields, then joins them into either printed
 * form. A number becomes text as soon as it is added, so the pairs and the CSV row show the same
 * digits, and the order of the add calls is the order of the output. The two free functions put
 * whole groups of scores through those same calls.
 */
#include "judge/score_line.h"

#include <cmath>
#include <cstdio>

void ScoreLine::addCount(const std::string& key, std::int64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
  fields_.push_back({key, text});
}

void ScoreLine::addReal(const std::string& key, double value) {
  // "%.6f" of a NaN may print "-nan"; a sweep tool should see one spelling.
  if (std::isnan(value)) {
    fields_.push_back({key, "nan"});
    return;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", value);
  fields_.push_back({key, text});
}

void ScoreLine::addWord(const std::string& key, const std::string& value) {
  fields_.push_back({key, value});
}

std::string ScoreLine::pairs() const {
  std::string line;
  for (const Field& f : fields_) {
    if (!line.empty()) line += ' ';
    line += f.key + '=' + f.text;
  }
  return line + '\n';
}

std::string ScoreLine::csvHeader() const {
  std::string line;
  for (const Field& f : fields_) line += (line.empty() ? "" : ",") + f.key;
  return line + '\n';
}

std::string ScoreLine::csvRow() const {
  std::string line;
  // The separator goes by index, not by an empty line as in the header: a first value that is an
  // empty word would otherwise lose its comma and shift the row by one column.
  for (std::size_t i = 0; i < fields_.size(); ++i) line += (i == 0 ? "" : ",") + fields_[i].text;
  return line + '\n';
}

// The first field with the key wins if a key was added twice.
std::string ScoreLine::value(const std::string& key) const {
  for (const Field& f : fields_)
    if (f.key == key) return f.text;
  return "";
}

std::vector<std::string> ScoreLine::keys() const {
  std::vector<std::string> k;
  for (const Field& f : fields_) k.push_back(f.key);
  return k;
}

// Only the first two keys carry the unit, so a second overlap on the same line would repeat the
// other four.
void addOverlap(ScoreLine& line, const std::string& unit, const Overlap& overlap) {
  line.addCount(unit + "_truth", overlap.first);
  line.addCount(unit + "_result", overlap.second);
  line.addCount("misclassified", overlap.differing());
  line.addReal("rnmp", overlap.missRatio());
  line.addReal("dice", overlap.dice());
  line.addReal("jaccard", overlap.jaccard());
}

void addMatching(ScoreLine& line, const CentreMatching& matching, bool withZ) {
  line.addCount("matched", matching.matched());
  line.addReal("centre_error_x", matching.errorX);
  line.addReal("centre_error_y", matching.errorY);
  if (withZ) line.addReal("centre_error_z", matching.errorZ);
  line.addReal("radius_error", matching.errorR);
}
