// Allocation failures of the generation step, the simplification and the
// command. The global allocation functions are replaced here so that every
// allocation of one chosen byte count fails; the sizes below are picked so
// that only the intended allocation has that count.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "recon3d/generation.h"
#include "recon3d/simplify.h"
#include "recon3d/voxelbreed_command.h"
#include "sphere3d/voxelbreed.h"
#include "support/random.h"
#include "test_support/program_runner.h"

// The replacements pair malloc with free; GCC cannot see that both
// functions are replaced together and warns about each free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::size_t failSize = 0;  // 0: nothing fails
int failures = 0;          // allocations refused so far
int failLimit = -1;        // refusals allowed; -1: every one
long failAt = -1;          // >= 0: the allocation of that number (from 0) fails
long allocationsCounted = 0;
}  // namespace

void* operator new(std::size_t n) {
  if (failSize != 0 && n == failSize && failures != failLimit) {
    ++failures;
    throw std::bad_alloc();
  }
  if (failAt >= 0 && allocationsCounted++ == failAt) {
    ++failures;
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept {
  return ::operator new(n, t);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Makes allocations of `bytes` fail while the object lives: every one, or
// only the first `times`.
struct FailAllocationsOf {
  explicit FailAllocationsOf(std::size_t bytes, int times = -1) {
    failSize = bytes;
    failures = 0;
    failLimit = times;
  }
  ~FailAllocationsOf() {
    failSize = 0;
    failLimit = -1;
  }
};

std::vector<int> flat(const Conf& c) {
  std::vector<int> v;
  for (const Rudavi& s : c.data) v.insert(v.end(), {s.x, s.y, s.z, s.r});
  return v;
}

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Runs the command in this process with its standard output captured.
Outcome runCommand(std::vector<std::string> args) {
  std::vector<char*> argv;
  std::string name = "voxelbreed";
  argv.push_back(name.data());
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status = voxelbreed_main(static_cast<int>(args.size()) + 1, argv.data());
  std::string out = testing::internal::GetCapturedStdout();
  return {status, std::move(out), testing::internal::GetCapturedStderr()};
}

// A projections file of picture size 14 (its 3 * 14^2 values take 2352
// bytes, the cube 2744), the values of one sphere.
class CommandAllocation : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string text = "14\n";
    for (int b = 0; b < 3; ++b) {
      for (int x = 0; x < 14; ++x) {
        for (int y = 0; y < 14; ++y) text += (x > 3 && x < 9 && y > 4 && y < 10) ? "4 " : "0 ";
      }
    }
    test_support::write_file(dir / "p.txt", text);
  }
  // popSize 37: population 37 * 32 = 1184 bytes, fitness 148, offspring
  // buffers 7104 and 888. Spheres come in multiples of 16 bytes up to 176.
  Outcome run(std::vector<std::string> more) {
    std::vector<std::string> args{
        "-i", (dir / "p.txt").string(), "-o", (dir / "r.txt").string(), "-p", "37", "-m", "3", "-s",
        "1"};
    args.insert(args.end(), more.begin(), more.end());
    return runCommand(args);
  }
  test_support::TempFolder dir;
};

static_assert(sizeof(Conf) == 32 && sizeof(int) == 4, "the chosen byte counts assume these");

TEST_F(CommandAllocation, NothingFailsWithoutInjection) {
  const Outcome o = run({"-3", "1"});
  EXPECT_EQ(o.status, 0) << o.out;
  EXPECT_NE(o.out.find("iteration: 3 - "), std::string::npos) << o.out;
}

// A population or fitness array that cannot be allocated ends the run as a
// failure (status 1), not as success; so does a failing initial population.
// Standard error names the population beside each message (the run's
// warnings come after the population stands).
TEST_F(CommandAllocation, PopulationAndFitnessArrays) {
  {
    FailAllocationsOf fail(37 * sizeof(Conf));
    const Outcome o = run({});
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(o.out, "Can't allocate memory for configurations.\n");
    EXPECT_EQ(o.err,
              "voxelbreed: the configurations of a population of 37 (-p) cannot be allocated\n");
    EXPECT_EQ(o.status, 1);
  }
  {
    // The spheres of a member of seven (the seed draws one among the 37).
    FailAllocationsOf fail(7 * sizeof(Rudavi));
    const Outcome o = run({});
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(o.out, "Can't generate initial population.\n");
    EXPECT_EQ(o.err, "voxelbreed: the spheres of a population of 37 (-p) cannot be allocated\n");
    EXPECT_EQ(o.status, 1);
  }
  {
    FailAllocationsOf fail(37 * sizeof(int));
    const Outcome o = run({});
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(o.out, "Can't allocate memory for fitness values.\n");
    EXPECT_EQ(o.err,
              "voxelbreed: the fitness values of a population of 37 (-p) cannot be allocated\n");
    EXPECT_EQ(o.status, 1);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "r.txt"));
}

TEST_F(CommandAllocation, OffspringBuffers) {
  for (const auto& [bytes, message] :
       {std::pair{6 * 37 * sizeof(Conf), "Can't allocate memory for nG.\n"},
        std::pair{6 * 37 * sizeof(int), "Can't allocate memory for newfitness.\n"}}) {
    FailAllocationsOf fail(bytes);
    const Outcome o = run({});
    EXPECT_EQ(failures, 1);
    const std::size_t best = o.out.find('\n') + 1;
    EXPECT_EQ(o.out.rfind("best fitness: ", 0), 0u) << o.out;
    EXPECT_EQ(o.out.substr(best), std::string(message) + "Can't do nextGeneration.\n");
    EXPECT_EQ(o.err,
              "voxelbreed: every probability is 0 (-1 ... -4), so the run changes nothing; give -t "
              "for the tuned search or probabilities with -1 ... -4\n"
              "voxelbreed: iteration 1: the offspring of a population of 37 (-p) cannot be "
              "allocated; no result is written\n");
    EXPECT_EQ(o.status, -1);
  }
}

// 72 bytes: the list of deletable items of a member of nine spheres (the
// seed gives one); no sphere array has that size. When it fails every time,
// the pass one configuration at a time fails as well: the run ends as a
// failure, but the best member (whose fitness no removal changes) is
// written all the same. When it fails only once (on a scoring thread under
// a memory limit, say), that second pass succeeds and the run ends as one
// without any failure: the same lines, the same result.
TEST_F(CommandAllocation, Simplification) {
  // The run breeds nothing (every probability 0), and says so.
  const std::string kIdle =
      "voxelbreed: every probability is 0 (-1 ... -4), so the run changes nothing; give -t for "
      "the tuned search or probabilities with -1 ... -4\n";
  const Outcome plain = run({});
  ASSERT_EQ(plain.status, 0);
  const std::string plainResult = test_support::read_file(dir / "r.txt");
  std::filesystem::remove(dir / "r.txt");
  {
    FailAllocationsOf fail(9 * sizeof(std::size_t));
    const Outcome o = run({});
    EXPECT_GE(failures, 1);
    const std::size_t best = o.out.find('\n') + 1;
    EXPECT_EQ(o.out.substr(best),
              "Can't allocate memory for list of deletable items.\n"
              "Can't do the simplification.\n");
    EXPECT_EQ(o.status, -1);
    EXPECT_EQ(o.err, kIdle + "voxelbreed: '" + (dir / "r.txt").string() +
                         "' holds the best member without the failed simplification\n");
    // The best of the first generation, as a count line and sphere lines.
    const std::string result = test_support::read_file(dir / "r.txt");
    EXPECT_EQ(std::count(result.begin(), result.end(), '\n'), std::stoi(result) + 1) << result;
  }
  for (int times : {1, 2}) {
    std::filesystem::remove(dir / "r.txt");
    FailAllocationsOf fail(9 * sizeof(std::size_t), times);
    const Outcome o = run({});
    EXPECT_EQ(failures, times);
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_EQ(o.out, plain.out);
    EXPECT_EQ(test_support::without_summary(o.err), kIdle);
    EXPECT_EQ(test_support::read_file(dir / "r.txt"), plainResult);
  }
}

TEST(SimplifyAllocation, EarlierConfigurationsStaySimplifiedLaterOnesUnchanged) {
  // c0: 5 spheres, 2 deletable (list 40 bytes, new array 48); c1: 3 spheres,
  // 1 deletable (list 24, new array 32); c2: 2 spheres, 1 deletable.
  const Rudavi big{10, 10, 10, 9};
  const std::vector<Conf> start{
      confOf({big, {10, 10, 10, 5}, {40, 0, 0, 5}, {11, 10, 10, 6}, {0, 40, 0, 5}}),
      confOf({big, {40, 40, 40, 5}, {9, 10, 10, 5}}), confOf({{9, 10, 10, 5}, big})};
  for (const auto& [bytes, message] :
       {std::pair{std::size_t{24}, "Can't allocate memory for list of deletable items.\n"},
        std::pair{std::size_t{32}, "Can't allocate memory for temporary data.\n"}}) {
    std::vector<Conf> pop = start;
    testing::internal::CaptureStdout();
    int result;
    {
      FailAllocationsOf fail(bytes);
      result = simplify(pop.data(), 3);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), message);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(flat(pop[0]), flat(confOf({big, {40, 0, 0, 5}, {0, 40, 0, 5}})));
    EXPECT_EQ(flat(pop[1]), flat(start[1]));
    EXPECT_EQ(flat(pop[2]), flat(start[2]));
  }
}

// The marking's scratch cannot be had (its first array, a hash table of
// 2 * 256 four-byte slots, in a thread that has not marked before): the
// marking tries every pair instead. No message, result 1, the same
// configurations.
TEST(SimplifyAllocation, MarkingWithoutItsScratch) {
  std::mt19937 rng(5);
  auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::vector<Conf> start;
  for (int c = 0; c < 12; ++c) {
    std::vector<Rudavi> spheres;
    for (int k = 0, n = uni(0, 60); k < n; ++k) {
      if (k > 0 && uni(0, 2) == 0) {
        Rudavi s = spheres[static_cast<std::size_t>(uni(0, k - 1))];
        s.x += uni(-1, 1);
        s.r -= uni(0, 2);  // 0: a copy, or a neighbour of the same radius
        spheres.push_back(s);
      } else {
        spheres.push_back({uni(0, 39), uni(0, 39), uni(0, 39), uni(5, 15)});
      }
    }
    start.push_back(confOf(spheres));
  }
  std::vector<Conf> expected = start;
  ASSERT_EQ(simplify(expected.data(), 12), 1);
  std::vector<Conf> pop = start;
  int result = 0;
  testing::internal::CaptureStdout();
  const ScoringPool::JobValues values = ScoringPool::JobValues::ofThisThread();
  std::thread([&] {
    values.take();  // the model's values are per thread
    FailAllocationsOf fail(2 * 256 * sizeof(std::uint32_t));
    result = simplify(pop.data(), 12);
  }).join();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(result, 1);
  EXPECT_GE(failures, 1);
  int changed = 0;
  for (std::size_t c = 0; c < start.size(); ++c) {
    EXPECT_EQ(flat(pop[c]), flat(expected[c])) << c;
    changed += flat(expected[c]) != flat(start[c]);
  }
  EXPECT_GE(changed, 6);
}

// An offspring whose spheres cannot be allocated stops the generation: no
// message, result 0, the population unchanged, the buffers own nothing.
TEST(GenerationAllocation, OffspringSpheres) {
  picSize = 20;
  ASSERT_EQ(init(3u), 1);
  std::vector<Proj> inputProj(3 * 20 * 20, 1);
  SpherePopulation pop;
  pop.members = {confOf({{1, 2, 3, 5}, {9, 9, 9, 6}}),
                 confOf({{1, 2, 3, 5}, {9, 9, 9, 6}, {15, 4, 8, 7}, {4, 15, 8, 5}})};
  const std::vector<Conf> start = pop.members;
  pop.fitness = {calcFitness(&pop.members[0], inputProj.data()),
                 calcFitness(&pop.members[1], inputProj.data())};
  const std::vector<int> startFitness = pop.fitness;
  worstfitness = std::max(pop.fitness[0], pop.fitness[1]) + 1000;  // every offspring would enter
  worstplace = 0;
  pop.bestfitness = 0;
  pop.bestitem = 0;
  SphereRunContext run;
  pos_m_move = 1;
  // Member 1's moved copy (4 spheres, 64 bytes) fails after member 0's (32
  // bytes) was kept; the offspring buffers take 384 and 48 bytes. The copies
  // of member 1's spheres that the fitness and planes caches would keep fail
  // first and are done without.
  testing::internal::CaptureStdout();
  int result;
  {
    FailAllocationsOf fail(4 * sizeof(Rudavi));
    result = nextGeneration(run, ProjArray{inputProj.data(), 20}, pop);
    EXPECT_GE(failures, 1);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(result, 0);
  pos_m_move = 0;
  for (std::size_t j = 0; j < start.size(); ++j) EXPECT_EQ(flat(pop.members[j]), flat(start[j]));
  EXPECT_EQ(pop.fitness, startFitness);
  for (const Conf& slot : nG) EXPECT_TRUE(slot.data.empty());
  releaseOffspringBuffers();
}

// The planes of a member of many spheres are a cache: when their memory,
// the scratch for scoring from them or their side counters cannot be had,
// the generation scores without them and comes out as it does with them.
// Three-axis projections, so that each of those has a size of its own.
TEST(GenerationAllocation, PlanesWithoutMemoryAreDoneWithout) {
  picSize = 20;
  ASSERT_EQ(init(3u), 1);
  std::vector<Proj> inputProj(3 * 20 * 20, 3);
  const ProjArray input{inputProj.data(), 20, ProjectionMode::kThreeAxis};
  std::mt19937 rng(5);
  auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::vector<Conf> start;
  for (int m = 0; m < 3; ++m) {
    std::vector<Rudavi> spheres;
    for (int k = 0; k < 20; ++k) spheres.push_back({uni(0, 19), uni(0, 19), uni(0, 19), uni(5, 7)});
    start.push_back(confOf(spheres));
  }
  const auto generation = [&](std::size_t refused) {
    SpherePopulation pop;
    pop.members = start;
    for (const Conf& c : start)
      pop.fitness.push_back(calcFitness(&c, inputProj.data(), ProjectionMode::kThreeAxis));
    worstplace = 0;
    findWorstMember(pop);
    pop.bestfitness = *std::min_element(pop.fitness.begin(), pop.fitness.end());
    pop.bestitem = 0;
    int result = 0;
    // A thread of its own, whose scratch starts empty; the model's values
    // are per thread, so it takes this one's.
    const ScoringPool::JobValues values = ScoringPool::JobValues::ofThisThread();
    std::thread([&] {
      values.take();
      ASSERT_EQ(init(3u), 1);  // its own picture, for the scoring done on it
      SphereRunContext run;
      stdgen::srand(17);
      FailAllocationsOf fail(refused);
      result = nextGeneration(run, input, pop);
      if (refused != 0) {
        EXPECT_GE(failures, 1) << refused;
      }
    }).join();
    EXPECT_EQ(result, 1) << refused;
    releaseOffspringBuffers();
    return pop;
  };
  pos_m_move = 1;
  pos_m_size = 1;
  const SpherePopulation with = generation(0);
  const std::size_t refusals[] = {
      400 * sizeof(std::uint64_t),  // a plane (and a row of the scoring scratch)
      400 * sizeof(int),            // the scratch's changes of the side counts
      20 * 64,                      // the same changes as bytes, per column
      2 * 20 * 64,                  // the side counters of the planes' drawing
  };
  for (const std::size_t refused : refusals) {
    const SpherePopulation without = generation(refused);
    ASSERT_EQ(with.size(), without.size());
    for (int j = 0; j < with.size(); ++j) {
      EXPECT_EQ(flat(with.members[static_cast<std::size_t>(j)]),
                flat(without.members[static_cast<std::size_t>(j)]))
          << refused;
      EXPECT_EQ(with.fitness[static_cast<std::size_t>(j)],
                without.fitness[static_cast<std::size_t>(j)])
          << refused;
    }
  }
  pos_m_move = 0;
  pos_m_size = 0;
}

// Every allocation of a generation refused in turn, on a thread of its own
// (so that its scratch starts empty), all four operators on and members of
// enough spheres to be scored from their planes: the generation never
// throws. It fails (0, the population as it was, no offspring held) or it
// ends exactly as it does with all the memory it asks for (the caches only
// spare work).
TEST(GenerationAllocation, EveryAllocationRefusedInTurn) {
  picSize = 20;
  ASSERT_EQ(init(3u), 1);
  std::vector<Proj> inputProj(3 * 20 * 20, 2);
  const ProjArray input{inputProj.data(), 20};
  std::mt19937 rng(9);
  auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::vector<Conf> start;
  for (int m = 0; m < 4; ++m) {
    std::vector<Rudavi> spheres;
    for (int k = 0; k < 18; ++k) spheres.push_back({uni(0, 19), uni(0, 19), uni(0, 19), uni(5, 7)});
    start.push_back(confOf(spheres));
  }
  pos_CO = pos_m_nr = pos_m_move = pos_m_size = 1;
  struct Generated {
    int result = -1;
    bool threw = false;
    bool refused = false;
    std::string out;
    SpherePopulation pop;
  };
  const auto generation = [&](long refuse) {
    Generated o;
    o.pop.members = start;
    for (const Conf& c : start) o.pop.fitness.push_back(calcFitness(&c, inputProj.data()));
    worstplace = 0;
    findWorstMember(o.pop);
    o.pop.bestfitness = *std::min_element(o.pop.fitness.begin(), o.pop.fitness.end());
    o.pop.bestitem = 0;
    const ScoringPool::JobValues values = ScoringPool::JobValues::ofThisThread();
    std::thread([&] {
      values.take();           // the model's values are per thread
      ASSERT_EQ(init(3u), 1);  // its own picture, for the scoring done on it
      SphereRunContext run;
      stdgen::srand(23);
      testing::internal::CaptureStdout();
      failures = 0;
      allocationsCounted = 0;
      failAt = refuse;
      try {
        o.result = nextGeneration(run, input, o.pop);
      } catch (...) {
        o.threw = true;
      }
      failAt = -1;
      o.refused = failures > 0;
      o.out = testing::internal::GetCapturedStdout();
    }).join();
    releaseOffspringBuffers();
    return o;
  };
  const Generated full = generation(-1);
  ASSERT_EQ(full.result, 1);
  long refused = 0;
  for (long n = 0;; ++n) {
    const Generated o = generation(n);
    if (!o.refused) break;  // the generation made fewer than n + 1 allocations
    ++refused;
    ASSERT_FALSE(o.threw) << "allocation " << n;
    if (o.result == 0) {
      for (std::size_t j = 0; j < start.size(); ++j)
        EXPECT_EQ(flat(o.pop.members[j]), flat(start[j])) << "allocation " << n;
      for (const Conf& slot : nG) EXPECT_TRUE(slot.data.empty()) << "allocation " << n;
    } else {
      ASSERT_EQ(o.result, 1) << "allocation " << n;
      EXPECT_EQ(o.out, "") << "allocation " << n;
      for (std::size_t j = 0; j < start.size(); ++j)
        EXPECT_EQ(flat(o.pop.members[j]), flat(full.pop.members[j])) << "allocation " << n;
      EXPECT_EQ(o.pop.fitness, full.pop.fitness) << "allocation " << n;
    }
  }
  EXPECT_GT(refused, 20);
  pos_CO = pos_m_nr = pos_m_move = pos_m_size = 0;
}

// An evaluation cannot fail: when there is no room to remember the spheres
// it scored, the fitness is still right and the cube still shows them.
TEST(EvaluationAllocation, FitnessAndDrawingSurviveAFailedCopy) {
  picSize = 20;
  ASSERT_EQ(init(3u), 1);
  std::vector<Proj> inputProj(3 * 20 * 20, 2);
  // 1000 copies of one sphere: more than any configuration scored before in
  // this program, so remembering them needs a new allocation of 16000 bytes.
  const Conf many = confOf(std::vector<Rudavi>(1000, Rudavi{10, 10, 10, 5}));
  const Conf one = confOf({{10, 10, 10, 5}});
  const int want = calcFitness(&one, inputProj.data());
  int got;
  {
    FailAllocationsOf fail(1000 * sizeof(Rudavi));
    got = calcFitness(&many, inputProj.data());
    EXPECT_EQ(failures, 1);
  }
  EXPECT_EQ(got, want);
  EXPECT_EQ(pictureVoxel(10, 10, 10), 1);
  EXPECT_EQ(pictureVoxel(5, 10, 10), 1);
  EXPECT_EQ(pictureVoxel(15, 10, 10), 0);
  EXPECT_EQ(pictureVoxel(0, 0, 0), 0);
}

}  // namespace
