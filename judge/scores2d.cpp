/*
 * Loads a 2D case from its files, then scores the true and the reconstructed configuration against
 * the measured projections and against each other. Loading starts with the settings, because they
 * set the process-wide picture size and the number of views that decide how many measured values
 * must follow. Scoring reads that same picture size again, so it must still be the one the case
 * was loaded with. The scores end up as an ordered line of keys, with four more of them for a
 * noisy case.
 */
#include "judge/scores2d.h"

#include <cmath>
#include <filesystem>
#include <limits>

#include "acquisition2d/image_output.h"
#include "acquisition2d/projection.h"
#include "geometry2d/circle_list.h"
#include "geometry2d/picture_settings.h"
#include "judge/input_files.h"
#include "recon2d/control_files.h"
#include "recon2d/population.h"
#include "recon2d/score.h"
#include "support/noise_metadata.h"

double runScore(const CircConf& conf, const Case2d& c, ScoreProjector projector) {
  return runScore(conf, c, projector, c.measured);
}

double runScore(const CircConf& conf, const Case2d& c, ScoreProjector projector,
                const std::vector<double>& measured) {
  // Holds pointers into `measured` and the case rather than copies, so both must outlive the call
  // to score().
  const Measured2d against{
      measured.data(),       &c.settings,  static_cast<int>(c.penaltyTable.size()),
      c.penaltyTable.data(), c.projWeight, c.penaltyWeight};
  ScoreWorkspace workspace;
  // kRun takes whatever projector the settings name; if that is the exact one, both kinds of score
  // agree.
  return score(conf, against,
               projector == ScoreProjector::kExact ? Projector::kExact : c.settings.projector,
               workspace);
}

double Scores2d::rnmp() const { return pixels.missRatio(); }

namespace {

// Entries 0 and 1 are the wall and the bore, so the inclusions start at 2, and a bare pipe gives
// an empty list. Every z is 0, which leaves only in-plane differences between centres.
std::vector<MatchObject> inclusions(const CircConf& conf) {
  std::vector<MatchObject> objects;
  for (int k = 2; k < conf.nr_objects; ++k)
    objects.push_back(MatchObject{conf.data[k].x, conf.data[k].y, 0.0, conf.data[k].r});
  return objects;
}

// Centres (32, 32) and (35, 36) differ by 3 and 4, which gives 5.
double centreDistance(const Circle& a, const Circle& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
}

}  // namespace

// Both configurations need at least two entries, since the wall and bore errors read data[0] and
// data[1] without looking at nr_objects.
Scores2d scoreCase2d(const Case2d& c) {
  Scores2d s;
  s.picSize = pic_size;
  s.fitnessTruth = runScore(c.truth, c, ScoreProjector::kRun);
  s.fitnessTruthExact = runScore(c.truth, c, ScoreProjector::kExact);
  s.fitnessResult = runScore(c.result, c, ScoreProjector::kRun);
  s.fitnessResultExact = runScore(c.result, c, ScoreProjector::kExact);
  // Noisy projections are present only when loading found noise metadata, so their presence is the
  // flag; without them the four noisy scores stay 0 and are not printed.
  s.noisy = !c.noisyMeasured.empty();
  if (s.noisy) {
    s.fitnessTruthNoisy = runScore(c.truth, c, ScoreProjector::kRun, c.noisyMeasured);
    s.fitnessTruthExactNoisy = runScore(c.truth, c, ScoreProjector::kExact, c.noisyMeasured);
    s.fitnessResultNoisy = runScore(c.result, c, ScoreProjector::kRun, c.noisyMeasured);
    s.fitnessResultExactNoisy = runScore(c.result, c, ScoreProjector::kExact, c.noisyMeasured);
  }

  const std::vector<unsigned char> truth = render_conf(c.truth, pic_size, pic_size, 1);
  const std::vector<unsigned char> result = render_conf(c.result, pic_size, pic_size, 1);
  // Pixels are 0 or 1, so the sums are counts and the bitwise and marks a pixel set in both
  // pictures. Truth 1 1 0 against result 1 0 0 gives first 2, second 1 and both 1, hence 2 + 1 - 2
  // * 1 = 1 misclassified pixel.
  for (std::size_t i = 0; i < truth.size(); ++i) {
    s.pixels.first += truth[i];
    s.pixels.second += result[i];
    s.pixels.both += truth[i] & result[i];
  }

  s.countTruth = c.truth.nr_objects - 2;
  s.countResult = c.result.nr_objects - 2;
  s.matching = matchByCentre(inclusions(c.truth), inclusions(c.result));
  s.wallCentreError = centreDistance(c.truth.data[0], c.result.data[0]);
  // The absolute value drops the direction: a wall of radius 29 scores 1 against a true 30, just
  // as 31 would.
  s.wallRadiusError = std::fabs(c.result.data[0].r - c.truth.data[0].r);
  s.boreCentreError = centreDistance(c.truth.data[1], c.result.data[1]);
  s.boreRadiusError = std::fabs(c.result.data[1].r - c.truth.data[1].r);
  return s;
}

ScoreLine scoreLine2d(const Scores2d& s) {
  ScoreLine line;
  line.addCount("n", s.picSize);
  line.addReal("fitness_truth", s.fitnessTruth);
  line.addReal("fitness_truth_exact", s.fitnessTruthExact);
  line.addReal("fitness_result", s.fitnessResult);
  line.addReal("fitness_result_exact", s.fitnessResultExact);
  // These keys sit in the middle of the line, so rows of noisy and noise-free cases do not fit
  // under one CSV header.
  if (s.noisy) {
    line.addReal("fitness_truth_noisy", s.fitnessTruthNoisy);
    line.addReal("fitness_truth_exact_noisy", s.fitnessTruthExactNoisy);
    line.addReal("fitness_result_noisy", s.fitnessResultNoisy);
    line.addReal("fitness_result_exact_noisy", s.fitnessResultExactNoisy);
  }
  addOverlap(line, "pixels", s.pixels);
  line.addCount("count_truth", s.countTruth);
  line.addCount("count_result", s.countResult);
  addMatching(line, s.matching, false);
  line.addReal("wall_centre_error", s.wallCentreError);
  line.addReal("wall_radius_error", s.wallRadiusError);
  line.addReal("bore_centre_error", s.boreCentreError);
  line.addReal("bore_radius_error", s.boreRadiusError);
  return line;
}

namespace {

std::string cannotRead(const std::string& path, const std::string& reason) {
  return "truthscore: cannot read '" + path + "': " + reason;
}

std::string refused(const std::string& path, const std::string& reason) {
  return "truthscore: '" + path + "': " + reason;
}

// Swaps the last part of the path: "run/init.t" with "penalty.t" gives "run/penalty.t". A bare
// "init.t" has an empty parent, so the result stays relative to the working directory.
std::string beside(const std::string& init, const char* name) {
  return (std::filesystem::path(init).parent_path() / name).string();
}

// The path joins the list of read files only once it proves readable, unlike the settings and
// control files, which are listed even when missing.
std::string readCircles(const std::string& path, CircConf& conf, std::vector<std::string>& read) {
  if (std::string reason = unreadableReason(path); !reason.empty()) return cannotRead(path, reason);
  read.push_back(path);
  if (read_params(path, conf) != 1)
    return refused(path, "not a circle-list file: malformed or truncated");
  return "";
}

std::string readSettings(const std::string& path, Case2d& c) {
  c.read.push_back(path);
  // A missing file is no error here: the note is set and read_init still runs, leaving the
  // defaults. A path that exists but cannot be read, such as a directory, stops the load.
  if (std::string reason = unreadableReason(path); !reason.empty()) {
    if (std::filesystem::exists(path)) return cannotRead(path, reason);
    c.note = "truthscore: '" + path + "' does not exist: the default settings stand, as in a run";
  }
  if (read_init(path.c_str(), c.settings) != 1)
    return refused(path, "the number of PROJ_ANGLE lines differs from PROJ_NUM");
  if (c.settings.proj_num < 1 || pic_size < 1)
    return refused(path, "names no projection or no picture size");
  // Widened before multiplying, because a size of 70000 squares to 4.9e9, beyond a 32-bit int. The
  // test for sizes below 1 must come first, as a negative size would turn into a huge unsigned
  // number.
  if (static_cast<unsigned long long>(pic_size) * pic_size > kMaxPictureBytes)
    return refused(path, "picture size " + std::to_string(pic_size) + " is too large");
  return "";
}

// Reads an optional control file with `read`; a file that was not named and
// does not exist leaves the defaults.
template <class Read>
std::string readControl(const std::string& named, const std::string& fallback, Read read,
                        std::vector<std::string>& paths) {
  const std::string path = named.empty() ? fallback : named;
  paths.push_back(path);
  // Silence is kept for one case only: the fallback file does not exist. A file named by the
  // caller must be there, and a fallback that exists but cannot be read is still reported.
  if (std::string reason = unreadableReason(path); !reason.empty())
    return named.empty() && !std::filesystem::exists(path) ? "" : cannotRead(path, reason);
  switch (read(path.c_str())) {
    case ControlRead::kRead:
      return "";
    case ControlRead::kMissing:
      return cannotRead(path, "cannot be opened");
    case ControlRead::kShort:
      return refused(path, "holds fewer values than it should");
    case ControlRead::kNegative:
      return refused(path, "holds a negative count");
    case ControlRead::kTooLarge:
      return refused(path, "is larger than 64 MiB");
    case ControlRead::kNotFinite:
      return refused(path, "holds a value that is not a finite number");
  }
  return "";
}

std::string readMeasured(const std::string& path, Case2d& c, std::vector<double>& into) {
  if (std::string reason = unreadableReason(path); !reason.empty()) return cannotRead(path, reason);
  // One value per view and picture column: 2 views at size 20 need 40 values. The settings must
  // therefore have been read already.
  const long long count = static_cast<long long>(c.settings.proj_num) * pic_size;
  std::string arrayProblem;
  c.read.push_back(path);
  switch (read_measured(path.c_str(), count, into, nullptr, &arrayProblem)) {
    case ControlRead::kRead:
      return "";
    case ControlRead::kNotFinite:
      return refused(path, "holds a projection value that is not a finite number");
    default:
      // A specific complaint from the reader takes precedence over the general one about too few
      // values.
      if (!arrayProblem.empty()) return refused(path, arrayProblem);
      return refused(path, "holds fewer than " + std::to_string(count) + " projection values");
  }
}

// A noise metadata file beside the measured file makes the case noisy: the
// file given holds the noisy projections, the noise-free ones are read from
// the file the metadata names, with the same settings.
std::string readNoiseFree(const std::string& measuredPath, Case2d& c) {
  noise::Metadata meta;
  std::string metaPath, problem;
  // No metadata beside the file means an ordinary case. Metadata that is found but faulty is an
  // error, not a reason to go on as if the case had no noise.
  if (!noise::metadataBeside(measuredPath, meta, metaPath, problem)) return "";
  c.read.push_back(metaPath);
  if (!problem.empty()) return refused(metaPath, problem);
  // Read into a local vector, so the projections already loaded stay in place if this file is
  // refused.
  std::vector<double> clean;
  if (std::string e = readMeasured(noise::inFolderOf(metaPath, meta.noisefree), c, clean);
      !e.empty())
    return e;
  // The order matters: the given values move aside before the noise-free ones take their place, or
  // they would be lost.
  c.noisyMeasured = std::move(c.measured);
  c.measured = std::move(clean);
  return "";
}

}  // namespace

std::string loadCase2d(const Case2dFiles& files, Case2d& c) {
  if (std::string e = readSettings(files.init, c); !e.empty()) return e;
  if (std::string e = readCircles(files.truth, c.truth, c.read); !e.empty()) return e;
  if (std::string e = readCircles(files.result, c.result, c.read); !e.empty()) return e;
  const std::string measured =
      files.measured.empty() ? beside(files.init, "toReconstruct_filter_o.t") : files.measured;
  if (std::string e = readMeasured(measured, c, c.measured); !e.empty()) return e;
  if (std::string e = readNoiseFree(measured, c); !e.empty()) return e;

  // The defaults go in before the control files are read, so a missing file leaves them standing;
  // the same holds for `params` below.
  c.penaltyTable = driver_default_penalty_table();
  RunParameters params;
  std::string e = readControl(
      files.penalty, beside(files.init, "penalty.t"),
      [&](const char* p) { return read_penalty_table(p, c.penaltyTable); }, c.read);
  if (!e.empty()) return e;
  e = readControl(
      files.parameters, beside(files.init, "parameters.t"),
      [&](const char* p) { return read_run_parameters(p, params); }, c.read);
  if (!e.empty()) return e;
  c.projWeight = params.proj_weight;
  c.penaltyWeight = params.penalty_weight;

  // Both configurations take their coefficients from the settings, so truth and result are
  // projected alike and their scores can be compared.
  for (CircConf* conf : {&c.truth, &c.result}) {
    conf->lac_cyl = c.settings.lac_cyl;
    conf->lac_circ = c.settings.lac_circ;
  }
  return "";
}
