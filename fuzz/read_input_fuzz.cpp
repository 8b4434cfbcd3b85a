// The 3D projections file reader, checked against a plain reading of the
// same bytes: the exact message of the first step that fails (and nothing on
// success), picSize as read, and every value in file order.

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_harness.h"
#include "fuzz/fuzz_targets.h"
#include "sphere3d/voxelbreed.h"

namespace {

// Sizes whose array the reader allocates for real. Between this and the
// allocation limit a run would only spend time and memory on an array that
// the short input can never fill, so such inputs are not run; the sizes above
// the limit are, since the reader must refuse them before allocating.
constexpr long long kLargestAllocatedSize = 1024;

// picSize before each call, so that a reader that leaves it alone is told
// apart from one that stores a size.
constexpr int kUnsetSize = -424242;

struct Expected {
  std::string message;  // empty: the read succeeds
  bool size_read = false;
  int size = 0;
  std::vector<Proj> values;
};

Expected expect(const std::string& bytes) {
  Expected e;
  fuzz::RefScanner in(bytes);
  if (in.next_int(e.size) != fuzz::RefScanner::kNumber) {
    e.message = "Can't read picture size.\n";
    return e;
  }
  e.size_read = true;
  if (e.size <= 0) {
    e.message = "Wrong picture size.\n";
    return e;
  }
  const unsigned long long n = static_cast<unsigned long long>(e.size);
  if (3 * n * n > kMaxAllocationBytes / sizeof(Proj)) {
    e.message = "Can't allocate memory for projection data.\n";
    return e;
  }
  for (unsigned long long i = 0; i < 3 * n * n; ++i) {
    int v = 0;
    if (in.next_int(v) != fuzz::RefScanner::kNumber) {
      e.message = "Can't read projection data.\n";
      e.values.clear();
      return e;
    }
    e.values.push_back(v);
  }
  return e;
}

}  // namespace

int fuzz_one_read_input(const std::uint8_t* data, std::size_t size) {
  static fuzz::ScratchFile file;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const Expected e = expect(bytes);
  if (e.size_read && e.size > kLargestAllocatedSize &&
      e.message != "Can't allocate memory for projection data.\n") {
    return 0;
  }
  file.write(data, size);

  picSize = kUnsetSize;
  std::unique_ptr<Proj[]> proj;
  std::string printed;
  {
    fuzz::StdoutCapture out;
    proj = readInput(file.path());
    printed = out.text();
  }

  FUZZ_CHECK(printed == e.message, "printed \"" + printed + "\", expected \"" + e.message + "\"");
  FUZZ_CHECK((proj != nullptr) == e.message.empty(), "a result exactly when nothing failed");
  if (e.size_read) {
    FUZZ_CHECK(picSize == e.size,
               "picSize " + std::to_string(picSize) + ", read " + std::to_string(e.size));
  } else {
    FUZZ_CHECK(picSize == kUnsetSize, "picSize changed although no size was read");
  }
  if (proj) {
    FUZZ_CHECK(picSize > 0, "picSize > 0 with a result");
    const std::size_t n = static_cast<std::size_t>(picSize);
    FUZZ_CHECK(e.values.size() == 3 * n * n, "3 * picSize^2 values read");
    // Every one of the 3 * picSize^2 values is readable and is the one read.
    for (std::size_t i = 0; i < e.values.size(); ++i) {
      FUZZ_CHECK(proj[i] == e.values[i], "value " + std::to_string(i) + " is " +
                                             std::to_string(proj[i]) + ", file holds " +
                                             std::to_string(e.values[i]));
    }
  }
  return 0;
}
