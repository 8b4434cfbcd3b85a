// The operators of the 3D genetic algorithm: the plan of each member's
// offspring with its draws in their fixed order, and the assembly of an
// offspring's spheres from its origin.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "recon3d/generation.h"
#include "recon3d/generation_steps.h"
#include "recon3d/operator_primitives.h"
#include "support/random.h"

namespace {

void setSpheres(Conf& slot, std::vector<Rudavi> spheres) {
  slot.nrObjects = static_cast<int>(spheres.size());
  slot.data = std::move(spheres);
}

// Where one member's offspring go: the next free slots of nG and their
// origins. The plan of a generation records the origins alone; the spheres
// are assembled from them later, where they are needed.
class OffspringSlots {
 public:
  OffspringSlots(int member, int k, OffspringOrigin* origin)
      : member_(member), k_(k), origin_(origin) {}

  void put(OffspringOrigin o) {
    o.member = member_;
    *origin_++ = o;
    ++k_;
  }
  // The index after the last offspring put.
  int end() const { return k_; }

 private:
  int member_;
  int k_;
  OffspringOrigin* origin_;
};

// Crossover of member i, after its test passed: the partner is drawn until
// it differs from i, then the cut points r1 = rand() % n and r2 = rand() % m.
// Child A takes both heads (r1 + r2 spheres), child B both tails
// ((n - r1) + (m - r2) >= 2 spheres); A is kept whatever its fitness. Both
// cuts at 0 make no child.
template <class Draws>
void crossover(Draws& draws, const std::vector<Conf>& members, int i, OffspringSlots& out) {
  const int popSize = static_cast<int>(members.size());
  const Conf& member = members[static_cast<std::size_t>(i)];
  const int n = member.nrObjects;
  int partner;
  do {
    partner = draws.rand() % popSize;
  } while (partner == i);
  const Conf& other = members[static_cast<std::size_t>(partner)];
  const int m = other.nrObjects;
  const int r1 = draws.rand() % n;
  const int r2 = draws.rand() % m;
  if (r1 + r2 == 0) return;
  OffspringOrigin child;
  child.partner = partner;
  child.cut = r1;
  child.partnerCut = r2;
  child.keepAlways = true;
  out.put(child);
  child.keepAlways = false;
  out.put(child);
}

// Sphere-count mutation, after its test passed: a second test with 0.5
// decides the direction. Insertion appends a random sphere (four draws, as
// genInitPop draws them); removal draws the index of the sphere to drop,
// only when at least two are there, so no configuration becomes empty.
template <class Draws>
void changeSphereCount(Draws& draws, const Conf& member, OffspringSlots& out) {
  const int n = member.nrObjects;
  if (drawPasses(draws, 0.5)) {
    const Rudavi added = drawRandomSphere(draws);
    out.put(OffspringOrigin{0, false, true, SphereChange{-1, true, added}});
  } else if (n >= 2) {
    const int gone = draws.rand() % n;
    out.put(OffspringOrigin{0, false, true, SphereChange{gone, false, {}}});
  }
}

// One sphere of the member, its index drawn when there is a choice, to be
// changed by `count` shifts drawn after it (settleOrigin applies them).
template <class Draws>
void changeOneSphere(Draws& draws, const Conf& member, OffspringSlots& out,
                     OffspringOrigin::Shift shift, int count) {
  OffspringOrigin o{0, false, true,
                    SphereChange{drawSphereIndex(draws, member.nrObjects), true, {}}};
  o.shift = shift;
  for (int j = 0; j < count; ++j) o.shifts[j] = static_cast<std::int8_t>(drawShift(draws));
  out.put(o);
}

// Move mutation, after its test passed: x, y and z, in this order, each
// shifted by -15 ... +15, then clamped into the cube.
template <class Draws>
void moveSphere(Draws& draws, const Conf& member, OffspringSlots& out) {
  changeOneSphere(draws, member, out, OffspringOrigin::Shift::move, 3);
}

// Resize mutation, after its test passed: the radius shifted by -15 ... +15;
// at most 4 becomes 5, and then at least picSize becomes picSize - 1.
template <class Draws>
void resizeSphere(Draws& draws, const Conf& member, OffspringSlots& out) {
  changeOneSphere(draws, member, out, OffspringOrigin::Shift::resize, 1);
}

// The sphere a move or resize makes, as the operators change it.
Rudavi shiftedSphere(const std::vector<Conf>& members, const OffspringOrigin& o) {
  const Conf& member = members[static_cast<std::size_t>(o.member)];
  Rudavi s = member.data[static_cast<std::size_t>(o.change.removed)];
  if (o.shift == OffspringOrigin::Shift::move) {
    s.x = clampCentre(s.x + o.shifts[0]);
    s.y = clampCentre(s.y + o.shifts[1]);
    s.z = clampCentre(s.z + o.shifts[2]);
  } else {
    s.r = clampRadius(s.r + o.shifts[0]);
  }
  return s;
}

// Each operator's probability test is drawn whether or not an earlier one
// passed; a lone member has no partner, so its crossover test is drawn and
// nothing else.
template <class Draws>
int planOffspringFrom(Draws& draws, const std::vector<Conf>& members, int i, int k,
                      OffspringOrigin* origin) {
  const Conf& member = members[static_cast<std::size_t>(i)];
  OffspringSlots out(i, k, origin);
  if (drawPasses(draws, pos_CO) && members.size() > 1) crossover(draws, members, i, out);
  if (drawPasses(draws, pos_m_nr)) changeSphereCount(draws, member, out);
  if (drawPasses(draws, pos_m_move)) moveSphere(draws, member, out);
  if (drawPasses(draws, pos_m_size)) resizeSphere(draws, member, out);
  return out.end();
}

}  // namespace

int planOffspring(const std::vector<Conf>& members, int i, int k, OffspringOrigin* origin) {
  stdgen::ProcessSequence draws;
  return planOffspringFrom(draws, members, i, k, origin);
}

int generation_steps::replanOffspring(std::uint32_t state, const std::vector<Conf>& members, int i,
                                      int k, OffspringOrigin* origin) {
  stdgen::Sequence draws(state);
  return planOffspringFrom(draws, members, i, k, origin);
}

void settleOrigin(const std::vector<Conf>& members, OffspringOrigin& o) {
  if (o.shift == OffspringOrigin::Shift::none) return;
  o.change.sphere = shiftedSphere(members, o);
  o.shift = OffspringOrigin::Shift::none;
}

void assembleOffspring(const std::vector<Conf>& members, const OffspringOrigin& o,
                       std::vector<Rudavi>& spheres) {
  const Conf& member = members[static_cast<std::size_t>(o.member)];
  const auto first = member.data.begin();
  spheres.clear();
  if (!o.oneSphere) {
    const Conf& other = members[static_cast<std::size_t>(o.partner)];
    const auto otherFirst = other.data.begin();
    if (o.keepAlways) {
      spheres.insert(spheres.end(), first, first + o.cut);
      spheres.insert(spheres.end(), otherFirst, otherFirst + o.partnerCut);
    } else {
      spheres.insert(spheres.end(), first + o.cut, member.data.end());
      spheres.insert(spheres.end(), otherFirst + o.partnerCut, other.data.end());
    }
    return;
  }
  const SphereChange& c = o.change;
  if (c.removed < 0) {
    spheres.insert(spheres.end(), member.data.begin(), member.data.end());
    spheres.push_back(c.sphere);
  } else if (!c.added) {
    spheres.insert(spheres.end(), first, first + c.removed);
    spheres.insert(spheres.end(), first + c.removed + 1, member.data.end());
  } else {
    spheres.insert(spheres.end(), member.data.begin(), member.data.end());
    spheres[static_cast<std::size_t>(c.removed)] = c.sphere;
  }
}

int makeOffspring(const std::vector<Conf>& members, int i, int k, OffspringOrigin* origin) {
  const int end = planOffspring(members, i, k, origin);
  for (int j = k; j < end; ++j) {
    settleOrigin(members, origin[j - k]);
    std::vector<Rudavi> spheres;
    assembleOffspring(members, origin[j - k], spheres);
    setSpheres(nG[static_cast<std::size_t>(j)], std::move(spheres));
  }
  return end;
}
