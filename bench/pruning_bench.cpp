// The pruned sphere count of voxelbreed's log (-l): the bit-column pruning
// against the judge's plain one (a byte count per voxel), side by side in
// one run, and against one full fitness evaluation of the same
// configuration for scale. items_per_second = configurations per second;
// compare ratios within one run only.
//
// Cases: for each picture size and sphere count, 16 random configurations
// of the kind a long search leaves as its best member: many spheres with
// radii 5 to 25, centres in the cube, every fourth a copy of an earlier one
// moved by a voxel (so a good share of them changes nothing).

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "judge/voxel_volume.h"
#include "sphere3d/column_cube.h"
#include "sphere3d/voxelbreed.h"

namespace {

std::vector<Conf> casesFor(int n, int spheres) {
  std::mt19937 rng(static_cast<unsigned>(n * 1000 + spheres));
  auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::vector<Conf> cases(16);
  for (Conf& c : cases) {
    for (int k = 0; k < spheres; ++k) {
      if (k % 4 == 3) {
        Rudavi s = c.data[static_cast<std::size_t>(uni(0, k - 1))];
        s.x += uni(-1, 1);
        c.data.push_back(s);
      } else {
        c.data.push_back(Rudavi{uni(0, n - 1), uni(0, n - 1), uni(0, n - 1), uni(5, 25)});
      }
    }
    c.nrObjects = spheres;
  }
  return cases;
}

void BM_PruneBitColumns(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<Conf> cases = casesFor(n, static_cast<int>(state.range(1)));
  std::vector<bool> kept;
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(markContributingSpheres(cases[i++ % cases.size()], n, kept));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_PrunePlain(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<Conf> cases = casesFor(n, static_cast<int>(state.range(1)));
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(contributingSpheres(cases[i++ % cases.size()], n));
  state.SetItemsProcessed(state.iterations());
}

// One full evaluation of the same configurations, for scale: what a
// generation does hundreds of times.
void BM_FullEvaluation(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<Conf> cases = casesFor(n, static_cast<int>(state.range(1)));
  ColumnCube cube;
  cube.allocate(n);
  const std::vector<Proj> ref(3 * static_cast<std::size_t>(n) * n, 7);
  std::size_t i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(fastFitness(cube, cases[i++ % cases.size()], ref.data()));
  state.SetItemsProcessed(state.iterations());
}

void sizes(benchmark::internal::Benchmark* b) {
  for (int n : {50, 128})
    for (int spheres : {100, 400}) b->Args({n, spheres});
}

}  // namespace

BENCHMARK(BM_PruneBitColumns)->Apply(sizes);
BENCHMARK(BM_PrunePlain)->Apply(sizes);
BENCHMARK(BM_FullEvaluation)->Apply(sizes);

BENCHMARK_MAIN();
