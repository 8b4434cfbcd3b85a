// The checkpoint readers of both reconstructions. Bytes that begin as a
// checkpoint file are read as one (the frame must then refuse every change
// the fuzzer makes, unless it also mends the length and checksum, which it
// cannot do by chance); any other bytes are framed as a body first, so that
// the body's reader itself is explored. A checkpoint that is taken must be
// one a run can hold: for the 3D one every member with spheres and its
// count, the best and worst member inside the population, progress marks in
// order; written again and read back it gives the same text.

#include <cmath>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_harness.h"
#include "fuzz/fuzz_targets.h"
#include "recon2d/checkpoint.h"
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

// The 2D checkpoint reader, in the same way: a checkpoint that is taken has
// members, each with no more entries in use than it stores and every value
// finite, the best member inside the population with the best value, and
// printed lines in order that end at it; written again and read back it
// gives the same text.
int fuzz_one_pipe_checkpoint(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string kind = kPipeCheckpointKind;
  if (bytes.rfind(kind, 0) != 0)
    bytes = checkpoint_file::frame(kind, kPipeCheckpointVersion, bytes);
  PipeCheckpoint c;
  std::string problem;
  const bool taken = parsePipeCheckpoint(bytes, c, problem);
  FUZZ_CHECK(taken == problem.empty(), "a problem exactly when refused: " + problem);
  FUZZ_CHECK(problem.find('\n') == std::string::npos, "the problem is one line");
  if (!taken) return 0;
  const Population& pop = c.population;
  FUZZ_CHECK(pop.pop_size() > 0 && pop.fitness.size() == pop.population.size(),
             "a population with a fitness per member");
  for (std::size_t j = 0; j < pop.population.size(); ++j) {
    const CircConf& m = pop.population[j];
    FUZZ_CHECK(m.nr_objects >= 0 && static_cast<std::size_t>(m.nr_objects) <= m.data.size(),
               "no member uses more entries than it stores");
    FUZZ_CHECK(
        std::isfinite(pop.fitness[j]) && std::isfinite(m.lac_cyl) && std::isfinite(m.lac_circ),
        "finite member values");
    for (const Circle& e : m.data)
      FUZZ_CHECK(std::isfinite(e.x) && std::isfinite(e.y) && std::isfinite(e.r), "finite circles");
  }
  FUZZ_CHECK(c.best_index >= 0 && c.best_index < pop.pop_size(), "the best member is a member");
  FUZZ_CHECK(pop.fitness[static_cast<std::size_t>(c.best_index)] == c.best_value,
             "the best member has the best value");
  for (std::size_t i = 0; i < c.printed.size(); ++i) {
    FUZZ_CHECK(c.printed[i].generation >= 1 && c.printed[i].generation <= c.generation,
               "printed lines within the run");
    if (i > 0)
      FUZZ_CHECK(c.printed[i].generation >= c.printed[i - 1].generation &&
                     c.printed[i].value < c.printed[i - 1].value,
                 "printed lines in order, each better");
  }

  const std::string again = formatPipeCheckpoint(c);
  PipeCheckpoint d;
  FUZZ_CHECK(parsePipeCheckpoint(again, d, problem), "its own text is taken: " + problem);
  FUZZ_CHECK(formatPipeCheckpoint(d) == again, "written, read and written again, the same");
  return 0;
}
