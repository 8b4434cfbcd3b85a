#pragma once
// Test fixtures of the 3D programs: the projections file of a known truth.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "sphere3d/voxelbreed.h"

// Writes the z-only projections of `truth` at picture size n into `file`,
// as spherecast writes them; sets picSize and the model's buffers for n.
inline void writeTruth(const std::string& file, int n, const Conf& truth) {
  picSize = n;
  ASSERT_EQ(init(1u), 1);
  std::vector<Proj> proj(3 * static_cast<std::size_t>(n) * n);
  makeProjs(&truth, proj.data());
  testing::internal::CaptureStdout();
  ASSERT_EQ(writeProjs(file.c_str(), proj.data()), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}
