// The voxelbreed command: read the projections, breed a population against
// them, write the best configuration.

#include "recon3d/reconstruction.h"

#include <climits>
#include <cstddef>
#include <cstdio>
#include <vector>

#include "recon3d/allocation.h"
#include "recon3d/generation.h"
#include "recon3d/parallel_scoring.h"
#include "recon3d/simplify.h"
#include "recon3d/voxelbreed_command.h"
#include "sphere3d/voxelbreed.h"
#include "support/interrupt.h"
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
    "-2 [number]    --  change the possibility of mutation(increase/decrease the number of "
    "sphares)\n",
    "-3 [number]    --  change the possibiliti of mutation(move one sphare)\n",
    "-4 [number]    --  change the possibiliti of mutation(resize one sphare)\n",
};

// The result in the configuration file format. When the file cannot be
// opened the same text follows the message on standard output, the sphere
// count on the message's line, and the run counts as failed. The file is
// written whole (a temporary renamed into place), so a write that fails
// half-way (a full disk) leaves an earlier result as it was; the result then
// reaches standard output the same way, after its own message.
int writeResult(const char* fileName, const Conf& conf) {
  whole_file::Output out;
  if (!out.open(fileName)) {
    std::fputs("Can't open output file", stdout);
    printConf(stdout, conf);
    return -1;
  }
  printConf(out.file(), conf);
  if (!out.commit()) {
    std::fputs("Can't write output file", stdout);
    printConf(stdout, conf);
    return -1;
  }
  return 0;
}

}  // namespace

SphereReconstruction::SphereReconstruction(const VoxelbreedSettings& settings)
    : settings_(settings) {
  run_.scoringThreads = settings.threads > 0 ? settings.threads : availableProcessors();
}

SphereReconstruction::~SphereReconstruction() { releaseOffspringBuffers(); }

RunEnd SphereReconstruction::start() {
  if (const RunEnd end = readProjections()) return end;
  if (const RunEnd end = initialise()) return end;
  if (const RunEnd end = makePopulation()) return end;
  findBestAndWorstMembers();
  std::printf("best fitness: %d\n", pop_.bestfitness);
  return std::nullopt;
}

// The projections are read as readInput reads them, with its messages, and
// picSize is set as it sets it; the trailer, when there is one, makes the
// run score in three-axis mode. A trailer that cannot be used fails the
// read, and its reason goes to standard error with the file's name. The
// random radius rule divides by picSize / 2 - 4, so smaller sizes are
// refused before any sphere is drawn.
RunEnd SphereReconstruction::readProjections() {
  const char* name = settings_.inputFileName.c_str();
  ProjectionFile file = readProjectionFile(name);
  if (file.sizeRead) picSize = file.size;
  if (file.status != ProjectionReadStatus::kRead) {
    if (!file.problem.empty())
      std::fprintf(stderr, "voxelbreed: '%s': %s\n", name, file.problem.c_str());
    std::fputs(projectionReadMessage(file.status), stdout);
    std::fputs("Can't read input projections.\n", stdout);
    return 1;
  }
  inputProj_ = std::move(file.values);
  input_ = ProjArray{inputProj_.get(), picSize, file.mode};
  if (!pictureSizeSupported(picSize)) {
    std::fputs(kPictureSizeTooSmall, stdout);
    return 1;
  }
  return std::nullopt;
}

// init seeds the generator (from -s or the clock) and allocates the
// picture; the operator probabilities are then set for the whole run.
RunEnd SphereReconstruction::initialise() {
  if (!(settings_.seed ? init(*settings_.seed) : init())) {
    std::fputs("Can't initialize the program.\n", stdout);
    return 1;
  }
  pos_CO = settings_.pos_CO;
  pos_m_nr = settings_.pos_m_nr;
  pos_m_move = settings_.pos_m_move;
  pos_m_size = settings_.pos_m_size;
  return std::nullopt;
}

// A random population, every member scored with calcFitness.
RunEnd SphereReconstruction::makePopulation() {
  const int popSize = settings_.popSize;
  const std::size_t members = static_cast<std::size_t>(popSize);
  if (!allocateElements(pop_.members, members)) {
    std::fputs("Can't allocate memory for configurations.\n", stdout);
    return 1;
  }
  if (!genInitPop(pop_.members.data(), popSize)) {
    std::fputs("Can't generate initial population.\n", stdout);
    return 1;
  }
  if (!allocateElements(pop_.fitness, members)) {
    std::fputs("Can't allocate memory for fitness values.\n", stdout);
    return 1;
  }
  for (std::size_t j = 0; j < members; ++j)
    pop_.fitness[j] = calcFitness(&pop_.members[j], input_.values, input_.mode);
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
  return iter_ >= settings_.maxiter || settings_.epsilon >= pop_.bestfitness;
}

RunEnd SphereReconstruction::iterate() {
  if (!nextGeneration(run_, input_, pop_)) {
    std::fputs("Can't do nextGeneration.\n", stdout);
    return -1;
  }
  // After generations 1, 11, 21, ...
  if (iter_ % 10 == 0 && !simplify(run_, pop_.members.data(), pop_.size())) {
    std::fputs("Can't do the simplification.\n", stdout);
    return -1;
  }
  ++iter_;
  std::printf("iteration: %d - best fitness: %d (%d)\n", iter_, pop_.bestfitness, pop_.bestitem);
  return std::nullopt;
}

int SphereReconstruction::finish() {
  if (!simplify(run_, pop_.members.data(), pop_.size())) {
    std::fputs("Can't do the simplification.\n", stdout);
    return -1;
  }
  return writeResult(settings_.outputFileName.c_str(),
                     pop_.members[static_cast<std::size_t>(pop_.bestitem)]);
}

int voxelbreed_main(int argc, char** argv) {
  const VoxelbreedSettings settings = scanVoxelbreedOptions(argc, argv);
  if (settings.help) {
    for (const char* line : kHelp) std::fputs(line, stdout);
    return 0;
  }
  SphereReconstruction run(settings);
  if (const RunEnd end = run.start()) return *end;
  // From here on SIGINT or SIGTERM stops the loop after the generation in
  // progress; the run then simplifies and writes its result as a normal end
  // does, and only its status tells of the signal.
  interrupt::install();
  while (!run.done()) {
    if (const RunEnd end = run.iterate()) return *end;
    if (interrupt::received() != 0) break;
  }
  const int status = run.finish();
  if (const int sig = interrupt::received(); sig != 0 && status == 0) {
    return interrupt::exit_status(sig);
  }
  return status;
}
