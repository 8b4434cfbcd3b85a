// The benchmarks' sphere configurations (sphere_cases.h).

#include "bench/sphere_cases.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "support/random.h"
#include "support/seed.h"

namespace {

// One draw of 0 ... count - 1.
int drawBelow(int count) { return stdgen::rand() % count; }

// A sphere as spherecast and the insertion operator draw it: the centre
// anywhere in the cube, the radius 5 ... n / 2.
Rudavi drawTruthSphere(int n) {
  Rudavi s;
  s.x = drawBelow(n);
  s.y = drawBelow(n);
  s.z = drawBelow(n);
  s.r = drawBelow(n / 2 - 4) + 5;
  return s;
}

// A sphere of radius 5 ... n / 4 whose centre lies in the ball of `around`
// (drawn until an offset falls inside it), clamped into the cube.
Rudavi drawClusteredSphere(const Rudavi& around, int n) {
  const int reach = std::max(around.r, 1);
  int dx, dy, dz;
  do {
    dx = drawBelow(2 * reach + 1) - reach;
    dy = drawBelow(2 * reach + 1) - reach;
    dz = drawBelow(2 * reach + 1) - reach;
  } while (dx * dx + dy * dy + dz * dz > reach * reach);
  const auto inCube = [n](int c) { return std::clamp(c, 0, n - 1); };
  return Rudavi{inCube(around.x + dx), inCube(around.y + dy), inCube(around.z + dz),
                drawBelow(std::max(n / 4 - 4, 1)) + 5};
}

// A shift of -15 ... +15, as the move and resize operators draw it.
int drawShift() { return drawBelow(31) - 15; }

// The child of `parent` (member `index`) under `change`: the parent's
// spheres without the removed one, the added one last.
OneSphereChild childOf(const Conf& parent, int index, const SphereChange& change) {
  std::vector<Rudavi> spheres;
  for (int j = 0; j < parent.nrObjects; ++j)
    if (j != change.removed) spheres.push_back(parent.data[static_cast<std::size_t>(j)]);
  if (change.added) spheres.push_back(change.sphere);
  return OneSphereChild{index, change, confOf(std::move(spheres))};
}

}  // namespace

const char* childKindName(ChildKind kind) {
  switch (kind) {
    case ChildKind::insert:
      return "insert";
    case ChildKind::remove:
      return "remove";
    case ChildKind::move:
      return "move";
    case ChildKind::resize:
      return "resize";
  }
  return "?";
}

// The truth has 3 to 6 spheres drawn as spherecast draws them (at least
// three, so that a member's spheres spread over several clusters). Each
// member sphere picks its truth sphere by one draw. The children's changes
// follow the operators: an inserted sphere is a truth-like one anywhere in
// the cube, a move shifts each axis by -15 ... +15 and clamps it into the
// cube, a resize shifts the radius by -15 ... +15 with at most 4 raised to 5
// and n or more lowered to n - 1.
SphereCases makeSphereCases(const SphereCaseSettings& settings) {
  const int n = settings.n;
  SphereCases c;
  c.settings = settings;
  const std::uint32_t key = static_cast<std::uint32_t>(n) << 20 ^
                            static_cast<std::uint32_t>(settings.spheres) << 8 ^
                            (settings.mode == ProjectionMode::kThreeAxis ? 1u : 0u);
  stdgen::srand(seed::mix(settings.seed ^ seed::mix(key)));

  std::vector<Rudavi> truth;
  for (int k = 3 + drawBelow(4); k > 0; --k) truth.push_back(drawTruthSphere(n));
  c.truth = confOf(truth);
  ColumnCube cube;
  cube.allocate(n);
  c.ref.resize(3 * static_cast<std::size_t>(n) * n);
  drawAndProject(cube, c.truth, c.ref.data(), settings.mode);
  cube.clear();
  c.prepared.prepare(c.ref.data(), n, settings.mode);

  for (int i = 0; i < settings.members; ++i) {
    const int count =
        settings.spheres <= 10 ? 1 + drawBelow(std::max(settings.spheres, 1)) : settings.spheres;
    std::vector<Rudavi> spheres;
    for (int k = 0; k < count; ++k)
      spheres.push_back(
          drawClusteredSphere(truth[static_cast<std::size_t>(drawBelow(c.truth.nrObjects))], n));
    c.members.push_back(confOf(std::move(spheres)));
    c.memberFitness.push_back(fastFitness(cube, c.members.back(), c.prepared));
  }

  for (int i = 0; i < settings.members; ++i) {
    const Conf& parent = c.members[static_cast<std::size_t>(i)];
    const int count = parent.nrObjects;
    const auto put = [&](ChildKind kind, const SphereChange& change) {
      c.children[static_cast<int>(kind)].push_back(childOf(parent, i, change));
    };
    put(ChildKind::insert, SphereChange{-1, true, drawTruthSphere(n)});
    if (count >= 2) put(ChildKind::remove, SphereChange{drawBelow(count), false, {}});
    int index = drawBelow(count);
    Rudavi moved = parent.data[static_cast<std::size_t>(index)];
    moved.x = std::clamp(moved.x + drawShift(), 0, n - 1);
    moved.y = std::clamp(moved.y + drawShift(), 0, n - 1);
    moved.z = std::clamp(moved.z + drawShift(), 0, n - 1);
    put(ChildKind::move, SphereChange{index, true, moved});
    index = drawBelow(count);
    Rudavi resized = parent.data[static_cast<std::size_t>(index)];
    resized.r += drawShift();
    if (resized.r <= 4) resized.r = 5;
    if (resized.r >= n) resized.r = n - 1;
    put(ChildKind::resize, SphereChange{index, true, resized});

    const Conf& other = c.members[static_cast<std::size_t>((i + 1) % settings.members)];
    std::vector<Rudavi> halves(parent.data.begin(), parent.data.begin() + count / 2);
    halves.insert(halves.end(), other.data.begin() + other.nrObjects / 2, other.data.end());
    c.crossovers.push_back(confOf(std::move(halves)));
  }
  return c;
}

const SphereCases& sphereCasesFor(const SphereCaseSettings& settings) {
  static std::vector<std::unique_ptr<SphereCases>> made;
  for (const auto& c : made)
    if (c->settings == settings) return *c;
  made.push_back(std::make_unique<SphereCases>(makeSphereCases(settings)));
  return *made.back();
}
