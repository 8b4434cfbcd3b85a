#pragma once
// One-point crossover of the 2D reconstruction.

#include "recon2d/population.h"

// Attempts per selected individual before it is given up.
inline constexpr int kCrossAttempts = 50;

// Walks the individuals present at entry, j = 0 ... S - 1. Individual A = j
// takes part when unif_rand() < p_cross (strictly). For a taking part, up to
// kCrossAttempts attempts, each drawing in this order:
//   the partner: k = rand() % S, drawn again while k == j (partners are only
//     individuals present at entry);
//   the cut of A: 2 + rand() % (n_A - 2) when n_A >= 4, else 2 without a draw;
//   the cut of B, the same way from n_B.
// Child 1 is A[0 .. cut_A - 1] followed by B[cut_B .. n_B - 1] with A's
// coefficients; child 2 is B[0 .. cut_B - 1] followed by A[cut_A .. n_A - 1]
// with B's. Both are built and tested with cond_check; each valid one is
// appended (child 1 first, unscored) and ends A's attempts once both are
// tested. Parents are never changed.
//
// With fewer than two individuals no partner differs from the individual
// itself: nothing is drawn and nothing appended.
//
// Returns 0. When memory for the children cannot be obtained the call ends at
// once with -1 and the population holds exactly what it held at entry.
int crossOver(Population& pop, double p_cross);
