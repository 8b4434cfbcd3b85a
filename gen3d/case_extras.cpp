// Noise, own phantoms and array formats for spherecast.

#include "gen3d/case_extras.h"

#include <cstdlib>
#include <cstring>

#include "sphere3d/conf_file.h"
#include "support/seed.h"

std::uint32_t defaultNoiseSeed(std::uint32_t generatorSeed) {
  return noise::defaultSeed(generatorSeed);
}

void applyNoise(const Proj* clean, Proj* noisy, int n, ProjectionMode mode,
                const noise::Model& model, std::uint32_t seed) {
  noise::Draws draws(seed);
  // Widening the first factor makes the product a std::size_t, so it cannot overflow int: n =
  // 50000 gives 2500000000.
  const std::size_t block = static_cast<std::size_t>(n) * n;
  const std::size_t drawn = mode == ProjectionMode::kThreeAxis ? 3 * block : block;
  for (std::size_t i = 0; i < drawn; ++i) noisy[i] = noise::noisyCount(model, clean[i], draws);
  // With n = 2 in this mode, values 0 to 3 are drawn, then copied to 4 to 7 and 8 to 11.
  if (mode == ProjectionMode::kZOnly) {
    std::memcpy(noisy + block, noisy, block * sizeof(Proj));
    std::memcpy(noisy + 2 * block, noisy, block * sizeof(Proj));
  }
}

std::string readUserSpheres(const std::string& path, Conf& conf) {
  // Reading into a local leaves conf as it was when the file or a sphere is refused.
  Conf read;
  if (std::string e = readConfFile(path, read, kMaxUserSpheres); !e.empty()) return e;
  for (std::size_t k = 0; k < read.data.size(); ++k) {
    const Rudavi& s = read.data[k];
    const std::string which = "sphere " + std::to_string(k + 1);
    if (s.r < 0) return which + " has a negative radius";
    // Widened before std::abs because the magnitude of INT_MIN does not fit an int. A value equal
    // to the limit passes.
    for (const int v : {s.x, s.y, s.z, s.r})
      if (std::abs(static_cast<long long>(v)) > kMaxUserCoordinate)
        return which + " lies beyond " + std::to_string(kMaxUserCoordinate) +
               " voxels from the cube";
  }
  conf = std::move(read);
  return "";
}

std::string projectionsFileName(const std::string& name, ProjectionsFormat format) {
  if (format == ProjectionsFormat::kText) return name;
  const std::size_t slash = name.find_last_of('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = name.find_last_of('.');
  // A dot in a directory name or at the start of the base name begins no extension: "a.b/proj" has
  // its dot at 1 and base at 4, so it becomes "a.b/proj.npy".
  if (dot == std::string::npos || dot <= base) dot = name.size();
  return name.substr(0, dot) + (format == ProjectionsFormat::kNpy ? ".npy" : ".tif");
}

std::string writeProjectionsAs(const std::string& path, const Proj* p, int n, ProjectionMode mode,
                               ProjectionsFormat format) {
  if (format == ProjectionsFormat::kText) {
    // writeProjs takes no size argument, so the global picSize carries n during the call and is
    // put back whether or not the write succeeds.
    const int saved = picSize;
    picSize = n;
    const int ok = writeProjs(path.c_str(), p, mode);
    picSize = saved;
    return ok ? "" : "cannot be written";
  }
  return writeProjectionArray(
      path, p, n, mode, format == ProjectionsFormat::kNpy ? ArrayOutput::kNpy : ArrayOutput::kTiff);
}
