#pragma once
// What every fuzz target that reads a projections file checks of
// readProjectionFile, whatever the file holds: it prints nothing and leaves
// picSize alone.

#include <string>

#include "fuzz/fuzz_harness.h"
#include "sphere3d/voxelbreed.h"

namespace fuzz {

// picSize before each call, so that a reader that leaves it alone is told
// apart from one that stores a size.
inline constexpr int kUnsetSize = -424242;

// readProjectionFile(path), with picSize set to kUnsetSize before and
// checked after, and nothing printed on standard output.
inline ProjectionFile checkedProjectionFile(const char* path) {
  picSize = kUnsetSize;
  ProjectionFile got;
  {
    StdoutCapture out;
    got = readProjectionFile(path);
    FUZZ_CHECK(out.text().empty(), "readProjectionFile printed \"" + out.text() + "\"");
  }
  FUZZ_CHECK(picSize == kUnsetSize, "readProjectionFile changed picSize");
  return got;
}

}  // namespace fuzz
