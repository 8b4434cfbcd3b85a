// The projections file and the sphere configuration file.

#include <cstdio>
#include <memory>

#include "sphere3d/voxelbreed.h"
#include "support/cnum.h"

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::unique_ptr<Proj[]> fail(const char* message) {
  std::fputs(message, stdout);
  return nullptr;
}

}  // namespace

// Each step ends the read at its first failure, with that step's message.
// Numbers are read as "%d" reads them (leading white space skipped, optional
// sign); a number outside the int range is clamped rather than left
// undefined, so a size like 99999999999 becomes INT_MAX and fails the
// allocation. The size check against kMaxAllocationBytes happens before any
// byte count is formed, so no size can overflow the allocation.
std::unique_ptr<Proj[]> readInput(const char* fileName) {
  File in(std::fopen(fileName, "r"));
  if (!in) return fail("Can't open file.\n");

  int size = 0;
  if (cnum::scan_int(in.get(), &size) != 1) return fail("Can't read picture size.\n");
  picSize = size;
  if (picSize <= 0) return fail("Wrong picture size.\n");

  std::unique_ptr<Proj[]> proj = allocProjs(picSize);
  if (!proj) return fail("Can't allocate memory for projection data.\n");

  const std::size_t n = static_cast<std::size_t>(picSize);
  const std::size_t count = 3 * n * n;
  for (std::size_t i = 0; i < count; ++i) {
    int value = 0;
    if (cnum::scan_int(in.get(), &value) != 1) return fail("Can't read projection data.\n");
    proj[i] = value;
  }
  return proj;  // whatever follows the last value is ignored
}

int writeProjs(const char* filename, const Proj* p) {
  File out(std::fopen(filename, "w"));
  if (!out) {
    std::fputs("Can't open output file.\n", stdout);
    return 0;
  }
  std::fprintf(out.get(), "%d\n", picSize);
  const std::size_t n = static_cast<std::size_t>(picSize);
  const std::size_t count = 3 * n * n;
  for (std::size_t i = 0; i < count; ++i) std::fprintf(out.get(), "%d ", p[i]);
  return 1;
}

int writeConf(const char* filename, const Conf* conf) {
  File out(std::fopen(filename, "w"));
  if (!out) {
    std::fputs("Can't open output file.\n", stdout);
    return 0;
  }
  std::fprintf(out.get(), "%d\n", conf->nrObjects);
  for (const Rudavi& s : conf->data) std::fprintf(out.get(), "%d %d %d %d\n", s.x, s.y, s.z, s.r);
  return 1;
}
