// The voxelbreed command: read the projections, breed a population against
// them, write the best configuration.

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

void printHelp() {
  std::fputs("-?             --  print this text\n", stdout);
  std::fputs("-i [filename]  --  change the input filename\n", stdout);
  std::fputs("-o [filename]  --  change the output filename\n", stdout);
  std::fputs("-p [number]    --  change the size of the population\n", stdout);
  std::fputs("-e [number]    --  change the epsilon value\n", stdout);
  std::fputs("-m [number]    --  change the maximum number of iterations\n", stdout);
  std::fputs("-1 [number]    --  change the possibility of crossover\n", stdout);
  std::fputs(
      "-2 [number]    --  change the possibility of mutation(increase/decrease the number of "
      "sphares)\n",
      stdout);
  std::fputs("-3 [number]    --  change the possibiliti of mutation(move one sphare)\n", stdout);
  std::fputs("-4 [number]    --  change the possibiliti of mutation(resize one sphare)\n", stdout);
}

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

// Releases the offspring buffers at the end of a run, whatever its outcome.
struct OffspringBuffersRelease {
  ~OffspringBuffersRelease() { releaseOffspringBuffers(); }
};

}  // namespace

// Every early return releases what was allocated so far: the population,
// the fitness values and the projections are owned by this function, the
// offspring buffers by the guard.
int voxelbreed_main(int argc, char** argv) {
  const VoxelbreedSettings settings = scanVoxelbreedOptions(argc, argv);
  if (settings.help) {
    printHelp();
    return 0;
  }

  const std::unique_ptr<Proj[]> inputProj = readInput(settings.inputFileName.c_str());
  if (!inputProj) {
    std::fputs("Can't read input projections.\n", stdout);
    return 1;
  }
  // The random radius rule divides by picSize / 2 - 4.
  if (!pictureSizeSupported(picSize)) {
    std::fputs(kPictureSizeTooSmall, stdout);
    return 1;
  }
  if (!(settings.seed ? init(*settings.seed) : init())) {
    std::fputs("Can't initialize the program.\n", stdout);
    return 1;
  }
  pos_CO = settings.pos_CO;
  pos_m_nr = settings.pos_m_nr;
  pos_m_move = settings.pos_m_move;
  pos_m_size = settings.pos_m_size;
  SphereRunContext run;
  run.scoringThreads = settings.threads > 0 ? settings.threads : availableProcessors();
  const ProjArray input{inputProj.get(), picSize};

  const int popSize = settings.popSize;
  const std::size_t members = static_cast<std::size_t>(popSize);
  SpherePopulation pop;
  if (!allocateElements(pop.members, members)) {
    std::fputs("Can't allocate memory for configurations.\n", stdout);
    return 1;
  }
  if (!genInitPop(pop.members.data(), popSize)) {
    std::fputs("Can't generate initial population.\n", stdout);
    return 1;
  }
  if (!allocateElements(pop.fitness, members)) {
    std::fputs("Can't allocate memory for fitness values.\n", stdout);
    return 1;
  }
  for (std::size_t j = 0; j < members; ++j)
    pop.fitness[j] = calcFitness(&pop.members[j], inputProj.get());

  // Worst: strictly greater, best: strictly smaller, so the lowest index
  // wins ties for both. bestitem -1 would survive only if every fitness were
  // INT_MAX (a saturated sum); member 0 is then as good as any.
  worstplace = 0;
  findWorstMember(pop);
  for (int j = 0; j < popSize; ++j) {
    if (pop.fitness[j] < pop.bestfitness) {
      pop.bestfitness = pop.fitness[j];
      pop.bestitem = j;
    }
  }
  if (pop.bestitem < 0) pop.bestitem = 0;
  std::printf("best fitness: %d\n", pop.bestfitness);

  OffspringBuffersRelease releaseBuffers;
  int iter = 0;
  // From here on SIGINT or SIGTERM stops the loop after the generation in
  // progress; the run then simplifies and writes its result as a normal end
  // does, and only its status tells of the signal.
  interrupt::install();
  while (iter < settings.maxiter && settings.epsilon < pop.bestfitness) {
    if (!nextGeneration(run, input, pop)) {
      std::fputs("Can't do nextGeneration.\n", stdout);
      return -1;
    }
    // After generations 1, 11, 21, ...
    if (iter % 10 == 0 && !simplify(run, pop.members.data(), popSize)) {
      std::fputs("Can't do the simplification.\n", stdout);
      return -1;
    }
    ++iter;
    std::printf("iteration: %d - best fitness: %d (%d)\n", iter, pop.bestfitness, pop.bestitem);
    if (interrupt::received() != 0) break;
  }
  if (!simplify(run, pop.members.data(), popSize)) {
    std::fputs("Can't do the simplification.\n", stdout);
    return -1;
  }
  const int status = writeResult(settings.outputFileName.c_str(),
                                 pop.members[static_cast<std::size_t>(pop.bestitem)]);
  if (const int sig = interrupt::received(); sig != 0 && status == 0) {
    return interrupt::exit_status(sig);
  }
  return status;
}
