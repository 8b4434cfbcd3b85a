#pragma once
// Sizing the run's big arrays without letting a failure escape as an
// exception: a request above the model's allocation limit, or one the
// allocator refuses, is reported as false and leaves the vector empty.

#include <cstddef>
#include <new>
#include <vector>

#include "sphere3d/voxelbreed.h"

// Makes `v` hold `count` value-initialised elements. The count is compared
// with the limit before any byte count is formed, so no size overflows.
template <class T>
bool allocateElements(std::vector<T>& v, std::size_t count) {
  v = std::vector<T>();
  if (count > kMaxAllocationBytes / sizeof(T)) return false;
  try {
    v.resize(count);
  } catch (const std::bad_alloc&) {
    v = std::vector<T>();
    return false;
  }
  return true;
}
