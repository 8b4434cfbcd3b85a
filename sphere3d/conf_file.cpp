// Reading the sphere configuration file.

#include "sphere3d/conf_file.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "support/c_file.h"
#include "support/cnum.h"
#include "support/diagnostic.h"

namespace {

// Whether only white space is left in `in`.
bool onlySpaceLeft(std::FILE* in) {
  // An int, since fgetc returns EOF outside the range of byte values; a char could confuse the
  // two.
  int c;
  while ((c = std::fgetc(in)) != EOF)
    if (!std::isspace(c)) return false;
  return true;
}

}  // namespace

std::string readConfFile(const std::string& path, Conf& conf, int maxSpheres) {
  if (const int error = diagnostic::read_error(path); error != 0) return std::strerror(error);
  c_file::File in = c_file::open(path.c_str(), "r");
  if (!in) return std::strerror(errno);

  int count = 0;
  const int got = cnum::scan_int(in.get(), &count);
  if (got == EOF) return "empty file, no sphere count";
  if (got != 1) return "the sphere count is not a number";
  if (count < 0) return "negative sphere count";
  // A count of 0 passes: the loop below is skipped and only white space may follow.
  if (count > maxSpheres) return "more than " + std::to_string(maxSpheres) + " spheres";

  // Filled apart from `conf`, so that a refusal halfway through the spheres leaves the caller's
  // value alone.
  Conf read;
  for (int k = 0; k < count; ++k) {
    int v[4];
    for (int& value : v)
      if (cnum::scan_int(in.get(), &value) != 1)
        return "sphere " + std::to_string(k + 1) + " of " + std::to_string(count) +
               " does not hold four whole numbers";
    read.data.push_back(Rudavi{v[0], v[1], v[2], v[3]});
  }
  // Catches a count that is too small: with count 1 and eight numbers after it, the last four are
  // still unread here.
  if (!onlySpaceLeft(in.get()))
    return "more than the " + std::to_string(count) + " spheres its count gives";
  read.nrObjects = count;
  conf = std::move(read);
  return "";
}
