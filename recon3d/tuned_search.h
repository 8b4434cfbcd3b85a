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
//   voxel to the genetic algorithm's fifteen, and bounded by the sphere's
//   size (a move by twice its radius, a resize by its radius);
// - radii down to 1 (the genetic algorithm's operators keep 5);
// - insertion at random (with peakInsertion, at the peaks of the best
//   member's residual as well);
// - a sphere count that grows while the residual says material is missing
//   (count_criterion below) and an optional fixed upper bound (-c);
// - a local refinement of the best member that weighs the fit against the
//   sphere count and the data's noise, inserting at residual peaks and
//   removing spheres that do not pay for themselves, and that takes the
//   changes of one round that touch no projection value in common all at
//   once: two rounds of it every migration interval once the best member
//   has kBatchRefineSpheres spheres, and at the end until it stops;
// - an escape from a local optimum of that refinement, when the best has
//   stalled and at the end: a group of spheres taken out and one sphere
//   fitted to what is then missing, kept when the criterion falls.
//
// Within one generation no draw depends on a fitness: every offspring is
// made first, in member order with its draws in their fixed order, then all
// are scored on the run's threads, then they replace in order. So -j 1 and
// -j N give the same run.

#include <cstdint>
#include <string>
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
  // member of at most this many (the initial members have 1 to 10). 0: no
  // fixed bound; the count may grow as far as the residual asks.
  int sphereCap = 0;
  int islands = 8;
  int migrationInterval = 50;  // generations between two migrations
  // An island whose best has not improved over this many migrations in a
  // row is drawn afresh but for its best; 0: never.
  int restartAfter = 4;
  // With an evaluation budget: the share of it kept for the final
  // refinement; the generations stop before they would use it.
  double refineShare = 0.02;
  // The noise's mean absolute deviation per projection value when the case
  // says what it is (a Gaussian noise metadata file beside the input:
  // sigma sqrt(2 / pi)); -1: estimated from the data.
  double knownNoise = -1;
  // Whether the generations' insertions draw from the best member's residual
  // peaks as well as at random. Off: measured on cases made for it
  // (docs/generalisation.md), the peaks pull the population towards spheres
  // that patch a misfit instead of moving the misplaced ones; the refinement
  // inserts at residual peaks either way, where the count criterion decides.
  bool peakInsertion = false;
};

// The step scales of the tuned move and resize are kStepScales
// (operator_primitives.h).

// The smallest radius the tuned operators make.
inline constexpr int kTunedRadiusFloor = 1;
// Where the adaptive count bound starts, and the generations between two
// looks at the residual (a new bound, new residual peaks).
inline constexpr int kStartingCountBound = 10;
inline constexpr int kResidualInterval = 10;
// The refinement in the generations: every migration interval, this many
// rounds on the best member when it has at least this many spheres.
inline constexpr int kBatchRefineRounds = 2;
inline constexpr int kBatchRefineSpheres = 16;

// ---------------------------------------------------------------------------
// The noise and the count criterion.
//
// The noise is estimated from the data in two ways and the smaller taken,
// as a mean absolute deviation m per projection value. Both use only values
// of at least 4 (counts are never below 0, so noise on empty columns is cut
// off) and the mean of the smallest 80 % of what they measure, scaled to a
// Gaussian's mean absolute value (trimmed: a missing sphere or a sphere's
// edge makes the largest values):
// - from the input alone: white noise of deviation s gives second
//   differences v[i-1] - 2 v[i] + v[i+1] of deviation s sqrt(6) along the
//   rows of each independent block. Noise-free projections bend too, at
//   sphere edges and by their rounding to counts, so on noise-free data this
//   gives a small positive value;
// - from the residual of the best member where its drawing counts at least
//   4: once the fit is good the residual is the noise, and it is exactly 0
//   where a noise-free fit is exact.
// The criterion is a Bayesian information criterion under Laplace noise of
// scale b = max(m, 0.25) on M independent values (N^2 for z-only data, whose
// three blocks are copies, 3 N^2 for three-axis data), with 4 parameters a
// sphere: 2 L1 / (c b) + 4 k ln M, with c = 3 copies of each value for
// z-only data, 1 otherwise. In units of the fitness (divided by 2 / (c b)):
//   C = L1 + lambda k,   lambda = 2 c b ln M,
// so a sphere is worth keeping when it lowers the fitness by more than
// lambda. The floor of b keeps lambda positive on noise-free data, where a
// sphere that changes at most a few values is not worth its parameters.
struct NoiseModel {
  double meanAbsolute = 0;     // m, per projection value
  double lambda = 0;           // the criterion's price of one sphere, in fitness units
  double expectedFitness = 0;  // m * 3 N^2: the fitness of the truth, about
};
// m from the input alone (the first estimate above).
double inputNoise(const Proj* values, int n, ProjectionMode mode);
// m from a residual of 3 n^2 values (input minus drawn).
double residualNoise(const Proj* input, const Proj* drawn, int n);
NoiseModel noiseModel(double meanAbsolute, int n, ProjectionMode mode);
inline double countCriterion(const NoiseModel& m, std::int64_t fitness, int spheres) {
  return static_cast<double>(fitness) + m.lambda * spheres;
}

// Spheres at the strongest peaks of the residual input - drawn (3 n^2
// values in mode), strongest first, at most `count`: the local maxima of
// the z block's residual that are at least `least`, each with the radius of
// half its value (at least 1) and, in three-axis mode, the depth whose two
// side views miss most material; z-only data say nothing of depth, so the
// sphere lies in the middle of the longest empty run of its column in the
// drawing that `voxel` reads (pictureVoxel after makeProjs of the drawn
// configuration), or without `voxel` in the middle of the cube. No draws.
std::vector<Rudavi> residualPeaks(const Proj* input, const Proj* drawn, int n, ProjectionMode mode,
                                  int count, double least, int (*voxel)(int, int, int) = nullptr);

// ---------------------------------------------------------------------------
// The operators, each with its own draws from the standard generator and
// none other. Centres are clamped into the cube, radii into
// kTunedRadiusFloor ... picSize - 1.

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

// Whether two one-sphere changes of c (each replacing, removing or adding a
// sphere) touch no projection value in common in `mode`: the boxes around
// what each removes and adds, one voxel wider, have shadows apart in every
// view (with three views, apart along at least two axes). Then the fitness
// of c with both changes is c's changed by what each changes alone, and the
// refinement takes such changes of one round together.
bool changesApart(const Conf& c, const SphereChange& a, const SphereChange& b, ProjectionMode mode);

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
    if (!generation(run, input, pop)) return SearchEnd::kNoGeneration;
    return interrupted_ ? SearchEnd::kInterrupted : SearchEnd::kGoOn;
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
  // (the population is then unchanged). A signal or the time limit
  // (support/interrupt.h) that comes while the offspring are scored leaves
  // the population unchanged too, and step() says kInterrupted.
  bool generation(SphereRunContext& run, const ProjArray& input, SpherePopulation& pop);

  // Makes member i's offspring, with its draws in their order: crossover
  // test (partner, cuts), blend test (partner, weight), sphere-count test
  // (direction, then while below the bound: with residual peaks known
  // (peakInsertion), one draw of 0 ... peaks, a peak or, at peaks, a random
  // sphere; a random
  // sphere's four draws; or the index to remove), move test (index when
  // n > 1, scale, three shifts), resize test (index when n > 1, scale, step,
  // sign). An offspring equal to the member, or above the bound, is not
  // kept. Public for the tests.
  void makeOffspring(const SpherePopulation& pop, int i);
  const std::vector<Conf>& offspring() const { return offspring_; }
  void clearOffspring();

  // The bound on the sphere count the operators keep to now: it starts at
  // kStartingCountBound (or -c when smaller) and grows, never beyond -c,
  // while the best member sits at it, has nearly stopped improving and its
  // fitness is above what the noise explains (expectedFitness * 1.2 +
  // lambda).
  int countBound() const { return countBound_; }
  // Sets the residual peaks insertion draws from (tests; the run finds them
  // itself every kResidualInterval generations).
  void setPeaks(std::vector<Rudavi> peaks) { peaks_ = std::move(peaks); }
  const NoiseModel& noise() const { return noise_; }

  // What the end of the run should say about its result, one line each
  // without the program's name: the fixed bound reached, radii at the floor
  // or the ceiling, a fitness above what the noise explains at the end of
  // the budget, depth left open by z-only data.
  std::vector<std::string> endNotes(const ProjArray& input, const SpherePopulation& pop,
                                    bool limitReached) const override;
  const char* logHeaderExtra() const override { return ",noise,criterion"; }
  std::string logExtra(const SpherePopulation& pop) const override;

  // The island of member i and the first member of island k (k = islands
  // gives the population size), for a population of popSize.
  void layIslands(int popSize);
  int islandOf(int i) const { return islandOf_[static_cast<std::size_t>(i)]; }
  int islandStart(int k) const { return islandStart_[static_cast<std::size_t>(k)]; }
  int islandCount() const { return static_cast<int>(islandStart_.size()) - 1; }

  // The final local refinement of pop's best member: rounds of trial
  // changes (each sphere's x, y, z and r by +-1, +-2, +-4; each centre
  // coordinate by +-1 with the radius by +-1; the removal of each sphere;
  // insertions at the residual's strongest peaks), all scored on the run's
  // threads; the trial with the lowest count criterion below the current
  // one's is taken, or, when they do better, all the round's best changes
  // of each sphere that touch no projection value in common (changesApart);
  // until no trial lowers the criterion, or the budget is used; then an
  // escape (one sphere or a sphere with the smaller ones whose centres lie
  // inside it taken out, one sphere put at the strongest residual peak or
  // around the group and fitted alone by a pattern search over its centre
  // and radius), taken when it lowers the criterion, and the rounds again,
  // until no escape does. Then the
  // spheres that change no projection value are removed. The member's
  // fitness stays exact; the population's best follows it. Returns false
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
  // False when a signal or the time limit cut the scoring short (only when
  // `interruptible`).
  bool scoreOffspring(SphereRunContext& run, const SpherePopulation& pop,
                      bool interruptible = true);
  void findIslandWorst(const SpherePopulation& pop, int k);
  void migrate(SpherePopulation& pop);
  bool restartStagnant(SphereRunContext& run, SpherePopulation& pop);
  bool lookAtResidual(const ProjArray& input, const SpherePopulation& pop);
  void enter(SpherePopulation& pop, int place, Conf conf, int fitness);
  bool restoreLook(const std::vector<std::int64_t>& values, std::size_t at);
  bool refineRounds(SphereRunContext& run, const ProjArray& input, Conf& conf, int& confFitness,
                    int maxRounds, std::int64_t evaluations, int bound, bool interruptible);
  bool refineBestMidRun(SphereRunContext& run, const ProjArray& input, SpherePopulation& pop);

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
  bool interrupted_ = false;   // the last generation was cut short by a signal
  int planesFor_ = -1;         // the population size run.planes were prepared for; -1: none yet
  std::vector<int> lastBest_;  // per island, at the last migration
  std::vector<int> stagnant_;  // migrations without improvement
  int countBound_ = -1;        // -1: not set yet (the first generation sets it)
  int lastLookFitness_ = -1;   // the best fitness at the last growth look; -1: none yet
  double inputNoise_ = -1;     // m from the input; -1: not estimated yet
  NoiseModel noise_;
  std::vector<Rudavi> peaks_;  // of the best member's residual, strongest first
  std::vector<Proj> drawn_;    // scratch: the best member's projections
};
