#pragma once
// What spherecast makes beside a random case: noise on the projections, a
// user's own phantom (a sphere list or a voxel volume) as the truth, and the
// array formats.

#include <cstdint>
#include <string>

#include "sphere3d/projection_arrays.h"
#include "sphere3d/voxelbreed.h"
#include "support/noise_metadata.h"
#include "support/noise_model.h"

// The noise seed when --noise-seed is not given: derived from the seed the
// generator took (the -s value or the clock): noise::defaultSeed.
std::uint32_t defaultNoiseSeed(std::uint32_t generatorSeed);

// The noisy projections of `clean` (3 n^2 values in that mode) into
// `noisy`. Three-axis: one draw per value, in file order. z only: the three
// blocks are one view counted once, so one draw per column of block 0, the
// result copied into blocks 1 and 2.
void applyNoise(const Proj* clean, Proj* noisy, int n, ProjectionMode mode,
                const noise::Model& model, std::uint32_t seed);

// The largest |coordinate| and radius of a user's sphere: the drawing forms
// c - r and c + r in an int.
inline constexpr int kMaxUserCoordinate = 1 << 24;
// The most spheres a user's list may hold.
inline constexpr int kMaxUserSpheres = 1 << 20;

// A user's sphere list (the configuration format); "" or the reason (the
// reader's, or a sphere whose centre or radius lies beyond
// kMaxUserCoordinate, or a negative radius).
std::string readUserSpheres(const std::string& path, Conf& conf);

// How the projections are written: text, or an array format under the name
// with its extension replaced (".npy", ".tif").
enum class ProjectionsFormat { kText, kNpy, kTiff };
std::string projectionsFileName(const std::string& name, ProjectionsFormat format);

// Writes projections in that format, whole; "" or the reason. Text goes
// through writeProjs (its messages on standard output); reasons of the
// array writers are returned.
std::string writeProjectionsAs(const std::string& path, const Proj* p, int n, ProjectionMode mode,
                               ProjectionsFormat format);
