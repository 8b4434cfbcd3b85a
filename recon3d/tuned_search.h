#pragma once
// The tuned 3D search (voxelbreed -t): the same population, fitness and
// scoring threads as the genetic algorithm of generation.h, with operators
// chosen by measurement (README, "Tuned search"):
//
// - islands: the population is cut into contiguous islands; partners are
//   drawn inside the member's island and an offspring replaces the worst
//   member of its own island; every few generations each island's best is
//   copied over the next island's worst (a ring), and an island that has
//   stopped improving is drawn afresh;
// - list-cut crossover as in the genetic algorithm, and a blend of matched
//   spheres (each sphere moves part of the way to, or past, the partner's
//   nearest sphere);
// - moves and resizes whose step scale is drawn per offspring, from one
//   voxel to the genetic algorithm's fifteen;
// - a cap on the spheres of an offspring, and the removal of spheres that
//   change no projection value;
// - a final local refinement of the best member.
//
// Within one generation no draw depends on a fitness: every offspring is
// made first, in member order with its draws in their fixed order, then all
// are scored on the run's threads, then they replace in order. So -j 1 and
// -j N give the same run.

#include <cstdint>
#include <vector>

#include "recon3d/operator_primitives.h"
#include "recon3d/population.h"
#include "recon3d/run_context.h"
#include "recon3d/search.h"
#include "sphere3d/column_cube.h"
#include "sphere3d/voxelbreed.h"

struct TunedSettings {
  // Operator probabilities per member and generation, tested in this order.
  double pCross = 0.5;   // list-cut crossover
  double pBlend = 0.5;   // blend of matched spheres
  double pCount = 0.2;   // insert or remove a sphere
  double pMove = 0.3;    // move a sphere
  double pResize = 0.3;  // resize a sphere
  // No operator makes an offspring of more than this many spheres out of a
  // member of at most this many (the initial members have 1 to 10).
  int sphereCap = 10;
  int islands = 8;
  int migrationInterval = 50;  // generations between two migrations
  // An island whose best has not improved over this many migrations in a
  // row is drawn afresh but for its best; 0: never.
  int restartAfter = 4;
  // With an evaluation budget: the share of it kept for the final
  // refinement; the generations stop before they would use it.
  double refineShare = 0.02;
};

// The step scales of the tuned move and resize are kStepScales
// (operator_primitives.h).

// ---------------------------------------------------------------------------
// The operators, each with its own draws from the standard generator and
// none other. Centres are clamped into the cube, radii into 5 ... picSize - 1,
// as the genetic algorithm's operators clamp them.

// One draw: an entry of kStepScales, from the process's sequence.
int drawStepScale();
// Three draws, x, y, z: each axis shifted by -scale ... +scale, clamped.
Rudavi drawMove(const Rudavi& s, int scale);
// Two draws, the size of the step (1 ... scale) and its sign (rand() % 2 == 0
// grows): the radius changed by that step, clamped.
Rudavi drawResize(const Rudavi& s, int scale);
// One draw: the blend weight, -0.5 ... 1.5 in steps of 0.1.
double drawBlendWeight();

// The index of the partner's sphere nearest to s (squared differences of
// x, y, z and r; the lowest index among equals). partner has a sphere.
int nearestSphere(const Conf& partner, const Rudavi& s);
// The blend of member with partner at weight w, no draws: every sphere s of
// the member whose nearest partner sphere p lies with its centre within
// max(s.r, p.r) of s's (the same object in both, most likely) becomes
// s + round(w (p - s)) in each of x, y, z and r, clamped; the others stay.
std::vector<Rudavi> blendSpheres(const Conf& member, const Conf& partner, double w);

// Whether removing sphere k from conf changes no projection value: the
// drawing without it equals the drawing with it (a removal only clears
// voxels, so equal projections mean equal drawings). `cube` is scratch,
// clear on entry and on exit.
bool sphereChangesNothing(ColumnCube& cube, const Conf& conf, int k);
// Removes, from the first sphere to the last, every sphere whose removal
// from what is left changes no projection value, and keeps at least one.
// Returns the number removed. The drawing stays the same, so does the
// fitness.
int pruneInvisibleSpheres(ColumnCube& cube, Conf& conf);

// ---------------------------------------------------------------------------

class TunedSearch final : public SphereSearch {
 public:
  explicit TunedSearch(const TunedSettings& settings) : settings_(settings) {}

  // As a search (search.h): each step is one generation, the finish the
  // refinement of the best member, reported as one more iteration. It keeps
  // every member's fitness exact and bounds the members' size itself, so it
  // does without the genetic algorithm's periodic simplification.
  SearchEnd step(SphereRunContext& run, const ProjArray& input, SpherePopulation& pop,
                 int) override {
    return generation(run, input, pop) ? SearchEnd::kGoOn : SearchEnd::kNoGeneration;
  }
  SearchEnd finish(SphereRunContext& run, const ProjArray& input, SpherePopulation& pop) override {
    return refineBest(run, input, pop) ? SearchEnd::kGoOn : SearchEnd::kNoRefinement;
  }
  bool finishIsAnIteration() const override { return true; }
  // The generations run, each island's worst member, and each island's
  // best at the last migration with the migrations it has not improved.
  std::vector<std::int64_t> saveState() const override;
  bool restoreState(const std::vector<std::int64_t>& values, int popSize) override;

  const TunedSettings& settings() const { return settings_; }

  // The evaluations the generations may still use: the run's budget less the
  // share kept for the refinement; -1 without a budget.
  std::int64_t generationEvaluationsLeft(const SphereRunContext& run) const override;

  // One generation over pop (every member has at least one sphere and its
  // exact fitness). Lowers pop.bestfitness and sets pop.bestitem when an
  // entering offspring is strictly better. Returns false when memory runs out
  // (the population is then unchanged).
  bool generation(SphereRunContext& run, const ProjArray& input, SpherePopulation& pop);

  // Makes member i's offspring, with its draws in their order: crossover
  // test (partner, cuts), blend test (partner, weight), sphere-count test
  // (direction, then the new sphere's four draws while below the cap, or the
  // index to remove), move test (index when n > 1, scale, three shifts),
  // resize test (index when n > 1, scale, step, sign). An offspring equal to
  // the member, or above the cap, is not kept. Public for the tests.
  void makeOffspring(const SpherePopulation& pop, int i);
  const std::vector<Conf>& offspring() const { return offspring_; }
  void clearOffspring();

  // The island of member i and the first member of island k (k = islands
  // gives the population size), for a population of popSize.
  void layIslands(int popSize);
  int islandOf(int i) const { return islandOf_[static_cast<std::size_t>(i)]; }
  int islandStart(int k) const { return islandStart_[static_cast<std::size_t>(k)]; }
  int islandCount() const { return static_cast<int>(islandStart_.size()) - 1; }

  // The final local refinement of pop's best member: rounds of trial
  // changes (each sphere's x, y, z and r by +-1, +-2, +-4; each centre
  // coordinate by +-1 with the radius by +-1; the removal of each sphere), all scored on the run's
  // threads; the best trial that lowers the fitness is taken, or else a removal that keeps it;
  // until no trial does, or the budget is used. Then the spheres that change no projection value
  // are removed. The member's fitness stays exact; the population's best follows it. Returns false
  // when memory runs out.
  bool refineBest(SphereRunContext& run, const ProjArray& input, SpherePopulation& pop);

 private:
  struct Origin {
    int member = 0;
    bool oneSphere = false;  // differs from the member by `change` alone
    SphereChange change;
  };
  void put(int member, std::vector<Rudavi> spheres, bool oneSphere, const SphereChange& change);
  void putChanged(int i, const Conf& member, int index, const Rudavi& changed);
  int drawPartner(int i);
  bool prepareReference(const ProjArray& input);
  void scoreOffspring(SphereRunContext& run, const SpherePopulation& pop);
  void findIslandWorst(const SpherePopulation& pop, int k);
  void migrate(SpherePopulation& pop);
  bool restartStagnant(SphereRunContext& run, SpherePopulation& pop);
  void enter(SpherePopulation& pop, int place, Conf conf, int fitness);

  TunedSettings settings_;
  FitnessReference reference_;
  std::vector<int> islandOf_;
  std::vector<int> islandStart_;
  std::vector<int> worstFitness_;  // per island
  std::vector<int> worstPlace_;
  std::vector<Conf> offspring_;
  std::vector<Origin> origins_;
  std::vector<int> fitness_;  // of offspring_[k]
  int generations_ = 0;
  int planesFor_ = -1;         // the population size run.planes were prepared for; -1: none yet
  std::vector<int> lastBest_;  // per island, at the last migration
  std::vector<int> stagnant_;  // migrations without improvement
};
