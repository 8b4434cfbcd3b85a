// Marking the deletable spheres of one configuration, the simplification's
// work: every pair tried (markDeletablePairwise) against only the pairs
// whose boxes nest (markDeletable), side by side in one run.
// items_per_second = configurations per second; compare ratios within one
// run only.
//
// Cases: for each sphere count, 16 configurations in a cube of side 50,
// centres from -5 to 54 and radii 5 to 25 (the initial draws, moved and
// resized a little), of two kinds (the second argument):
//   0, between two simplifications: every fourth sphere is an exact copy of
//      an earlier one (crossover copies spheres) and every fourth but one an
//      earlier sphere moved by a voxel and made 1 to 3 smaller, which its
//      original mostly contains;
//   1, simplified: no sphere contains another, so every sphere's containers
//      must all be ruled out (the marking's dearest case).

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "recon3d/simplify.h"
#include "sphere3d/voxelbreed.h"

namespace {

std::vector<Conf> casesFor(int spheres, bool simplified) {
  std::mt19937 rng(static_cast<unsigned>(spheres));
  auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto draw = [&] { return Rudavi{uni(-5, 54), uni(-5, 54), uni(-5, 54), uni(5, 25)}; };
  std::vector<Conf> cases(16);
  for (Conf& c : cases) {
    while (simplified && c.data.size() < static_cast<std::size_t>(spheres)) {
      const Rudavi s = draw();
      bool nests = false;
      for (const Rudavi& t : c.data) nests = nests || sphereContains(t, s) || sphereContains(s, t);
      if (!nests) c.data.push_back(s);
    }
    for (int k = 0; !simplified && k < spheres; ++k) {
      if (k % 4 == 3) {
        c.data.push_back(c.data[static_cast<std::size_t>(uni(0, k - 1))]);
      } else if (k % 4 == 2) {
        Rudavi s = c.data[static_cast<std::size_t>(uni(0, k - 1))];
        s.x += uni(-1, 1);
        s.y += uni(-1, 1);
        s.r -= uni(1, 3);
        c.data.push_back(s);
      } else {
        c.data.push_back(draw());
      }
    }
    c.nrObjects = spheres;
  }
  return cases;
}

template <bool (*mark)(const Conf&, std::vector<std::size_t>&)>
void BM_Mark(benchmark::State& state) {
  const std::vector<Conf> cases = casesFor(static_cast<int>(state.range(0)), state.range(1) == 1);
  std::vector<std::size_t> doomed;
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(mark(cases[i++ % cases.size()], doomed));
    benchmark::DoNotOptimize(doomed.data());
  }
  state.SetItemsProcessed(state.iterations());
}

void sizes(benchmark::internal::Benchmark* b) {
  for (int kind : {0, 1})
    for (int spheres : {50, 100, 300, 500}) b->Args({spheres, kind});
}

}  // namespace

BENCHMARK(BM_Mark<markDeletablePairwise>)->Name("BM_MarkPairwise")->Apply(sizes);
BENCHMARK(BM_Mark<markDeletable>)->Name("BM_MarkNestedBoxes")->Apply(sizes);

BENCHMARK_MAIN();
