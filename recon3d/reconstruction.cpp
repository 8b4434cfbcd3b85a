// A voxelbreed run: read the projections, breed a population against them,
// write the best configuration (its command line: voxelbreed_command.cpp).

#include "recon3d/reconstruction.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "recon3d/allocation.h"
#include "recon3d/generation.h"
#include "recon3d/genetic_search.h"
#include "recon3d/memory_plan.h"
#include "recon3d/parallel_scoring.h"
#include "recon3d/tuned_search.h"
#include "recon3d/voxelbreed_command.h"
#include "sphere3d/column_cube.h"
#include "sphere3d/projection_arrays.h"
#include "sphere3d/voxelbreed.h"
#include "support/checkpoint_file.h"
#include "support/diagnostic.h"
#include "support/interrupt.h"
#include "support/noise_metadata.h"
#include "support/random.h"
#include "support/same_file.h"
#include "support/seed.h"
#include "support/stop_rule.h"
#include "support/whole_file.h"

namespace {

// The result in the configuration file format. When the file cannot be
// opened the same text follows the message on standard output, the sphere
// count on the message's line, and the run counts as failed. The file is
// written whole (a temporary renamed into place), so a write that fails
// half-way (a full disk) leaves an earlier result as it was; the result then
// reaches standard output the same way, after its own message.
// The system's reason follows on standard error.
int writeResult(const char* fileName, const Conf& conf) {
  whole_file::Output out;
  if (!out.open(fileName)) {
    const int error = errno;
    std::fputs("Can't open output file", stdout);
    printConf(stdout, conf);
    diagnostic::line(diagnostic::file_error("write", fileName, error));
    return -1;
  }
  printConf(out.file(), conf);
  if (!out.commit()) {
    const int error = errno;
    std::fputs("Can't write output file", stdout);
    printConf(stdout, conf);
    diagnostic::line(diagnostic::file_error("write", fileName, error));
    return -1;
  }
  return 0;
}

}  // namespace

namespace {

// "812.4 MiB", "16.3 GiB".
std::string bytesText(std::uint64_t bytes) {
  char text[32];
  const double mib = static_cast<double>(bytes) / (1 << 20);
  if (mib < 1024) {
    std::snprintf(text, sizeof text, "%.1f MiB", mib);
  } else {
    std::snprintf(text, sizeof text, "%.1f GiB", mib / 1024);
  }
  return text;
}

std::string threadsText(int threads) {
  return threads == 1 ? "one thread" : std::to_string(threads) + " threads";
}

const char* boundText(const ThreadPlan& plan) {
  return plan.byAddressSpace ? "the address-space limit leaves" : "the machine has";
}

}  // namespace

// More scoring threads than CPUs only cost memory (a cube each) and time.
SphereReconstruction::SphereReconstruction(const VoxelbreedSettings& settings, RunHost host)
    : settings_(settings),
      host_(std::move(host)),
      stop_(stop_rule::Limits{settings.maxiter, settings.timeLimit}),
      status_("voxelbreed", settings.progress) {
  const int cpus = availableProcessors();
  run_.scoringThreads = settings.threads > 0 ? settings.threads : cpus;
  if (run_.scoringThreads > cpus) {
    std::fprintf(host_.err,
                 "voxelbreed: -j %d is more than the %d %s this process may use; scoring on "
                 "%s\n",
                 run_.scoringThreads, cpus, cpus == 1 ? "CPU" : "CPUs", threadsText(cpus).c_str());
    run_.scoringThreads = cpus;
  }
  run_.evaluationBudget = settings.evaluationBudget;
  if (settings.tuned) {
    TunedSettings tuned;
    // Probabilities given on the command line replace the tuned ones; with
    // none given the tuned defaults stay.
    if (settings.pos_CO != 0 || settings.pos_m_nr != 0 || settings.pos_m_move != 0 ||
        settings.pos_m_size != 0) {
      tuned.pCross = settings.pos_CO;
      tuned.pCount = settings.pos_m_nr;
      tuned.pMove = settings.pos_m_move;
      tuned.pResize = settings.pos_m_size;
    }
    if (settings.sphereCap > 0) tuned.sphereCap = settings.sphereCap;
    if (settings.islands > 0) tuned.islands = settings.islands;
    // A Gaussian noise metadata file beside the input says what the noise
    // is; otherwise (none, or another model) the search estimates it.
    noise::Metadata metadata;
    if (noise::readMetadata(noise::metadataName(settings.inputFileName), metadata).empty() &&
        metadata.model.kind == noise::Kind::kGaussian)
      tuned.knownNoise = metadata.model.sigma * std::sqrt(2 / 3.14159265358979323846);
    search_ = std::make_unique<TunedSearch>(tuned);
  } else {
    search_ = std::make_unique<GeneticSearch>();
  }
}

SphereReconstruction::~SphereReconstruction() { releaseOffspringBuffers(); }

// The log is created only once the run stands, just before its first row:
// a run that fails earlier leaves an earlier log as it was.
RunEnd SphereReconstruction::start() {
  if (const RunEnd end = refuseLogOverFiles()) return end;
  if (const RunEnd end = refuseCheckpointOverFiles()) return end;
  if (!settings_.resumeFileName.empty()) return resume();
  if (const RunEnd end = readProjections()) return end;
  if (const RunEnd end = initialise()) return end;
  if (const RunEnd end = makePopulation()) return end;
  if (const RunEnd end = fitThreadsToMemory()) return end;
  if (const RunEnd end = openLog()) return end;
  findBestAndWorstMembers();
  std::fprintf(host_.out, "best fitness: %d\n", pop_.bestfitness);
  progress_.push_back(ProgressMark{0, pop_.bestfitness, pop_.bestitem});
  logRow();
  if (!settings_.checkpointFileName.empty()) writeCheckpoint();
  return std::nullopt;
}

checkpoint_file::Settings checkpointSettings(const VoxelbreedSettings& s) {
  const auto real = checkpoint_file::real_text;
  return {
      {"-p", std::to_string(s.popSize)}, {"-e", std::to_string(s.epsilon)},
      {"-m", std::to_string(s.maxiter)}, {"-1", real(s.pos_CO)},
      {"-2", real(s.pos_m_nr)},          {"-3", real(s.pos_m_move)},
      {"-4", real(s.pos_m_size)},        {"-b", std::to_string(s.evaluationBudget)},
      {"-t", s.tuned ? "yes" : "no"},    {"-c", std::to_string(s.sphereCap)},
      {"-k", std::to_string(s.islands)}, {"-l", s.logFileName.empty() ? "no" : "yes"},
  };
}

RunEnd SphereReconstruction::refuseCheckpoint(const std::string& reason) const {
  std::fflush(host_.out);  // what was printed comes first, as diagnostic::line has it
  std::fprintf(host_.err, "voxelbreed: cannot resume from '%s': %s\n",
               settings_.resumeFileName.c_str(), reason.c_str());
  return 1;
}

// The checkpoint must be of this input and these settings, its members of
// this population size with spheres inside the picture.
RunEnd SphereReconstruction::takeCheckpoint(SphereCheckpoint& c) {
  if (c.input != inputFingerprint_)
    return refuseCheckpoint("it was made for other projections than '" + settings_.inputFileName +
                            "'");
  if (const std::string why =
          checkpoint_file::settings_differ(c.settings, checkpointSettings(settings_));
      !why.empty())
    return refuseCheckpoint(why);
  if (c.population.size() != settings_.popSize)
    return refuseCheckpoint("it holds " + std::to_string(c.population.size()) + " members, not " +
                            std::to_string(settings_.popSize));
  if (c.iteration > settings_.maxiter) return refuseCheckpoint("its iteration count is beyond -m");
  for (const Conf& m : c.population.members)
    for (const Rudavi& s : m.data)
      if (s.x < 0 || s.y < 0 || s.z < 0 || s.r < 0 || s.x >= picSize || s.y >= picSize ||
          s.z >= picSize || s.r > picSize)
        return refuseCheckpoint("a sphere lies outside pictures of size " +
                                std::to_string(picSize));
  if (!search_->restoreState(c.search, settings_.popSize))
    return refuseCheckpoint("the search's state in it is not this search's");
  return std::nullopt;
}

// Steps 1 and 2, then the run as the checkpoint has it: nothing is drawn
// and nothing scored, and the standard output so far is printed again.
RunEnd SphereReconstruction::resume() {
  std::string bytes, problem;
  if (!checkpoint_file::read_whole(settings_.resumeFileName, std::size_t{1} << 34, bytes, problem))
    return refuseCheckpoint(problem);
  SphereCheckpoint c;
  if (!parseSphereCheckpoint(bytes, c, problem)) return refuseCheckpoint(problem);
  bytes = std::string();
  if (const RunEnd end = readProjections()) return end;
  if (const RunEnd end = takeCheckpoint(c)) return end;
  if (const RunEnd end = initialise()) return end;
  if (!settings_.logFileName.empty() && c.logBytes >= 0 &&
      !log_.reopen(settings_.logFileName, c.logBytes)) {
    const int error = errno;
    return refuseCheckpoint("its log '" + settings_.logFileName + "' cannot go on: " +
                            (error == EINVAL ? std::string("shorter than the checkpoint's")
                                             : std::string(std::strerror(error))));
  }
  stdgen::set_state(c.generator);
  pop_ = std::move(c.population);
  worstfitness = c.worstfitness;
  worstplace = c.worstplace;
  run_.evaluations = c.evaluations;
  iter_ = c.iteration;
  progress_ = std::move(c.progress);
  if (const RunEnd end = fitThreadsToMemory()) return end;
  for (const int k : c.known) {
    if (k >= 0) {
      restoreKnownFitness(run_, input_, pop_, c.known);
      break;
    }
  }
  clock_.go_on_from(c.seconds);
  replayProgress();
  return std::nullopt;
}

void SphereReconstruction::replayProgress() const {
  std::fprintf(host_.out, "best fitness: %d\n", progress_.front().bestfitness);
  std::size_t mark = 0;
  for (int i = 1; i <= iter_ && !settings_.quiet; ++i) {
    while (mark + 1 < progress_.size() && progress_[mark + 1].iteration <= i) ++mark;
    std::fprintf(host_.out, "iteration: %d - best fitness: %d (%d)\n", i,
                 progress_[mark].bestfitness, progress_[mark].bestitem);
  }
}

void SphereReconstruction::writeCheckpoint() {
  if (settings_.checkpointFileName.empty()) return;
  SphereCheckpoint c;
  c.input = inputFingerprint_;
  c.settings = checkpointSettings(settings_);
  c.seconds = clock_.seconds();
  c.generator = stdgen::state();
  c.iteration = iter_;
  c.evaluations = run_.evaluations.load();
  c.worstfitness = worstfitness;
  c.worstplace = worstplace;
  c.logBytes = log_.length();
  c.progress = progress_;
  c.search = search_->saveState();
  c.population = pop_;
  c.known = knownFitnessOf(run_, pop_);
  if (!checkpoint_file::write_whole(settings_.checkpointFileName, formatSphereCheckpoint(c))) {
    const int error = errno;
    std::fflush(host_.out);
    std::fprintf(host_.err, "voxelbreed: %s\n",
                 diagnostic::file_error("write", settings_.checkpointFileName, error).c_str());
  }
  sinceCheckpoint_ = progress_log::Stopwatch();
}

void SphereReconstruction::checkpointIfDue() {
  if (settings_.checkpointFileName.empty()) return;
  const bool asked = interrupt::take_checkpoint_request();
  if (asked || sinceCheckpoint_.seconds() >= settings_.checkpointEverySeconds ||
      (settings_.checkpointIterations > 0 && iter_ % settings_.checkpointIterations == 0))
    writeCheckpoint();
}

// A log named like the input or the result (the same file, also through a
// link) would replace it with CSV rows, or be replaced by the result.
RunEnd SphereReconstruction::refuseLogOverFiles() const {
  const std::string& log = settings_.logFileName;
  if (log.empty()) return std::nullopt;
  const char* what = same_file::same(log, settings_.inputFileName)    ? "the input"
                     : same_file::same(log, settings_.outputFileName) ? "the result file"
                                                                      : nullptr;
  if (what == nullptr) return std::nullopt;
  diagnostic::line("the log '" + log + "' is " + what + "; -l needs a file of its own");
  return 1;
}

// A checkpoint named like the input, the result or the log would replace it.
RunEnd SphereReconstruction::refuseCheckpointOverFiles() const {
  const std::string& file = settings_.checkpointFileName;
  if (file.empty()) return std::nullopt;
  const char* what =
      same_file::same(file, settings_.inputFileName)    ? "the input"
      : same_file::same(file, settings_.outputFileName) ? "the result file"
      : !settings_.logFileName.empty() && same_file::same(file, settings_.logFileName) ? "the log"
                                                                                       : nullptr;
  if (what == nullptr) return std::nullopt;
  diagnostic::line("the checkpoint '" + file + "' is " + what +
                   "; --checkpoint needs a file of its own");
  return 1;
}

RunEnd SphereReconstruction::openLog() {
  if (settings_.logFileName.empty() || log_.open(settings_.logFileName, search_->logHeaderExtra()))
    return std::nullopt;
  std::fprintf(host_.err, "voxelbreed: cannot write '%s': %s\n", settings_.logFileName.c_str(),
               std::strerror(errno));
  return 1;
}

// A log that fails half-way (a full disk) says so once and is dropped; the
// run goes on as it would without it.
void SphereReconstruction::logRow() {
  if (!log_.is_open() && !host_.onRow) return;
  SphereLogRow row = log_.row(iter_, run_.evaluations.load(), pop_, picSize, clock_.seconds());
  row.extra = search_->logExtra(pop_);
  if (host_.onRow) host_.onRow(row);
  if (log_.is_open() && !log_.write(row)) {
    std::fprintf(host_.err, "voxelbreed: cannot write '%s': %s\n", settings_.logFileName.c_str(),
                 std::strerror(errno));
  }
}

// The projections are read as readInput reads them, with its messages, and
// picSize is set as it sets it; the trailer, when there is one, makes the
// run score in three-axis mode. A trailer that cannot be used fails the
// read, and its reason goes to standard error with the file's name. The
// random radius rule divides by picSize / 2 - 4, so smaller sizes are
// refused before any sphere is drawn.
RunEnd SphereReconstruction::readProjections() {
  if (host_.input.values) {
    picSize = host_.input.size;
    input_ = host_.input;
    inputFingerprint_ = sphereInputFingerprint(input_.values, input_.size, input_.mode);
    if (!pictureSizeSupported(picSize)) {
      std::fputs(kPictureSizeTooSmall, host_.out);
      diagnostic::line(inputName() + ": " + pictureSizeTooSmallText(picSize));
      return 1;
    }
    return std::nullopt;
  }
  const char* name = settings_.inputFileName.c_str();
  ProjectionFile file = readProjectionFile(name);
  if (file.sizeRead) picSize = file.size;
  if (file.status != ProjectionReadStatus::kRead) {
    reportProjectionRead(file, name);
    std::fputs("Can't read input projections.\n", host_.out);
    return 1;
  }
  if (!file.warning.empty()) diagnostic::line("'" + settings_.inputFileName + "': " + file.warning);
  inputProj_ = std::move(file.values);
  input_ = ProjArray{inputProj_.get(), picSize, file.mode};
  inputFingerprint_ = sphereInputFingerprint(inputProj_.get(), picSize, file.mode);
  if (!pictureSizeSupported(picSize)) {
    std::fputs(kPictureSizeTooSmall, host_.out);
    diagnostic::line(inputName() + ": " + pictureSizeTooSmallText(picSize));
    return 1;
  }
  return std::nullopt;
}

std::string SphereReconstruction::inputName() const {
  if (host_.input.values) return "the projections given";
  return "'" + settings_.inputFileName + "'";
}

// init seeds the generator (mix(-s), or the clock mixed with voxelbreed's
// key) and allocates the picture; the operator probabilities are then set for
// the whole run.
RunEnd SphereReconstruction::initialise() {
  if (!init(settings_.seed ? seed::mix(*settings_.seed) : seed::clock_mixed(kVoxelbreedClockKey))) {
    std::fputs("Can't initialize the program.\n", host_.out);
    // init allocates the scratch projections first, then the cube.
    diagnostic::line(inputName() + ": " +
                     (tmpProj ? cubeMemoryText(picSize) : projectionsMemoryText(picSize)));
    return 1;
  }
  pos_CO = settings_.pos_CO;
  pos_m_nr = settings_.pos_m_nr;
  pos_m_move = settings_.pos_m_move;
  pos_m_size = settings_.pos_m_size;
  return std::nullopt;
}

// Once the population stands, before the scoring cubes and the offspring
// buffers: fewer threads when their cubes do not fit, none at all (status
// 1) when even one does not.
RunEnd SphereReconstruction::fitThreadsToMemory() {
  const ThreadPlan plan = planThreads(
      run_.scoringThreads, estimateRunMemory(picSize, settings_.popSize), currentMemoryOffer());
  if (plan.threads == 0) {
    std::fprintf(host_.err,
                 "voxelbreed: a run on pictures of size %d with %d members needs about %s of "
                 "memory, more than the %s %s\n",
                 picSize, settings_.popSize, bytesText(plan.needed).c_str(),
                 bytesText(plan.offered).c_str(), boundText(plan));
    return 1;
  }
  if (plan.threads < run_.scoringThreads) {
    std::fprintf(host_.err,
                 "voxelbreed: %d scoring threads on pictures of size %d would need about %s of "
                 "memory, more than the %s %s; scoring on %s\n",
                 run_.scoringThreads, picSize, bytesText(plan.needed).c_str(),
                 bytesText(plan.offered).c_str(), boundText(plan),
                 threadsText(plan.threads).c_str());
    run_.scoringThreads = plan.threads;
  }
  return std::nullopt;
}

// A random population, every member scored with calcFitness.
RunEnd SphereReconstruction::makePopulation() {
  const int popSize = settings_.popSize;
  const std::size_t members = static_cast<std::size_t>(popSize);
  const std::string population = "a population of " + std::to_string(popSize) + " (-p)";
  if (!allocateElements(pop_.members, members)) {
    std::fputs("Can't allocate memory for configurations.\n", host_.out);
    diagnostic::line("the configurations of " + population + " cannot be allocated");
    return 1;
  }
  if (!genInitPop(pop_.members.data(), popSize)) {
    std::fputs("Can't generate initial population.\n", host_.out);
    diagnostic::line("the spheres of " + population + " cannot be allocated");
    return 1;
  }
  if (!allocateElements(pop_.fitness, members)) {
    std::fputs("Can't allocate memory for fitness values.\n", host_.out);
    diagnostic::line("the fitness values of " + population + " cannot be allocated");
    return 1;
  }
  for (std::size_t j = 0; j < members; ++j)
    pop_.fitness[j] = calcFitness(&pop_.members[j], input_.values, input_.mode);
  run_.evaluations += popSize;
  return std::nullopt;
}

// Worst: strictly greater, best: strictly smaller, so the lowest index wins
// ties for both. bestitem -1 would survive only if every fitness were
// INT_MAX (a saturated sum); member 0 is then as good as any.
void SphereReconstruction::findBestAndWorstMembers() {
  worstplace = 0;
  findWorstMember(pop_);
  pop_.bestfitness = INT_MAX;
  pop_.bestitem = -1;
  for (int j = 0; j < pop_.size(); ++j) {
    if (pop_.fitness[static_cast<std::size_t>(j)] < pop_.bestfitness) {
      pop_.bestfitness = pop_.fitness[static_cast<std::size_t>(j)];
      pop_.bestitem = j;
    }
  }
  if (pop_.bestitem < 0) pop_.bestitem = 0;
}

bool SphereReconstruction::beginLoop(bool timer) { return stop_.begin(timer); }

stop_rule::Stop SphereReconstruction::stop(const stop_rule::HostSays& host) const {
  return stop_.test({.iterations = iter_,
                     .targetReached = settings_.epsilon >= pop_.bestfitness,
                     .evaluationsLeft = search_->generationEvaluationsLeft(run_)},
                    host);
}

// A step or finish that failed: its message, and the best member written
// when a simplification failed.
int SphereReconstruction::failed(SearchEnd end) {
  status_.clear();
  if (end == SearchEnd::kNoGeneration) {
    std::fputs("Can't do nextGeneration.\n", host_.out);
    diagnostic::line("iteration " + std::to_string(iter_ + 1) +
                     ": the offspring of a population of " + std::to_string(settings_.popSize) +
                     " (-p) cannot be allocated; no result is written");
    return -1;
  }
  std::fputs("Can't do the simplification.\n", host_.out);
  if (end == SearchEnd::kNoSimplification) writeWithoutSimplification();
  return -1;
}

void SphereReconstruction::reportIteration() {
  ++iter_;
  if (pop_.bestfitness != progress_.back().bestfitness ||
      pop_.bestitem != progress_.back().bestitem)
    progress_.push_back(ProgressMark{iter_, pop_.bestfitness, pop_.bestitem});
  if (!settings_.quiet) {
    status_.make_room();
    std::fprintf(host_.out, "iteration: %d - best fitness: %d (%d)\n", iter_, pop_.bestfitness,
                 pop_.bestitem);
    if (status_.shown()) std::fflush(host_.out);
  }
  logRow();
  showStatus();
}

// Under a budget the evaluations tell how far the run is, else the iterations.
void SphereReconstruction::showStatus() {
  if (!status_.shown()) return;
  status_line::Progress p;
  p.evaluations = run_.evaluations.load();
  if (settings_.evaluationBudget > 0) {
    p.done = p.evaluations;
    p.total = settings_.evaluationBudget;
    p.unit = "evaluations";
  } else {
    p.done = iter_;
    p.total = settings_.maxiter;
  }
  p.best = std::to_string(pop_.bestfitness);
  p.seconds = clock_.seconds();
  status_.update(p);
}

RunEnd SphereReconstruction::iterate() {
  const SearchEnd end = search_->step(run_, input_, pop_, iter_);
  if (end == SearchEnd::kInterrupted) return std::nullopt;
  if (end != SearchEnd::kGoOn) return failed(end);
  stop_.generationEnded();
  reportIteration();
  return std::nullopt;
}

int SphereReconstruction::finish() {
  if (const SearchEnd end = search_->finish(run_, input_, pop_); end != SearchEnd::kGoOn)
    return failed(end);
  if (search_->finishIsAnIteration()) reportIteration();
  if (!host_.writeResult) return 0;
  const Conf& best = pop_.members[static_cast<std::size_t>(pop_.bestitem)];
  int status = writeResult(settings_.outputFileName.c_str(), best);
  if (status == 0 && !settings_.volumeFileName.empty()) status = writeResultVolume(best);
  printSummary(status == 0);
  return status;
}

// The result drawn as makeProjs draws it, as a voxel volume; -1 after the
// reason on standard error when it cannot be written.
int SphereReconstruction::writeResultVolume(const Conf& best) const {
  const std::string& name = settings_.volumeFileName;
  const bool tiff = name.ends_with(".tif") || name.ends_with(".tiff");
  const std::string e =
      writeVolumeFile(name, voxelise(best, picSize), tiff ? ArrayOutput::kTiff : ArrayOutput::kNpy);
  if (e.empty()) return 0;
  diagnostic::line("cannot write '" + name + "': " + e);
  return -1;
}

// One line on standard error; standard output is flushed first, so that
// with both on one terminal the summary comes last.
void SphereReconstruction::printSummary(bool written) {
  const long long evaluations = run_.evaluations.load();
  const double seconds = clock_.seconds();
  std::fflush(host_.out);
  status_.clear();
  std::fprintf(host_.err,
               "voxelbreed: %d iterations, %lld evaluations in %.3f s (%.0f per second), best "
               "fitness %d, result %s '%s'\n",
               iter_, evaluations, seconds, progress_log::per_second(evaluations, seconds),
               pop_.bestfitness, written ? "in" : "not written to",
               settings_.outputFileName.c_str());
  // Neither epsilon, a signal nor the time limit ended the run.
  const stop_rule::Stop end = stop();
  const bool limitReached = end != stop_rule::Stop::kTarget && end != stop_rule::Stop::kInterrupt &&
                            end != stop_rule::Stop::kTimeLimit && end != stop_rule::Stop::kAsked;
  for (const std::string& note : search_->endNotes(input_, pop_, limitReached))
    std::fprintf(host_.err, "voxelbreed: %s\n", note.c_str());
  if (!settings_.tuned) pointToTheTunedSearch();
}

// The genetic algorithm piles up spheres that change nothing (inside the
// union of others, not inside one alone, so the simplification keeps them);
// the tuned search prunes them and ends with about as many as the case
// holds. Where the result keeps many such spheres (half as many again as
// change its drawing, and at least kPileUpSpheres more) the run says once
// that -t exists. The threshold sits below what plain runs of a few hundred
// iterations reach (123 spheres of which 74 change the drawing, 145 of 93,
// 156 of 82) and above what the tuned search leaves (every sphere of its
// result counts).
constexpr int kPileUpSpheres = 5;

std::optional<std::string> tunedSearchNote(int spheres, int pruned) {
  if (2 * static_cast<long long>(spheres) < 3 * static_cast<long long>(pruned) ||
      spheres - pruned < kPileUpSpheres) {
    return std::nullopt;
  }
  return "the result holds " + std::to_string(spheres) + " spheres, of which " +
         std::to_string(pruned) +
         " change its drawing; -t, the tuned search, prunes such spheres and usually reaches "
         "a lower fitness at equal evaluations";
}

void SphereReconstruction::pointToTheTunedSearch() const {
  const Conf& best = pop_.members[static_cast<std::size_t>(pop_.bestitem)];
  std::vector<bool> kept;
  if (!markContributingSpheres(best, picSize, kept)) return;
  const int pruned = static_cast<int>(std::count(kept.begin(), kept.end(), true));
  if (const std::optional<std::string> note = tunedSearchNote(best.nrObjects, pruned))
    std::fprintf(host_.err, "voxelbreed: %s\n", note->c_str());
}

// A failed simplification changed no drawing: the best member is as good
// as it was, only perhaps with spheres inside others. It is written all the
// same, and the run still ends as a failure.
void SphereReconstruction::writeWithoutSimplification() {
  if (!host_.writeResult) return;
  const char* name = settings_.outputFileName.c_str();
  if (writeResult(name, pop_.members[static_cast<std::size_t>(pop_.bestitem)]) == 0) {
    std::fprintf(host_.err,
                 "voxelbreed: '%s' holds the best member without the failed simplification\n",
                 name);
  }
}
