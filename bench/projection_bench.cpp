// The 2D projectors side by side in one run: the portable walk, the AVX2
// walk, and the AVX2 walk with a chord memo (the programs' calls), for proj
// at every angle (what the exact scorer does per candidate) and proj_fast
// with all angles at once (the default scorer), at 2, 4 and 6 angles spread
// evenly over 180 degrees, on the standard detector of a picture of 100.
// items_per_second = candidates projected per second; compare ratios within
// one run only. The cases cycle, so with the memo every pipe is remembered
// and only the inclusions are walked: a search's candidates find their pipe
// in the memo about 99 times in 100 (a default run with the exact scorer).
//
// Cases: 16 pipes of the kind a search scores: the wall inside the
// picture, the bore inside it, four inclusions inside the bore.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "acquisition2d/projection.h"
#include "acquisition2d/projection_walk.h"

namespace {

constexpr int kPicture = 100;

std::vector<CircConf> cases() {
  std::mt19937 rng(2024);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<CircConf> out(16);
  for (CircConf& c : out) {
    const double r0 = 30 + 18 * u(rng);
    const double x0 = r0 + u(rng) * (kPicture - 2 * r0);
    const double y0 = r0 + u(rng) * (kPicture - 2 * r0);
    const double r1 = r0 * (0.5 + 0.4 * u(rng));
    c.data = {{x0, y0, r0}, {x0 + 0.5, y0 - 0.5, r1}};
    for (int k = 0; k < 4; ++k) {
      const double r = 1 + u(rng) * (r1 / 3 - 1);
      const double a = 2 * 3.141592653589793 * u(rng);
      const double off = (r1 - r) * u(rng);
      c.data.push_back({x0 + off * std::cos(a), y0 + off * std::sin(a), r});
    }
    c.nr_objects = static_cast<int>(c.data.size());
    c.lac_cyl = 1.0;
    c.lac_circ = 2.0;
  }
  return out;
}

std::vector<double> angles_for(int count) {
  std::vector<double> a;
  for (int k = 0; k < count; ++k) a.push_back(180.0 * k / count);
  return a;
}

const ProjKernel kKernels[] = {ProjKernel::kPortable, ProjKernel::kAvx2, ProjKernel::kAvx2};

// range(0): the form (0 portable, 1 AVX2, 2 AVX2 and a memo); range(1): the
// angles.
void BM_ProjEveryAngle(benchmark::State& state) {
  const ProjKernel kernel = kKernels[state.range(0)];
  if (!proj_kernel_available(kernel)) {
    state.SkipWithError("this processor cannot run the form");
    return;
  }
  const std::vector<CircConf> confs = cases();
  const std::vector<double> angles = angles_for(static_cast<int>(state.range(1)));
  const auto memo = std::make_unique<ChordMemo>();
  ChordMemo* const use = state.range(0) == 2 ? memo.get() : nullptr;
  std::vector<Projection> views(angles.size());
  const double hi = kPicture - 1.0;
  const double centre = (kPicture - 1.0) / 2;
  std::size_t i = 0;
  for (auto _ : state) {
    const CircConf& conf = confs[i++ % confs.size()];
    for (std::size_t k = 0; k < angles.size(); ++k) {
      proj(views[k], conf, angles[k], 0.0, hi, centre, centre, 1.0, kernel, use);
    }
    benchmark::DoNotOptimize(views.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(std::string(proj_kernel_name(kernel)) + (use != nullptr ? "+memo" : ""));
}

void BM_ProjFast(benchmark::State& state) {
  const ProjKernel kernel = kKernels[state.range(0)];
  if (!proj_kernel_available(kernel)) {
    state.SkipWithError("this processor cannot run the form");
    return;
  }
  const std::vector<CircConf> confs = cases();
  const std::vector<double> angles = angles_for(static_cast<int>(state.range(1)));
  std::vector<Projection> views(angles.size());
  const auto memo = std::make_unique<ChordMemo>();
  ChordMemo* const use = state.range(0) == 2 ? memo.get() : nullptr;
  std::vector<Projection*> items;
  for (Projection& v : views) items.push_back(&v);
  const double hi = kPicture - 1.0;
  const double centre = (kPicture - 1.0) / 2;
  std::size_t i = 0;
  for (auto _ : state) {
    const CircConf& conf = confs[i++ % confs.size()];
    proj_fast(items.data(), conf, angles.data(), static_cast<int>(angles.size()), 0.0, hi, centre,
              centre, 1.0, kernel, use);
    benchmark::DoNotOptimize(views.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(std::string(proj_kernel_name(kernel)) + (use != nullptr ? "+memo" : ""));
}

// The three rows next to each other for each angle count.
void kernels_and_angles(benchmark::internal::Benchmark* b) {
  for (int angles : {2, 4, 6}) {
    for (int kernel : {0, 1, 2}) b->Args({kernel, angles});
  }
}

BENCHMARK(BM_ProjEveryAngle)->Apply(kernels_and_angles);
BENCHMARK(BM_ProjFast)->Apply(kernels_and_angles);

}  // namespace

BENCHMARK_MAIN();
