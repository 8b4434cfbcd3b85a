#pragma once
// Sphere configurations for the 3D benchmarks that look like the members of
// a real run: a truth drawn as spherecast draws it, and members whose
// spheres (radius 5 ... N / 4) lie clustered inside the truth's spheres, as
// the population's spheres gather once the search is under way. Beside each
// member, the children the generation step makes of it: one-sphere changes
// (insertion, removal, move, resize, drawn as the operators draw them) and
// a crossover child of two members. Every benchmark that scores them reads
// the same cases, so rows of different evaluators compare.

#include <array>
#include <vector>

#include "sphere3d/column_cube.h"
#include "sphere3d/projection_mode.h"
#include "sphere3d/voxelbreed.h"

struct SphereCaseSettings {
  int n = 50;  // picture size, at least 10
  ProjectionMode mode = ProjectionMode::kZOnly;
  // Spheres per member: exactly this many, except that 10 or fewer gives
  // 1 ... spheres (as the initial members have 1 to 10).
  int spheres = 10;
  int members = 64;
  unsigned seed = 1;

  bool operator==(const SphereCaseSettings&) const = default;
};

// The one-sphere changes, in the order of the generation step's operators.
enum class ChildKind { insert, remove, move, resize };
inline constexpr int kChildKinds = 4;
const char* childKindName(ChildKind kind);

// A child that differs from member `parent` by one sphere.
struct OneSphereChild {
  int parent = 0;
  SphereChange change;
  Conf child;
};

struct SphereCases {
  SphereCaseSettings settings;
  Conf truth;
  std::vector<Proj> ref;      // the truth's projections in the settings' mode
  FitnessReference prepared;  // ref as the search scores against it
  std::vector<Conf> members;
  std::vector<int> memberFitness;  // exact, against ref
  // One child of every kind per member (a removal only of members of two
  // spheres or more, as the operator makes none otherwise), by ChildKind.
  std::array<std::vector<OneSphereChild>, kChildKinds> children;
  // Member k's first half of spheres followed by member k + 1's second
  // half: as many spheres as a member has, from two of them.
  std::vector<Conf> crossovers;

  const std::vector<OneSphereChild>& of(ChildKind kind) const {
    return children[static_cast<int>(kind)];
  }
};

// Makes the cases from the settings alone: the same settings give the same
// cases. Draws from the project's generator (it reseeds it with
// settings.seed and the other settings).
SphereCases makeSphereCases(const SphereCaseSettings& settings);

// The cases of these settings, made on first use and kept for the process.
const SphereCases& sphereCasesFor(const SphereCaseSettings& settings);
