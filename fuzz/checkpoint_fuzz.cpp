// The 3D checkpoint reader. Bytes that begin as a checkpoint file are read
// as one (the frame must then refuse every change the fuzzer makes, unless
// it also mends the length and checksum, which it cannot do by chance); any
// other bytes are framed as a body first, so that the body's reader itself
// is explored. A checkpoint that is taken must be one a run can hold: every
// member with spheres and its count, the best and worst member inside the
// population, progress marks in order; written again and read back it gives
// the same text.

#include <cstdint>
#include <string>

#include "fuzz/fuzz_harness.h"
#include "fuzz/fuzz_targets.h"
#include "recon3d/checkpoint.h"
#include "support/checkpoint_file.h"

int fuzz_one_sphere_checkpoint(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string kind = kSphereCheckpointKind;
  if (bytes.rfind(kind, 0) != 0)
    bytes = checkpoint_file::frame(kind, kSphereCheckpointVersion, bytes);
  SphereCheckpoint c;
  std::string problem;
  const bool taken = parseSphereCheckpoint(bytes, c, problem);
  FUZZ_CHECK(taken == problem.empty(), "a problem exactly when refused: " + problem);
  FUZZ_CHECK(problem.find('\n') == std::string::npos, "the problem is one line");
  if (!taken) return 0;
  const SpherePopulation& pop = c.population;
  FUZZ_CHECK(pop.size() > 0, "a population");
  FUZZ_CHECK(pop.fitness.size() == pop.members.size() && c.known.size() == pop.members.size(),
             "a fitness and a known value per member");
  for (const Conf& m : pop.members)
    FUZZ_CHECK(m.nrObjects > 0 && static_cast<std::size_t>(m.nrObjects) == m.data.size(),
               "every member has its spheres");
  FUZZ_CHECK(pop.bestitem >= 0 && pop.bestitem < pop.size(), "the best member is a member");
  FUZZ_CHECK(c.worstplace >= 0 && c.worstplace < pop.size(), "the worst member is a member");
  FUZZ_CHECK(!c.progress.empty() && c.progress.front().iteration == 0, "the initial progress");
  for (std::size_t i = 1; i < c.progress.size(); ++i)
    FUZZ_CHECK(c.progress[i].iteration > c.progress[i - 1].iteration, "progress in order");
  FUZZ_CHECK(c.progress.back().iteration <= c.iteration, "no progress beyond the iteration");

  const std::string again = formatSphereCheckpoint(c);
  SphereCheckpoint d;
  FUZZ_CHECK(parseSphereCheckpoint(again, d, problem), "its own text is taken: " + problem);
  FUZZ_CHECK(formatSphereCheckpoint(d) == again, "written, read and written again, the same");
  return 0;
}
