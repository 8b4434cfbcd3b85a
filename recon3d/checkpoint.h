#pragma once
// voxelbreed's checkpoint (--checkpoint FILE, --resume FILE): the whole state
// of a run between two iterations, so that a run resumed from it goes on
// exactly as the run that was never stopped (docs/checkpoints.md). The file
// is framed and checksummed by support/checkpoint_file.h; its body holds, in
// this order:
//
//   input <fingerprint>                  the projections: size, mode, values
//   settings <n> (<name> <value>)*       what decides the run's course
//   seconds <s>                          the run's clock (the one field that
//                                        differs between repeated runs)
//   generator <state>                    the standard generator's state
//   iteration <i> evaluations <e>
//   best <fitness> <member> worst <fitness> <member>
//   log <bytes>                          the convergence log's length; -1: none
//   progress <n> (<iteration> <best> <member>)*
//                                        where the progress lines' best
//                                        changed, from the initial line (0)
//   search <n> <value>*                  the search's own state (search.h)
//   members <n>, then per member: <fitness> <known> <spheres> (x y z r)*
//                                        known: the exact fitness the run
//                                        knows for it, -1 for none
//   end

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "recon3d/population.h"
#include "sphere3d/voxelbreed.h"
#include "support/checkpoint_file.h"

inline constexpr const char* kSphereCheckpointKind = "voxelbreed-checkpoint";
inline constexpr int kSphereCheckpointVersion = 1;

// Where the best value shown by the progress lines changed: from iteration
// `iteration` on (0: the initial "best fitness" line) they show these.
struct ProgressMark {
  int iteration = 0;
  int bestfitness = 0;
  int bestitem = 0;
};

struct SphereCheckpoint {
  std::uint64_t input = 0;
  checkpoint_file::Settings settings;
  double seconds = 0;
  std::uint32_t generator = 0;
  int iteration = 0;
  long long evaluations = 0;
  int worstfitness = 0, worstplace = 0;
  long long logBytes = -1;
  std::vector<ProgressMark> progress;
  std::vector<std::int64_t> search;
  SpherePopulation population;
  std::vector<int> known;  // per member; -1: none
};

// The file, framed.
std::string formatSphereCheckpoint(const SphereCheckpoint& c);

// The checkpoint in `file`; false with `problem` set when the file is not a
// whole checkpoint of this format version, or a count or value in it cannot
// be one of a run (a negative count, a member index outside the population,
// a sphere list longer than the file). Nothing is taken from a file that
// fails.
bool parseSphereCheckpoint(std::string_view file, SphereCheckpoint& c, std::string& problem);

// The fingerprint of a run's input projections.
std::uint64_t sphereInputFingerprint(const Proj* values, int n, ProjectionMode mode);
