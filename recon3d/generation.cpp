// The generation step of the 3D reconstruction.

#include "recon3d/generation.h"

#include <cstddef>
#include <cstdio>
#include <new>

#include "recon3d/allocation.h"
#include "support/random.h"

double pos_CO = 0;
double pos_m_nr = 0;
double pos_m_move = 0;
double pos_m_size = 0;
int worstfitness = 0;
int worstplace = 0;
std::vector<Conf> nG;
std::vector<int> newfitness;

namespace {

// One probability test: draws u = rand() / 32767 and passes when the
// probability is strictly greater. So P <= 0 never passes, P = 1 passes
// unless the draw is 32767, and P > 1 always passes.
bool drawPasses(double probability) {
  const double u = stdgen::rand() / static_cast<double>(stdgen::kRandMax);
  return probability > u;
}

// A shift of -15 ... +15: one draw.
int drawShift() { return stdgen::rand() % 31 - 15; }

// The sphere an operator changes: an index draw only when there is a choice.
int drawSphereIndex(int n) { return n > 1 ? stdgen::rand() % n : 0; }

int clampToCube(int c) {
  if (c < 0) return 0;
  if (c >= picSize) return picSize - 1;
  return c;
}

void release(Conf& slot) { slot = Conf{}; }

// Scores nG[k]; keeps it (returns k + 1) when keepAlways or when it is
// strictly better than the worst member, otherwise frees it (returns k).
int scoreAndKeep(const Proj* inputProj, int k, bool keepAlways) {
  newfitness[k] = calcFitness(&nG[k], inputProj);
  if (keepAlways || newfitness[k] < worstfitness) return k + 1;
  release(nG[k]);
  return k;
}

void setSpheres(Conf& slot, std::vector<Rudavi> spheres) {
  slot.nrObjects = static_cast<int>(spheres.size());
  slot.data = std::move(spheres);
}

// The four operators on member i. Every one starts from member i as it stood
// at the start of the generation. Allocation failures surface as bad_alloc
// and are turned into a result by breedMember.
int breedMemberOrThrow(const Proj* inputProj, const Conf* pop, int popSize, int i, int k) {
  const Conf& member = pop[i];
  const int n = member.nrObjects;
  const auto first = member.data.begin();

  // Crossover: a one-point cut in each parent. Child A takes both heads
  // (r1 + r2 spheres), child B both tails ((n - r1) + (m - r2) >= 2 spheres).
  // A lone member has no partner: the test is drawn, nothing else.
  if (drawPasses(pos_CO) && popSize > 1) {
    int partner;
    do {
      partner = stdgen::rand() % popSize;
    } while (partner == i);
    const Conf& other = pop[partner];
    const int m = other.nrObjects;
    const int r1 = stdgen::rand() % n;
    const int r2 = stdgen::rand() % m;
    if (r1 + r2 != 0) {
      const auto otherFirst = other.data.begin();
      std::vector<Rudavi> heads;
      heads.reserve(static_cast<std::size_t>(r1 + r2));
      heads.insert(heads.end(), first, first + r1);
      heads.insert(heads.end(), otherFirst, otherFirst + r2);
      setSpheres(nG[k], std::move(heads));
      k = scoreAndKeep(inputProj, k, true);

      std::vector<Rudavi> tails;
      tails.reserve(static_cast<std::size_t>((n - r1) + (m - r2)));
      tails.insert(tails.end(), first + r1, member.data.end());
      tails.insert(tails.end(), otherFirst + r2, other.data.end());
      setSpheres(nG[k], std::move(tails));
      k = scoreAndKeep(inputProj, k, false);
    }
  }

  // Sphere count: insert a random sphere at the end, or remove one (only
  // when at least two are there, so no configuration becomes empty).
  if (drawPasses(pos_m_nr)) {
    if (drawPasses(0.5)) {
      std::vector<Rudavi> spheres;
      spheres.reserve(static_cast<std::size_t>(n) + 1);
      spheres = member.data;
      spheres.push_back(drawRandomSphere());
      setSpheres(nG[k], std::move(spheres));
      k = scoreAndKeep(inputProj, k, false);
    } else if (n >= 2) {
      const int gone = stdgen::rand() % n;
      std::vector<Rudavi> spheres;
      spheres.reserve(static_cast<std::size_t>(n) - 1);
      spheres.insert(spheres.end(), first, first + gone);
      spheres.insert(spheres.end(), first + gone + 1, member.data.end());
      setSpheres(nG[k], std::move(spheres));
      k = scoreAndKeep(inputProj, k, false);
    }
  }

  // Move: each axis shifted by -15 ... +15, then clamped into the cube.
  if (drawPasses(pos_m_move)) {
    std::vector<Rudavi> spheres = member.data;
    Rudavi& s = spheres[static_cast<std::size_t>(drawSphereIndex(n))];
    s.x = clampToCube(s.x + drawShift());
    s.y = clampToCube(s.y + drawShift());
    s.z = clampToCube(s.z + drawShift());
    setSpheres(nG[k], std::move(spheres));
    k = scoreAndKeep(inputProj, k, false);
  }

  // Resize: radius shifted by -15 ... +15; at most 4 becomes 5, and then at
  // least picSize becomes picSize - 1.
  if (drawPasses(pos_m_size)) {
    std::vector<Rudavi> spheres = member.data;
    Rudavi& s = spheres[static_cast<std::size_t>(drawSphereIndex(n))];
    s.r += drawShift();
    if (s.r <= 4) s.r = 5;
    if (s.r >= picSize) s.r = picSize - 1;
    setSpheres(nG[k], std::move(spheres));
    k = scoreAndKeep(inputProj, k, false);
  }
  return k;
}

}  // namespace

int breedMember(const Proj* inputProj, const Conf* pop, int popSize, int i, int nrOffsp) {
  try {
    return breedMemberOrThrow(inputProj, pop, popSize, i, nrOffsp);
  } catch (const std::bad_alloc&) {
    for (int k = nrOffsp; k < nrOffsp + 5; ++k) release(nG[static_cast<std::size_t>(k)]);
    return -1;
  }
}

// An entering offspring takes the worst member's place (the member's old
// spheres are freed by the move). The worst member is then found again from
// index 0 with a strict comparison, so the lowest index wins among equal
// fitness values; when every fitness is 0, worstplace stays where it was.
// worstfitness can only fall here, so every later offspring must beat the
// worst member as it stands after the earlier replacements.
void admitOffspring(int nrOffsp, Conf* pop, int* fitness, int popSize, int* bestfitness,
                    int* bestitem) {
  for (int k = 0; k < nrOffsp; ++k) {
    Conf& offspring = nG[static_cast<std::size_t>(k)];
    const int f = newfitness[static_cast<std::size_t>(k)];
    if (f < worstfitness) {
      pop[worstplace] = std::move(offspring);
      fitness[worstplace] = f;
      if (f < *bestfitness) {
        *bestfitness = f;
        *bestitem = worstplace;
      }
      worstfitness = 0;
      for (int j = 0; j < popSize; ++j) {
        if (fitness[j] > worstfitness) {
          worstfitness = fitness[j];
          worstplace = j;
        }
      }
    }
    release(offspring);
  }
}

int nextGeneration(const Proj* inputProj, Conf* pop, int* fitness, int popSize, int* bestfitness,
                   int* bestitem) {
  // 6 * popSize is formed in size_t: popSize < 2^31, so it cannot overflow.
  const std::size_t slots = 6 * static_cast<std::size_t>(popSize);
  if (nG.size() != slots) {
    newfitness = std::vector<int>();
    if (!allocateElements(nG, slots)) {
      std::fputs("Can't allocate memory for nG.\n", stdout);
      return 0;
    }
  }
  if (newfitness.size() != slots && !allocateElements(newfitness, slots)) {
    std::fputs("Can't allocate memory for newfitness.\n", stdout);
    return 0;
  }

  int nrOffsp = 0;
  for (int i = 0; i < popSize; ++i) {
    const int kept = breedMember(inputProj, pop, popSize, i, nrOffsp);
    if (kept < 0) {
      for (int k = 0; k < nrOffsp; ++k) release(nG[static_cast<std::size_t>(k)]);
      return 0;
    }
    nrOffsp = kept;
  }
  admitOffspring(nrOffsp, pop, fitness, popSize, bestfitness, bestitem);
  return 1;
}
