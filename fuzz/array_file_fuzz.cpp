// The array files (.npy, TIFF) as the projections reader and the volume
// reader take them, checked against the decoder's own reading of the same
// bytes: the projections reader succeeds exactly when the array has a
// projections shape and whole values an int holds, gives those values
// (the one z view repeated into three blocks), prints nothing, leaves
// picSize alone and gives a one-line reason for every refusal; a decoded
// .npy array encodes and decodes to itself.

#include <climits>
#include <cstdint>
#include <string>

#include "arrays/array_files.h"
#include "arrays/npy_file.h"
#include "fuzz/fuzz_harness.h"
#include "fuzz/fuzz_targets.h"
#include "fuzz/projection_file_check.h"
#include "sphere3d/projection_arrays.h"
#include "sphere3d/voxelbreed.h"

namespace {

// Whether every element is a whole number an int holds.
bool allInts(const npy::Array& a) {
  if (a.kind == 'b') return false;
  for (std::size_t i = 0; i < a.count(); ++i) {
    std::int64_t v = 0;
    if (!a.whole(i, v) || v < INT_MIN || v > INT_MAX) return false;
  }
  return true;
}

}  // namespace

int fuzz_one_read_array(const std::uint8_t* data, std::size_t size) {
  static fuzz::ScratchFile file;
  file.write(data, size);

  npy::Array decoded;
  const std::string reason = readArrayFile(file.path(), decoded);
  FUZZ_CHECK(reason.find('\n') == std::string::npos, "the reason is one line");
  if (reason.empty() && npy::hasMagic(data, size)) {
    npy::Array again;
    const std::string bytes = npy::encode(decoded);
    FUZZ_CHECK(npy::decode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                           again) == "",
               "what the encoder writes is decoded");
    FUZZ_CHECK(again.shape == decoded.shape && again.kind == decoded.kind &&
                   again.itemSize == decoded.itemSize && again.bytes == decoded.bytes,
               "encode then decode gives the array back");
  }

  // A text file is the text reader's target (read_input), which keeps to
  // the sizes a fuzzer's memory holds.
  if (sniffArrayFormat(file.path()) == ArrayFormat::kText) return 0;
  const ProjectionFile got = fuzz::checkedProjectionFile(file.path());

  const int side = reason.empty() ? projectionArraySide(decoded.shape) : 0;
  const bool readable = side > 0 && allInts(decoded);
  FUZZ_CHECK((got.status == ProjectionReadStatus::kRead) == readable,
             "read exactly when the array is a projections array of ints");
  FUZZ_CHECK(readable || !got.problem.empty(), "every refusal has a reason");
  FUZZ_CHECK(got.problem.find('\n') == std::string::npos, "the projections reason is one line");
  if (readable) {
    FUZZ_CHECK(got.size == side && got.sizeRead, "the side of the shape");
    const std::size_t block = static_cast<std::size_t>(side) * side;
    const bool three = decoded.shape.size() == 3 && decoded.shape[0] == 3;
    FUZZ_CHECK(got.mode == (three ? ProjectionMode::kThreeAxis : ProjectionMode::kZOnly),
               "three blocks are three axes, one view is z only");
    for (std::size_t i = 0; i < 3 * block; ++i) {
      std::int64_t v = 0;
      decoded.whole(three ? i : i % block, v);
      FUZZ_CHECK(got.values[i] == v, "value " + std::to_string(i) + " as the array holds it");
    }
  }

  VoxelArray volume;
  const std::string volumeReason = readVolumeFile(file.path(), volume);
  FUZZ_CHECK(volumeReason.find('\n') == std::string::npos, "the volume reason is one line");
  if (volumeReason.empty()) {
    FUZZ_CHECK(reason.empty() && decoded.shape.size() == 3 &&
                   decoded.shape[0] == static_cast<std::size_t>(volume.n) &&
                   volume.voxels.size() == decoded.count(),
               "a volume exactly of the cube's shape");
    for (const std::uint8_t v : volume.voxels) FUZZ_CHECK(v <= 1, "voxels are 0 or 1");
  }
  return 0;
}
