/*
 * Loads a 3D case from its files, scores the result against the truth and lays the scores out as
 * one line. The steps meet in two structs: loadCase3d fills a Case3d, scoreCase3d turns it into a
 * Scores3d without changing it, and scoreLine3d formats that without going back to the case.
 * Loading has to succeed first, because the scoring indexes the projections by n and mode without
 * checking their length. Voxel and footprint measures compare whole drawings of side n, while the
 * matching works on sphere lists stripped of those that add nothing to the drawing.
 */
#include "judge/scores3d.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "judge/input_files.h"
#include "sphere3d/column_cube.h"
#include "support/noise_metadata.h"

std::int64_t projectionFitness(const Conf& conf, const std::vector<Proj>& projections, int n,
                               ProjectionMode mode) {
  ColumnCube cube;
  if (cube.allocate(n)) return fastFitness(cube, conf, projections.data(), mode);
  // A cube that could not be allocated: the plain volume's counts along the
  // mode's axes.
  const std::vector<Proj> own = volumeProjections(drawVolume(conf, n), mode);
  // Absolute differences are summed in 64 bits, so errors of opposite sign do not cancel: 7
  // against 4 and 4 against 7 add 3 each.
  std::int64_t sum = 0;
  for (std::size_t i = 0; i < own.size(); ++i)
    sum += std::llabs(static_cast<std::int64_t>(projections[i]) - own[i]);
  return sum;
}

double Scores3d::rnmp() const { return voxels.missRatio(); }

namespace {

// The spheres of conf that `kept` marks, as matching objects, and how many.
std::vector<MatchObject> keptObjects(const Conf& conf, const std::vector<bool>& kept) {
  // kept runs parallel to conf.data and needs an entry for each sphere. The output closes the
  // gaps, so its indices differ from those of conf: with kept = {true, false, true}, object 1 is
  // sphere 2.
  std::vector<MatchObject> objects;
  for (std::size_t i = 0; i < conf.data.size(); ++i) {
    if (!kept[i]) continue;
    const Rudavi& s = conf.data[i];
    objects.push_back(MatchObject{double(s.x), double(s.y), double(s.z), double(s.r)});
  }
  return objects;
}

}  // namespace

Scores3d scoreCase3d(const Case3d& c) {
  Scores3d s;
  s.mode = c.mode;
  s.n = c.n;
  s.fitnessTruth = projectionFitness(c.truth, c.projections, c.n, c.mode);
  s.fitnessResult = projectionFitness(c.result, c.projections, c.n, c.mode);
  // An empty noisy list means a case without noise; both noisy fitnesses then stay 0 and
  // scoreLine3d leaves them out.
  s.noisy = !c.noisyProjections.empty();
  if (s.noisy) {
    s.fitnessTruthNoisy = projectionFitness(c.truth, c.noisyProjections, c.n, c.mode);
    s.fitnessResultNoisy = projectionFitness(c.result, c.noisyProjections, c.n, c.mode);
  }

  const VoxelVolume truth = drawVolume(c.truth, c.n);
  const VoxelVolume result = drawVolume(c.result, c.n);
  // The truth goes first because rnmp divides by its voxels. Two drawings of 120 voxels that share
  // 93 differ in 54, which gives an rnmp of 0.45 and a dice of 186 / 240 = 0.775.
  s.voxels = voxelOverlap(truth, result);
  s.mirrorVoxels = voxelOverlap(drawVolume(zMirrored(c.truth, c.n), c.n), result);
  s.footprint = footprintOverlap(truth, result);

  // Pruning comes before matching, so a duplicate or a hidden sphere cannot take part in a pair.
  // The unpruned counts are kept beside the pruned ones.
  const std::vector<bool> truthKept = contributingSpheres(c.truth, c.n);
  const std::vector<bool> resultKept = contributingSpheres(c.result, c.n);
  const std::vector<MatchObject> truthObjects = keptObjects(c.truth, truthKept);
  const std::vector<MatchObject> resultObjects = keptObjects(c.result, resultKept);
  s.countTruth = static_cast<int>(c.truth.data.size());
  s.countTruthVisible = static_cast<int>(truthObjects.size());
  s.countResult = static_cast<int>(c.result.data.size());
  s.countResultPruned = static_cast<int>(resultObjects.size());
  s.matching = matchByCentre(truthObjects, resultObjects);
  // The mirrored truth is pruned afresh: a drawing leaves out the voxels at centre + radius, so it
  // is not symmetric in z and truthKept need not hold for the mirror.
  if (c.mode == ProjectionMode::kZOnly) {
    const Conf mirrored = zMirrored(c.truth, c.n);
    s.mirrorMatching =
        matchByCentre(keptObjects(mirrored, contributingSpheres(mirrored, c.n)), resultObjects);
  }
  return s;
}

// The columns depend on the case: noise adds two and z-only mode adds one, so CSV rows of
// different kinds of case do not share a header.
ScoreLine scoreLine3d(const Scores3d& s) {
  ScoreLine line;
  line.addWord("mode", s.mode == ProjectionMode::kZOnly ? "z" : "xyz");
  line.addCount("n", s.n);
  line.addCount("fitness_truth", s.fitnessTruth);
  line.addCount("fitness_result", s.fitnessResult);
  if (s.noisy) {
    line.addCount("fitness_truth_noisy", s.fitnessTruthNoisy);
    line.addCount("fitness_result_noisy", s.fitnessResultNoisy);
  }
  addOverlap(line, "voxels", s.voxels);
  line.addReal("dice_mirror", s.mirrorVoxels.dice());
  line.addReal("dice_best", std::max(s.voxels.dice(), s.mirrorVoxels.dice()));
  line.addReal("dice_footprint", s.footprint.dice());
  line.addCount("count_truth", s.countTruth);
  line.addCount("count_truth_visible", s.countTruthVisible);
  line.addCount("count_result", s.countResult);
  line.addCount("count_result_pruned", s.countResultPruned);
  addMatching(line, s.matching, true);
  if (s.mode == ProjectionMode::kZOnly)
    line.addCount("matched_mirror", static_cast<std::int64_t>(s.mirrorMatching.pairs.size()));
  line.addCount("truth_reproduces", s.truthReproduces() ? 1 : 0);
  return line;
}

namespace {

std::string cannotUse(const std::string& path, const std::string& what, const std::string& reason) {
  return "truthscore: '" + path + "': " + what + ": " + reason;
}

// A noise metadata file beside the projections makes the case noisy: the
// file given becomes the noisy projections, the noise-free ones are read
// from the file the metadata names, which must have the same side and mode.
std::string loadNoiseFree(const std::string& projectionsPath, Case3d& c) {
  // Needs c.n, c.mode and c.projections already filled from the given file. The clean file is read
  // into locals, so these three stay as they were if it is refused.
  noise::Metadata meta;
  std::string metaPath, problem;
  // No metadata is a normal case and returns success; metadata that is found but has a problem is
  // an error.
  if (!noise::metadataBeside(projectionsPath, meta, metaPath, problem)) return "";
  // Each path is recorded before its outcome is checked, and the caller later compares its output
  // names with this list.
  c.read.push_back(metaPath);
  if (!problem.empty()) return "truthscore: '" + metaPath + "': " + problem;
  const std::string cleanPath = noise::inFolderOf(metaPath, meta.noisefree);
  c.read.push_back(cleanPath);
  int n = 0;
  ProjectionMode mode = ProjectionMode::kZOnly;
  std::vector<Proj> clean;
  std::string warning;
  if (std::string r = readProjectionsFile(cleanPath, n, clean, mode, warning); !r.empty())
    return cannotUse(cleanPath, "not a projections file", r);
  if (!warning.empty()) c.notes.push_back("truthscore: '" + cleanPath + "': " + warning);
  if (n != c.n || mode != c.mode)
    return cannotUse(cleanPath, "not the noise-free form of '" + projectionsPath + "'",
                     "its side or axes differ");
  // The given values must move out first; in the other order the clean ones would overwrite them.
  c.noisyProjections = std::move(c.projections);
  c.projections = std::move(clean);
  return "";
}

}  // namespace

std::string loadCase3d(const std::string& truthPath, const std::string& resultPath,
                       const std::string& projectionsPath, Case3d& c) {
  // All three paths are tested before any is parsed, so an unreadable result is reported ahead of
  // a malformed truth. After a diagnostic, c may be partly filled and should not be scored.
  for (const std::string* path : {&truthPath, &resultPath, &projectionsPath})
    if (std::string reason = unreadableReason(*path); !reason.empty())
      return "truthscore: cannot read '" + *path + "': " + reason;
  // This assignment replaces the list, so it has to precede loadNoiseFree, which appends to it.
  c.read = {truthPath, resultPath, projectionsPath};
  std::string warning;
  if (std::string r = readProjectionsFile(projectionsPath, c.n, c.projections, c.mode, warning);
      !r.empty())
    return cannotUse(projectionsPath, "not a projections file", r);
  if (!warning.empty()) c.notes.push_back("truthscore: '" + projectionsPath + "': " + warning);
  if (std::string e = loadNoiseFree(projectionsPath, c); !e.empty()) return e;
  if (std::string r = readSphereConf(truthPath, c.truth); !r.empty())
    return cannotUse(truthPath, "not a sphere configuration", r);
  if (std::string r = readSphereConf(resultPath, c.result); !r.empty())
    return cannotUse(resultPath, "not a sphere configuration", r);
  return "";
}
