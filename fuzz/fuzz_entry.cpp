// The libFuzzer entry of one target; FUZZ_TARGET_FN names its function.

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return FUZZ_TARGET_FN(data, size);
}
