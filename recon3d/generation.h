#pragma once
// One generation of the 3D genetic algorithm: every member may give up to
// five offspring (two by crossover, one each by the sphere-count, move and
// resize mutations); offspring then replace the current worst member while
// they are strictly better than it.

#include <vector>

#include "recon3d/population.h"
#include "recon3d/run_context.h"
#include "sphere3d/voxelbreed.h"

// The values below are the programs' process-wide values of the generation
// step, kept per thread as the sphere model's are (sphere3d/voxelbreed.h):
// the scoring threads read the scalars as the thread that runs the job has
// them (recon3d/parallel_scoring.h) and write offspring into its buffers.

// Operator probabilities. Written only by the voxelbreed command from its
// options (-1 ... -4) before the first generation; read by every generation.
// A value of 0 or less disables the operator, a value above 1 applies it
// always.
extern thread_local constinit double pos_CO RECONBENCH_PER_THREAD;    // crossover
extern thread_local constinit double pos_m_nr RECONBENCH_PER_THREAD;  // insert or remove one sphere
extern thread_local constinit double pos_m_move RECONBENCH_PER_THREAD;  // move one sphere
extern thread_local constinit double pos_m_size RECONBENCH_PER_THREAD;  // resize one sphere

// The population's largest fitness and the lowest index holding it. Written
// by the command's initial scan before the first generation, then only by
// the replacement phase of nextGeneration. Offspring must be strictly below
// worstfitness to be kept.
extern thread_local constinit int worstfitness RECONBENCH_PER_THREAD;
extern thread_local constinit int worstplace RECONBENCH_PER_THREAD;

// Offspring buffers: 6 * popSize slots (at most five offspring per member are
// kept, so they never fill), allocated by the first nextGeneration and reused
// by every later one; sized again only if a call comes with another popSize.
// Written only by nextGeneration and its phases below. Between calls no slot
// of nG holds spheres.
extern thread_local std::vector<Conf> nG RECONBENCH_PER_THREAD;
extern thread_local std::vector<int> newfitness RECONBENCH_PER_THREAD;  // fitness of nG[k]

// Searches pop's worst member from index 0 into worstfitness and worstplace:
// worstfitness starts at 0 and a strictly greater fitness takes over, so the
// lowest index wins among equal values and, when every fitness is 0,
// worstplace keeps its value.
void findWorstMember(const SpherePopulation& pop);

// One generation over pop (every member has at least one sphere and its
// fitness), scored against `input` with the run's threads. Lowers
// pop.bestfitness and sets pop.bestitem when an entering offspring is
// strictly better. Returns 1, or 0 when memory cannot be allocated ("Can't
// allocate memory for nG.\n" or "Can't allocate memory for newfitness.\n"
// for the buffers, nothing for an offspring's spheres); the population is
// unchanged then. Returns kGenerationInterrupted, the run as before the
// generation (population, evaluations, known fitness values, the generator's
// state), when SIGINT, SIGTERM or the
// time limit (support/interrupt.h) came while its offspring were scored:
// the scoring threads stop at their next member, so that the run answers
// within the time a few members take.
inline constexpr int kGenerationInterrupted = 2;
int nextGeneration(SphereRunContext& run, const ProjArray& input, SpherePopulation& pop);

// The exact fitness the run knows for each member of pop as it stands (-1
// where it knows none), and the same taken back into a run for its input:
// what a checkpoint keeps of run.known, so that a resumed run evaluates
// (and counts) exactly what the run never stopped would. The entries of
// members changed since they were scored are never used again, so they
// are kept as -1. restoreKnownFitness returns false when the memory for
// them cannot be had; the run then evaluates as without them.
std::vector<int> knownFitnessOf(const SphereRunContext& run, const SpherePopulation& pop);
bool restoreKnownFitness(SphereRunContext& run, const ProjArray& input, const SpherePopulation& pop,
                         const std::vector<int>& known);

// Frees nG and newfitness; the next nextGeneration allocates them afresh.
void releaseOffspringBuffers();

// The phases of nextGeneration, in their order. The tests also run them one
// member at a time, scoring each offspring as it is made, as the plain form
// of the step.
//
// makeOffspring runs the four operators on member i, drawing from the
// standard generator in their fixed order; the offspring go to nG[k],
// nG[k + 1], ... unscored, their origins to origin[0], origin[1], ... Every
// operator starts from member i as it stood at the start of the generation.
// Returns the index after the last offspring. Allocation failures surface
// as bad_alloc. nG must have room for five more from k.
int makeOffspring(const std::vector<Conf>& members, int i, int k, OffspringOrigin* origin);

// makeOffspring's draws and origins without the spheres: nG is not touched,
// and no sphere of a member is read (the origins of moves and resizes are
// settled later). Returns the index after the last offspring.
int planOffspring(const std::vector<Conf>& members, int i, int k, OffspringOrigin* origin);

// Puts in `o.change.sphere` the sphere of a move or resize from the member
// as it stood when `o` was made; nothing to do for other offspring or when
// done before. Scoring and assembleOffspring read `o.change` only after it.
void settleOrigin(const std::vector<Conf>& members, OffspringOrigin& o);

// The spheres of the offspring made by `o` (settled) from `members` (as
// they stood when it was made) into `spheres`, whose memory is reused.
// Allocation failures surface as bad_alloc.
void assembleOffspring(const std::vector<Conf>& members, const OffspringOrigin& o,
                       std::vector<Rudavi>& spheres);

// Keeps, in order, the scored offspring nG[first .. end-1] (origins from
// origin[0]) that crossover keeps always and those strictly better than the
// worst member; frees the others. Returns the new count.
int keepBetter(int first, int end, const OffspringOrigin* origin);

// The replacement phase over nG[0 .. nrOffsp-1], in order; empties every
// slot. With `known`, the fitness of each entering offspring is kept there
// as an exact value for the next generations.
void replaceWorst(int nrOffsp, SpherePopulation& pop, KnownFitness* known);
