// The voxelbreed command: read the projections, breed a population against
// them, write the best configuration.

#include "recon3d/reconstruction.h"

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
#include "sphere3d/projection_arrays.h"
#include "sphere3d/voxelbreed.h"
#include "support/checkpoint_file.h"
#include "support/command_line.h"
#include "support/diagnostic.h"
#include "support/interrupt.h"
#include "support/noise_metadata.h"
#include "support/random.h"
#include "support/same_file.h"
#include "support/seed.h"
#include "support/stop_rule.h"
#include "support/whole_file.h"

namespace {

// The help text, printed line by line in this order; its wording and
// spelling are part of the output.
constexpr const char* kHelp[] = {
    "-?             --  print this text\n",
    "-i [filename]  --  change the input filename\n",
    "-o [filename]  --  change the output filename\n",
    "-p [number]    --  change the size of the population\n",
    "-e [number]    --  change the epsilon value\n",
    "-m [number]    --  change the maximum number of iterations\n",
    "-1 [number]    --  change the possibility of crossover\n",
    ("-2 [number]    --  change the possibility of mutation(increase/decrease the number of "
     "sphares)\n"),
    "-3 [number]    --  change the possibiliti of mutation(move one sphare)\n",
    "-4 [number]    --  change the possibiliti of mutation(resize one sphare)\n",
};

// The whole help (-h, --help): every option, extensions included.
constexpr char kFullHelp[] =
    "usage: voxelbreed [OPTION]...\n"
    "Reconstructs a configuration of spheres from its projections by an evolutionary search\n"
    "and writes the best configuration found.\n"
    "\n"
    "Data:\n"
    "  -i FILE               projections file to read (default projections.txt); one that\n"
    "                        ends with the line \"axes zyx 1\" is scored along z, y and x\n"
    "\n"
    "Search methods:\n"
    "  -t, --tuned           the tuned search (recommended): islands, exact fitness, the best\n"
    "                        member refined at the end; its probabilities are 0.5 0.2 0.3 0.3\n"
    "                        unless -1 ... -4 are given\n"
    "  -c, --cap N           tuned search: most spheres per member (default 10)\n"
    "  -k, --islands N       tuned search: islands (default 8)\n"
    "  -p N                  population size, both searches (default 1000)\n"
    "  without -t, the plain genetic algorithm; its probabilities are 0 by default, so give\n"
    "  at least one of:\n"
    "  -1 P                  crossover probability (default 0)\n"
    "  -2 P                  probability of inserting or removing a sphere (default 0)\n"
    "  -3 P                  probability of moving a sphere (default 0)\n"
    "  -4 P                  probability of resizing a sphere (default 0)\n"
    "\n"
    "Output:\n"
    "  -o FILE               configuration file to write (default result_conf.txt)\n"
    "  -l, --log FILE        convergence log, one CSV row per iteration (default none)\n"
    "  -q, --quiet           no \"iteration:\" lines on standard output\n"
    "  --progress            the status line on standard error (iterations or evaluations\n"
    "                        done, best, rate, time left) even when it is no terminal;\n"
    "                        on a terminal it is always shown\n"
    "\n"
    "Run control:\n"
    "  -m N                  most iterations (default 3000)\n"
    "  -e N                  stop once the best fitness is at most N (default 0)\n"
    "  -b, --budget N        stop after N fitness evaluations (default no limit)\n"
    "  -s, --seed SEED       seed, a whole number (default the clock)\n"
    "  --time SECONDS        end the run after SECONDS of wall-clock time, as an interrupt\n"
    "                        does: the best member is written, status 0 (default none)\n"
    "  -j, --threads N       scoring threads; the results do not depend on them\n"
    "                        (default every processor this process may use)\n"
    "  --checkpoint FILE     keep the run's state in FILE: after the initial population,\n"
    "                        every --checkpoint-every seconds, at SIGUSR1, SIGINT, SIGTERM\n"
    "                        and the end (default none)\n"
    "  --checkpoint-every S  seconds between two checkpoints (default 300)\n"
    "  --resume FILE         go on from the checkpoint FILE, with the same options\n"
    "  -?                    the short help\n"
    "  -h, --help            this help\n"
    "\n"
    "Example:\n"
    "  voxelbreed -i projections.txt -t -b 2000000 -s 7 -l log.csv\n";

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
    : settings_(settings), host_(std::move(host)), status_("voxelbreed", settings.progress) {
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

std::vector<std::pair<std::string, std::string>> checkpointSettings(const VoxelbreedSettings& s) {
  const auto real = [](double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return std::string(text);
  };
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
  const auto wanted = checkpointSettings(settings_);
  for (const auto& [name, value] : wanted) {
    std::string had = "none";
    for (const auto& [n, v] : c.settings)
      if (n == name) had = v;
    if (had != value)
      return refuseCheckpoint("it was made with " + name + " " + had + ", this run has " + name +
                              " " + value);
  }
  if (c.settings.size() != wanted.size())
    return refuseCheckpoint("it was made with other settings");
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
  c.logBytes = log_.isOpen() ? log_.length() : -1;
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
  if (!log_.isOpen() && !host_.onRow) return;
  SphereLogRow row = log_.row(iter_, run_.evaluations.load(), pop_, picSize, clock_.seconds());
  row.extra = search_->logExtra(pop_);
  if (host_.onRow) host_.onRow(row);
  if (log_.isOpen() && !log_.write(row)) {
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
    return 1;
  }
  return std::nullopt;
}

// init seeds the generator (mix(-s), or the clock mixed with voxelbreed's
// key) and allocates the picture; the operator probabilities are then set for
// the whole run.
RunEnd SphereReconstruction::initialise() {
  if (!init(settings_.seed ? seed::mix(*settings_.seed) : seed::clock_mixed(kVoxelbreedClockKey))) {
    std::fputs("Can't initialize the program.\n", host_.out);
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
  if (!allocateElements(pop_.members, members)) {
    std::fputs("Can't allocate memory for configurations.\n", host_.out);
    return 1;
  }
  if (!genInitPop(pop_.members.data(), popSize)) {
    std::fputs("Can't generate initial population.\n", host_.out);
    return 1;
  }
  if (!allocateElements(pop_.fitness, members)) {
    std::fputs("Can't allocate memory for fitness values.\n", host_.out);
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

bool SphereReconstruction::done() const {
  const stop_rule::Limits limits{settings_.maxiter, 0};
  const stop_rule::Progress progress{iter_, settings_.epsilon >= pop_.bestfitness,
                                     search_->generationEvaluationsLeft(run_), clock_.seconds(),
                                     interrupt::received()};
  return stop_rule::test(limits, progress) != stop_rule::Stop::kGoOn;
}

// A step or finish that failed: its message, and the best member written
// when a simplification failed.
int SphereReconstruction::failed(SearchEnd end) {
  status_.clear();
  if (end == SearchEnd::kNoGeneration) {
    std::fputs("Can't do nextGeneration.\n", host_.out);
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
  if (const SearchEnd end = search_->step(run_, input_, pop_, iter_); end != SearchEnd::kGoOn)
    return failed(end);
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
  const bool limitReached = !interrupt::received() && settings_.epsilon < pop_.bestfitness;
  for (const std::string& note : search_->endNotes(input_, pop_, limitReached))
    std::fprintf(host_.err, "voxelbreed: %s\n", note.c_str());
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

namespace {

// Settings with which the search can change nothing, or probabilities no
// draw can follow; said once the run stands, since its lines on standard
// output follow all the same.
void warnOfIdleSettings(const VoxelbreedSettings& s) {
  if (!s.tuned && s.pos_CO == 0 && s.pos_m_nr == 0 && s.pos_m_move == 0 && s.pos_m_size == 0) {
    diagnostic::line(
        "every probability is 0 (-1 ... -4), so the run changes nothing; give -t for the tuned "
        "search or probabilities with -1 ... -4");
  }
  const std::pair<char, double> probabilities[] = {
      {'1', s.pos_CO}, {'2', s.pos_m_nr}, {'3', s.pos_m_move}, {'4', s.pos_m_size}};
  for (const auto& [letter, p] : probabilities) {
    if (!(p >= 0 && p <= 1)) {
      char text[120];
      std::snprintf(text, sizeof text, "-%c %g is no probability (0 to 1)", letter, p);
      diagnostic::line(text);
    }
  }
}

}  // namespace

int voxelbreed_main(int argc, char** argv) {
  diagnostic::set_program("voxelbreed");
  const VoxelbreedSettings settings = scanVoxelbreedOptions(argc, argv);
  if (const std::optional<int> status = command_line::open_command(
          settings.complaints, settings.help, kHelp, settings.fullHelp, kFullHelp,
          [](const std::string& text) { diagnostic::line(text); }))
    return *status;
  // SIGUSR1 asks for a checkpoint from the start: one that comes while the
  // population is made is taken after the first iteration.
  if (!settings.checkpointFileName.empty()) interrupt::install_checkpoint_request();
  SphereReconstruction run(settings);
  if (const RunEnd end = run.start()) return *end;
  warnOfIdleSettings(settings);
  // From here on SIGINT or SIGTERM stops the loop after the generation in
  // progress; the run then simplifies and writes its result as a normal end
  // does, and only its status tells of the signal.
  interrupt::install();
  if (settings.timeLimit > 0 && !interrupt::set_time_limit(settings.timeLimit)) {
    diagnostic::line("the time limit cannot be set; the run goes on without it");
  }
  while (!run.done()) {
    if (const RunEnd end = run.iterate()) return *end;
    run.checkpointIfDue();
  }
  // At the end, or at SIGINT or SIGTERM: the state before the last
  // simplification, from which a resumed run finishes as this one does.
  run.writeCheckpoint();
  const int status = run.finish();
  if (interrupt::time_limit_reached()) {
    char where[200];
    std::snprintf(where, sizeof where, "the time limit of %g s ended the run after iteration %d",
                  settings.timeLimit, run.iterations());
    diagnostic::line(where + (status == 0
                                  ? "; " + settings.outputFileName + " holds the best member"
                                  : std::string()));
    return status;
  }
  if (const int sig = interrupt::received(); sig != 0) {
    std::string where = "interrupted after iteration " + std::to_string(run.iterations());
    if (status == 0) where += "; " + settings.outputFileName + " holds the best member";
    diagnostic::line(where);
    if (status == 0) return interrupt::exit_status(sig);
  }
  return status;
}
