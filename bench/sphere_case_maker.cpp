// Makes 3D cases for the generalisation benchmarks (bench/measure_3d.sh):
// a truth of COUNT spheres with radii RMIN ... RMAX and centres inside the
// cube, or the truth of an existing configuration file, and its
// projections, with Gaussian noise of deviation SIGMA added to every
// projection value (rounded to the nearest count, never below 0).
//   sphere_case_maker N COUNT RMIN RMAX SEED AXES SIGMA [CONF]
// AXES is 1 (z only) or 3 (three-axis). With CONF the truth is read from
// it and COUNT, RMIN and RMAX are not used. Writes Rudavi_conf.txt and
// projections.txt in the current directory. The draws come from the
// project's generator seeded with SEED; the noise from the same generator
// (Box-Muller on pairs of draws), after the spheres.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "sphere3d/voxelbreed.h"
#include "support/random.h"

namespace {

double uniform01() { return (stdgen::rand() + 0.5) / (stdgen::kRandMax + 1.0); }

double gaussian() {
  const double u = uniform01(), v = uniform01();
  return std::sqrt(-2 * std::log(u)) * std::cos(6.283185307179586 * v);
}

bool readConf(const char* name, Conf& conf) {
  std::FILE* f = std::fopen(name, "r");
  if (!f) return false;
  int n = 0;
  bool ok = std::fscanf(f, "%d", &n) == 1 && n >= 0;
  for (int k = 0; ok && k < n; ++k) {
    Rudavi s{};
    ok = std::fscanf(f, "%d %d %d %d", &s.x, &s.y, &s.z, &s.r) == 4;
    conf.data.push_back(s);
  }
  std::fclose(f);
  conf.nrObjects = static_cast<int>(conf.data.size());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 8) {
    std::fputs("usage: sphere_case_maker N COUNT RMIN RMAX SEED AXES SIGMA [CONF]\n", stderr);
    return 2;
  }
  picSize = std::atoi(argv[1]);
  const int count = std::atoi(argv[2]), rmin = std::atoi(argv[3]), rmax = std::atoi(argv[4]);
  const unsigned seed = static_cast<unsigned>(std::strtoul(argv[5], nullptr, 10));
  const ProjectionMode mode =
      std::atoi(argv[6]) == 3 ? ProjectionMode::kThreeAxis : ProjectionMode::kZOnly;
  const double sigma = std::atof(argv[7]);
  if (!init(seed)) return 1;
  stdgen::srand(seed);
  Conf truth;
  if (argc > 8) {
    if (!readConf(argv[8], truth)) {
      std::fprintf(stderr, "sphere_case_maker: cannot read '%s'\n", argv[8]);
      return 1;
    }
  } else {
    for (int k = 0; k < count; ++k) {
      Rudavi s{};
      s.x = stdgen::rand() % picSize;
      s.y = stdgen::rand() % picSize;
      s.z = stdgen::rand() % picSize;
      s.r = rmin + stdgen::rand() % (rmax - rmin + 1);
      truth.data.push_back(s);
    }
    truth.nrObjects = count;
  }
  std::vector<Proj> proj(3 * static_cast<std::size_t>(picSize) * picSize);
  makeProjs(&truth, proj.data(), mode);
  if (sigma > 0) {
    const std::size_t blocks = mode == ProjectionMode::kThreeAxis ? 3 : 1;
    const std::size_t block = static_cast<std::size_t>(picSize) * picSize;
    for (std::size_t i = 0; i < blocks * block; ++i) {
      const long v = std::lround(proj[i] + sigma * gaussian());
      proj[i] = static_cast<Proj>(v < 0 ? 0 : v);
    }
    // z-only files hold three equal blocks.
    if (blocks == 1)
      for (std::size_t i = 0; i < block; ++i) proj[block + i] = proj[2 * block + i] = proj[i];
  }
  if (writeCase("Rudavi_conf.txt", &truth, "projections.txt", proj.data(), mode) !=
      CaseWrite::kWritten)
    return 1;
  return 0;
}
