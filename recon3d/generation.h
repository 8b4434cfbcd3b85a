#pragma once
// One generation of the 3D genetic algorithm: every member may give up to
// five offspring (two by crossover, one each by the sphere-count, move and
// resize mutations); offspring then replace the current worst member while
// they are strictly better than it.

#include <vector>

#include "sphere3d/voxelbreed.h"

// Operator probabilities. Written only by the voxelbreed command from its
// options (-1 ... -4) before the first generation; read by every generation.
// A value of 0 or less disables the operator, a value above 1 applies it
// always.
extern double pos_CO;      // crossover
extern double pos_m_nr;    // insert or remove one sphere
extern double pos_m_move;  // move one sphere
extern double pos_m_size;  // resize one sphere

// The population's largest fitness and the lowest index holding it. Written
// by the command's initial scan before the first generation, then only by
// the replacement phase of nextGeneration. Offspring must be strictly below
// worstfitness to be kept.
extern int worstfitness;
extern int worstplace;

// Offspring buffers: 6 * popSize slots (at most five offspring per member are
// kept, so they never fill), allocated by the first nextGeneration and reused
// by every later one; sized again only if a call comes with another popSize.
// Written only by nextGeneration and its two phases below. Between calls no
// slot of nG holds spheres.
extern std::vector<Conf> nG;
extern std::vector<int> newfitness;  // fitness of nG[k]

// Threads that score the offspring of a generation (at least 1 is used).
// Written only by the voxelbreed command from its -j option before the first
// generation; 1 until then. Any value gives the same results.
extern int scoringThreads;

// One generation over pop[0 .. popSize-1] (every member has at least one
// sphere and its fitness in fitness[]). Lowers *bestfitness / sets *bestitem
// when an entering offspring is strictly better. Returns 1, or 0 when memory
// cannot be allocated ("Can't allocate memory for nG.\n" or "Can't allocate
// memory for newfitness.\n" for the buffers, nothing for an offspring's
// spheres); the population is unchanged then.
int nextGeneration(const Proj* inputProj, Conf* pop, int* fitness, int popSize, int* bestfitness,
                   int* bestitem);

// Frees the offspring buffers and the scoring state and stops the scoring
// threads; the next nextGeneration starts afresh.
void releaseGenerationBuffers();

// The two phases of nextGeneration, for tests. The buffers must already hold
// at least nrOffsp + 5 slots.
//
// breedMember runs the four operators on member i, in order, drawing from
// the standard generator; kept offspring go to nG[nrOffsp], nG[nrOffsp + 1],
// ... and are scored into newfitness (with calcFitness, one by one). Returns the new count of kept
// offspring, or -1 when an offspring's spheres cannot be allocated (the slots
// from nrOffsp on are empty again then).
int breedMember(const Proj* inputProj, const Conf* pop, int popSize, int i, int nrOffsp);

// The replacement phase over nG[0 .. nrOffsp-1], in order; empties every slot.
void admitOffspring(int nrOffsp, Conf* pop, int* fitness, int popSize, int* bestfitness,
                    int* bestitem);
