// One voxelbreed checkpoint of a run at -p 1000 on pictures of size 128:
// formatting it, writing it whole (a temporary, fsync, rename: what the run
// does) and reading it back. The population is drawn as a run's initial one
// (1 to 10 spheres a member), every member's fitness known. The bytes of
// the file are reported as a counter.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "recon3d/checkpoint.h"
#include "sphere3d/voxelbreed.h"
#include "support/checkpoint_file.h"
#include "support/random.h"

namespace {

SphereCheckpoint runAt(int popSize, int n) {
  picSize = n;
  stdgen::srand(12);
  SphereCheckpoint c;
  c.settings = {{"-p", std::to_string(popSize)}, {"-m", "3000"}, {"-t", "no"}};
  c.iteration = 1500;
  c.evaluations = 2000000;
  c.progress = {{0, 900000, 3}, {10, 800000, 7}, {200, 700000, 11}};
  SpherePopulation& pop = c.population;
  pop.members.resize(static_cast<std::size_t>(popSize));
  genInitPop(pop.members.data(), popSize);
  for (int j = 0; j < popSize; ++j) {
    pop.fitness.push_back(700000 + j);
    c.known.push_back(700000 + j);
  }
  pop.bestfitness = 700000;
  pop.bestitem = 0;
  c.progress.back() = {200, 700000, 0};
  return c;
}

void BM_CheckpointFormat(benchmark::State& state) {
  const SphereCheckpoint c = runAt(1000, 128);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = formatSphereCheckpoint(c);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_CheckpointFormat)->Unit(benchmark::kMillisecond);

void BM_CheckpointWriteWhole(benchmark::State& state) {
  const SphereCheckpoint c = runAt(1000, 128);
  const std::string path = "checkpoint_bench.ckpt";
  for (auto _ : state) {
    if (!checkpoint_file::write_whole(path, formatSphereCheckpoint(c)))
      state.SkipWithError("write");
  }
  std::remove(path.c_str());
}
BENCHMARK(BM_CheckpointWriteWhole)->Unit(benchmark::kMillisecond);

void BM_CheckpointRead(benchmark::State& state) {
  const std::string text = formatSphereCheckpoint(runAt(1000, 128));
  for (auto _ : state) {
    SphereCheckpoint c;
    std::string problem;
    if (!parseSphereCheckpoint(text, c, problem)) state.SkipWithError(problem.c_str());
    benchmark::DoNotOptimize(c.population.members.data());
  }
}
BENCHMARK(BM_CheckpointRead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
