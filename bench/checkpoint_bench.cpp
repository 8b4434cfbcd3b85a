// One voxelbreed checkpoint of a run at -p 1000 on pictures of size 128:
// formatting it, writing it whole (a temporary, fsync, rename: what the run
// does) and reading it back. The population is drawn as a run's initial one
// (1 to 10 spheres a member), every member's fitness known. The bytes of
// the file are reported as a counter.
//
// And the same for one sinoforge checkpoint of a run with the default
// control files (200 members) on a picture of 100: members drawn by the
// random builder with six entries each (the count the default penalty
// table favours), 150 printed best-value lines, every member scored.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "geometry2d/picture_settings.h"
#include "geometry2d/random_builder.h"
#include "recon2d/checkpoint.h"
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

PipeCheckpoint pipeRun(int members) {
  pic_size = 100;
  stdgen::srand(12);
  PipeCheckpoint c;
  c.settings = {{"conf.txt", "3*100,4*100"}, {"max_iter", "1000"}, {"tuned", "no"}};
  c.generation = 600;
  for (int k = 0; k < 150; ++k) c.printed.push_back({k + 1, 900.0 - 3.25 * k, k % members});
  Population& pop = c.population;
  while (pop.pop_size() < members) {
    CircConf conf;
    add_cylinder(conf);
    if (add_circle(conf, 4, min_search_radius) != 0) continue;
    pop.append(conf);
    pop.fitness.back() = 300.0 + 0.123456789 * pop.pop_size();
  }
  c.best_index = 0;
  c.best_value = pop.fitness[0];
  c.printed.back() = {150, c.best_value, 0};
  pop.evaluations = 1500000;
  return c;
}

void BM_PipeCheckpointFormat(benchmark::State& state) {
  const PipeCheckpoint c = pipeRun(200);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = formatPipeCheckpoint(c);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PipeCheckpointFormat)->Unit(benchmark::kMillisecond);

void BM_PipeCheckpointWriteWhole(benchmark::State& state) {
  const PipeCheckpoint c = pipeRun(200);
  const std::string path = "checkpoint_bench_2d.ckpt";
  for (auto _ : state) {
    if (!checkpoint_file::write_whole(path, formatPipeCheckpoint(c))) state.SkipWithError("write");
  }
  std::remove(path.c_str());
}
BENCHMARK(BM_PipeCheckpointWriteWhole)->Unit(benchmark::kMillisecond);

void BM_PipeCheckpointRead(benchmark::State& state) {
  const std::string text = formatPipeCheckpoint(pipeRun(200));
  for (auto _ : state) {
    PipeCheckpoint c;
    std::string problem;
    if (!parsePipeCheckpoint(text, c, problem)) state.SkipWithError(problem.c_str());
    benchmark::DoNotOptimize(c.population.population.data());
  }
}
BENCHMARK(BM_PipeCheckpointRead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
