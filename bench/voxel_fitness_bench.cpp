// Evaluations per second of the 3D fitness, side by side in one run: the
// plain voxel cube in its pointer-to-pointer and its flat form, the fast
// full evaluator, the incremental scoring of one-sphere changes, and the
// throughput of the scoring pool with 1, 2 and all threads, each for z-only
// projections (axes:1) and three-axis projections (axes:3). Every benchmark
// reports items_per_second = evaluations per second; compare ratios within
// one run only.
//
// Cases: for each picture size, 256 random configurations of 1 to 10
// spheres with centres in the cube and radii 5 to 25, scored against the
// projections (in the row's mode) of another such configuration; the
// children are the search's one-sphere changes of them (insert, remove, move
// by up to 15 per axis, resize by up to 15), a quarter of each. Both modes
// score the same configurations.
//
// Members that look like a run's (sphere_cases.h): 1 to 10, 100 and 300
// spheres clustered inside a truth, at N = 50 and 128 in both modes, scored
// in full, and their children scored as the generation step makes them:
// from the parent's fitness for the one-sphere changes (counter "pays": the
// share the search scores so, the rest it scores in full), in full for the
// crossover child. Rows of a new evaluator take the same cases from
// sphereCasesFor.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "bench/sphere_cases.h"
#include "recon3d/parallel_scoring.h"
#include "sphere3d/column_cube.h"
#include "sphere3d/member_planes.h"
#include "sphere3d/plain_evaluator.h"
#include "sphere3d/voxelbreed.h"

namespace {

struct Cases {
  int n = 0;
  ProjectionMode mode = ProjectionMode::kZOnly;
  std::vector<Proj> ref;
  FitnessReference prepared;  // the reference as the search scores against it
  std::vector<Conf> parents;
  std::vector<int> parentFitness;
  std::vector<SphereChange> changes;
  std::vector<Conf> children;
};

ProjectionMode modeOf(std::int64_t axes) {
  return axes == 3 ? ProjectionMode::kThreeAxis : ProjectionMode::kZOnly;
}

const Cases& casesFor(int n, ProjectionMode mode) {
  static std::vector<std::unique_ptr<Cases>> made;
  for (const auto& c : made)
    if (c->n == n && c->mode == mode) return *c;
  Cases c;
  c.n = n;
  c.mode = mode;
  std::mt19937 rng(static_cast<unsigned>(n));
  auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto sphere = [&] { return Rudavi{uni(0, n - 1), uni(0, n - 1), uni(0, n - 1), uni(5, 25)}; };
  auto randomConf = [&] {
    std::vector<Rudavi> s;
    for (int k = uni(1, 10); k > 0; --k) s.push_back(sphere());
    return confOf(s);
  };
  ColumnCube cube;
  cube.allocate(n);
  c.ref.resize(3 * static_cast<std::size_t>(n) * n);
  drawAndProject(cube, randomConf(), c.ref.data(), mode);
  cube.clear();
  c.prepared.prepare(c.ref.data(), n, mode);
  for (int k = 0; k < 256; ++k) {
    const Conf parent = randomConf();
    const int count = parent.nrObjects;
    SphereChange change;
    const int kind = count == 1 ? (k % 2 == 0 ? 0 : 2 + k % 2) : k % 4;
    if (kind == 0) change = {-1, true, sphere()};
    if (kind == 1) change = {uni(0, count - 1), false, {}};
    if (kind >= 2) {
      const int i = uni(0, count - 1);
      Rudavi s = parent.data[static_cast<std::size_t>(i)];
      if (kind == 2) {
        s.x = std::clamp(s.x + uni(-15, 15), 0, n - 1);
        s.y = std::clamp(s.y + uni(-15, 15), 0, n - 1);
        s.z = std::clamp(s.z + uni(-15, 15), 0, n - 1);
      } else {
        s.r = std::clamp(s.r + uni(-15, 15), 5, n - 1);
      }
      change = {i, true, s};
    }
    std::vector<Rudavi> child;
    for (int j = 0; j < count; ++j)
      if (j != change.removed) child.push_back(parent.data[static_cast<std::size_t>(j)]);
    if (change.added) child.push_back(change.sphere);
    c.parentFitness.push_back(fastFitness(cube, parent, c.ref.data(), mode));
    c.parents.push_back(parent);
    c.changes.push_back(change);
    c.children.push_back(confOf(child));
  }
  made.push_back(std::make_unique<Cases>(std::move(c)));
  return *made.back();
}

const Cases& casesOf(const benchmark::State& state) {
  return casesFor(static_cast<int>(state.range(0)), modeOf(state.range(1)));
}

void BM_PlainPointerToPointer(benchmark::State& state) {
  const Cases& c = casesOf(state);
  PlainPointerCube cube(c.n);
  std::size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cube.calcFitness(c.children[k], c.ref.data(), c.mode));
    k = (k + 1) % c.children.size();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_PlainFlat(benchmark::State& state) {
  const Cases& c = casesOf(state);
  PlainFlatCube cube(c.n);
  std::size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cube.calcFitness(c.children[k], c.ref.data(), c.mode));
    k = (k + 1) % c.children.size();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_FastFull(benchmark::State& state) {
  const Cases& c = casesOf(state);
  ColumnCube cube;
  cube.allocate(c.n);
  std::size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(fastFitness(cube, c.children[k], c.prepared));
    k = (k + 1) % c.children.size();
  }
  state.SetItemsProcessed(state.iterations());
}

// The same children, scored from their parents' fitness.
void BM_Incremental(benchmark::State& state) {
  const Cases& c = casesOf(state);
  ColumnCube cube;
  cube.allocate(c.n);
  std::size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        incrementalFitness(cube, c.parents[k], c.parentFitness[k], c.changes[k], c.prepared));
    k = (k + 1) % c.children.size();
  }
  state.SetItemsProcessed(state.iterations());
}

// Full evaluations on a pool of `threads` threads (0: every processor this
// process may use): one job scores the 256 children eight times over, 2048
// evaluations, about one generation's worth, eight per task.
void BM_ParallelFull(benchmark::State& state) {
  const Cases& c = casesOf(state);
  const int wanted = state.range(2) > 0 ? static_cast<int>(state.range(2)) : availableProcessors();
  ScoringPool pool;
  const int threads = pool.start(wanted, c.n);
  constexpr int kPerTask = 8;
  constexpr int kRounds = 8;
  const int count = static_cast<int>(c.children.size());
  std::vector<int> out(static_cast<std::size_t>(count) * kRounds);
  const int tasks = count * kRounds / kPerTask;
  for (auto _ : state) {
    pool.run(tasks, [&](int t, ColumnCube& cube) {
      for (int k = t * kPerTask; k < (t + 1) * kPerTask; ++k)
        out[static_cast<std::size_t>(k)] = fastFitness(cube, c.children[k % count], c.prepared);
    });
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["threads"] = threads;
  state.SetItemsProcessed(state.iterations() * static_cast<long long>(out.size()));
}

const SphereCases& memberCasesOf(const benchmark::State& state) {
  SphereCaseSettings settings;
  settings.n = static_cast<int>(state.range(0));
  settings.mode = modeOf(state.range(1));
  settings.spheres = static_cast<int>(state.range(2));
  return sphereCasesFor(settings);
}

// Full evaluations of the configurations, in turn.
void fullEvaluations(benchmark::State& state, const SphereCases& c, const std::vector<Conf>& confs) {
  ColumnCube cube;
  cube.allocate(c.settings.n);
  std::size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(fastFitness(cube, confs[k], c.prepared));
    k = (k + 1) % confs.size();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_MemberFull(benchmark::State& state) {
  const SphereCases& c = memberCasesOf(state);
  fullEvaluations(state, c, c.members);
}

// One-sphere children of one kind, each scored from its parent's fitness.
void oneSphereChildren(benchmark::State& state, ChildKind kind) {
  const SphereCases& c = memberCasesOf(state);
  const std::vector<OneSphereChild>& children = c.of(kind);
  ColumnCube cube;
  cube.allocate(c.settings.n);
  std::size_t k = 0;
  for (auto _ : state) {
    const OneSphereChild& child = children[k];
    benchmark::DoNotOptimize(incrementalFitness(
        cube, c.members[child.parent], c.memberFitness[child.parent], child.change, c.prepared));
    k = (k + 1) % children.size();
  }
  int pays = 0;
  for (const OneSphereChild& child : children)
    pays += incrementalPays(c.members[child.parent], child.change, c.settings.n, c.settings.mode);
  state.counters["pays"] = static_cast<double>(pays) / static_cast<double>(children.size());
  state.SetItemsProcessed(state.iterations());
}

void BM_ChildInsert(benchmark::State& state) { oneSphereChildren(state, ChildKind::insert); }
void BM_ChildRemove(benchmark::State& state) { oneSphereChildren(state, ChildKind::remove); }
void BM_ChildMove(benchmark::State& state) { oneSphereChildren(state, ChildKind::move); }
void BM_ChildResize(benchmark::State& state) { oneSphereChildren(state, ChildKind::resize); }

// The members' planes (member_planes.h), drawn once per member for the
// children's rows; the build row draws them again and again.
struct PlanesOf {
  std::vector<MemberPlanes> planes;
};

const PlanesOf& planesFor(const SphereCases& c) {
  static std::vector<std::pair<const SphereCases*, std::unique_ptr<PlanesOf>>> made;
  for (const auto& [cases, planes] : made)
    if (cases == &c) return *planes;
  auto p = std::make_unique<PlanesOf>();
  ColumnCube cube;
  cube.allocate(c.settings.n);
  p->planes.resize(c.members.size());
  for (std::size_t k = 0; k < c.members.size(); ++k)
    p->planes[k].build(c.members[k], c.settings.n, c.settings.mode, cube);
  made.emplace_back(&c, std::move(p));
  return *made.back().second;
}

void BM_PlanesBuild(benchmark::State& state) {
  const SphereCases& c = memberCasesOf(state);
  ColumnCube cube;
  cube.allocate(c.settings.n);
  MemberPlanes planes;
  std::size_t k = 0;
  for (auto _ : state) {
    planes.build(c.members[k], c.settings.n, c.settings.mode, cube);
    benchmark::DoNotOptimize(planes.valid());
    k = (k + 1) % c.members.size();
  }
  state.SetItemsProcessed(state.iterations());
}

// One-sphere children of one kind, each scored from its parent's planes.
void planesChildren(benchmark::State& state, ChildKind kind) {
  const SphereCases& c = memberCasesOf(state);
  const std::vector<OneSphereChild>& children = c.of(kind);
  const PlanesOf& p = planesFor(c);
  ColumnCube cube;
  cube.allocate(c.settings.n);
  std::size_t k = 0;
  for (auto _ : state) {
    const OneSphereChild& child = children[k];
    benchmark::DoNotOptimize(p.planes[child.parent].childFitness(
        c.members[child.parent], c.memberFitness[child.parent], child.change, c.prepared, cube));
    k = (k + 1) % children.size();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_PlanesInsert(benchmark::State& state) { planesChildren(state, ChildKind::insert); }
void BM_PlanesRemove(benchmark::State& state) { planesChildren(state, ChildKind::remove); }
void BM_PlanesMove(benchmark::State& state) { planesChildren(state, ChildKind::move); }
void BM_PlanesResize(benchmark::State& state) { planesChildren(state, ChildKind::resize); }

void BM_ChildCrossover(benchmark::State& state) {
  const SphereCases& c = memberCasesOf(state);
  fullEvaluations(state, c, c.crossovers);
}

// Each size in both modes, z only first.
void sizes(benchmark::internal::Benchmark* b) {
  for (int n : {50, 128, 200})
    for (int axes : {1, 3}) b->Args({n, axes});
  b->ArgNames({"n", "axes"});
}

void sizesAndThreads(benchmark::internal::Benchmark* b) {
  for (int n : {50, 128, 200})
    for (int axes : {1, 3})
      for (int t : {1, 2, 0}) b->Args({n, axes, t});
  b->ArgNames({"n", "axes", "threads"});
  b->UseRealTime();
}

// The members' sizes: 10 stands for 1 to 10 spheres.
void sizesAndSpheres(benchmark::internal::Benchmark* b) {
  for (int n : {50, 128})
    for (int axes : {1, 3})
      for (int spheres : {10, 100, 300}) b->Args({n, axes, spheres});
  b->ArgNames({"n", "axes", "spheres"});
}

BENCHMARK(BM_PlainPointerToPointer)->Apply(sizes);
BENCHMARK(BM_PlainFlat)->Apply(sizes);
BENCHMARK(BM_FastFull)->Apply(sizes);
BENCHMARK(BM_Incremental)->Apply(sizes);
BENCHMARK(BM_ParallelFull)->Apply(sizesAndThreads);
BENCHMARK(BM_MemberFull)->Apply(sizesAndSpheres);
BENCHMARK(BM_ChildInsert)->Apply(sizesAndSpheres);
BENCHMARK(BM_ChildRemove)->Apply(sizesAndSpheres);
BENCHMARK(BM_ChildMove)->Apply(sizesAndSpheres);
BENCHMARK(BM_ChildResize)->Apply(sizesAndSpheres);
BENCHMARK(BM_ChildCrossover)->Apply(sizesAndSpheres);
BENCHMARK(BM_PlanesBuild)->Apply(sizesAndSpheres);
BENCHMARK(BM_PlanesInsert)->Apply(sizesAndSpheres);
BENCHMARK(BM_PlanesRemove)->Apply(sizesAndSpheres);
BENCHMARK(BM_PlanesMove)->Apply(sizesAndSpheres);
BENCHMARK(BM_PlanesResize)->Apply(sizesAndSpheres);

}  // namespace

BENCHMARK_MAIN();
