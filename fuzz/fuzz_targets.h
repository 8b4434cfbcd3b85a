#pragma once
// The fuzz targets, one per reader of outside input. Each takes the fuzzer's
// bytes, hands them to its reader (as a file, or as an argument vector cut at
// NUL bytes for the option scans), checks what the reader promises, and
// aborts when a promise is broken. Each returns 0.

#include <cstddef>
#include <cstdint>

namespace fuzz {

using TargetFn = int (*)(const std::uint8_t* data, std::size_t size);

struct Target {
  const char* name;  // also the corpus folder fuzz/corpus/<name>/
  TargetFn run;
};

}  // namespace fuzz

// 3D projections file.
int fuzz_one_read_input(const std::uint8_t* data, std::size_t size);
// Array files (.npy, TIFF) as projections and volumes.
int fuzz_one_read_array(const std::uint8_t* data, std::size_t size);
// Circle-list files: the first configuration, and every configuration.
int fuzz_one_read_params(const std::uint8_t* data, std::size_t size);
int fuzz_one_read_more_params(const std::uint8_t* data, std::size_t size);
// 2D acquisition settings ("init.t").
int fuzz_one_read_init(const std::uint8_t* data, std::size_t size);
// The driver's control files and its measured projections.
int fuzz_one_generation_plan(const std::uint8_t* data, std::size_t size);
int fuzz_one_penalty_table(const std::uint8_t* data, std::size_t size);
int fuzz_one_run_parameters(const std::uint8_t* data, std::size_t size);
int fuzz_one_measured(const std::uint8_t* data, std::size_t size);
// The three option scans.
int fuzz_one_spherecast_options(const std::uint8_t* data, std::size_t size);
int fuzz_one_voxelbreed_options(const std::uint8_t* data, std::size_t size);
int fuzz_one_generator_options(const std::uint8_t* data, std::size_t size);
// voxelbreed's and sinoforge's checkpoints.
int fuzz_one_sphere_checkpoint(const std::uint8_t* data, std::size_t size);
int fuzz_one_pipe_checkpoint(const std::uint8_t* data, std::size_t size);

namespace fuzz {

inline constexpr Target kTargets[] = {
    {"read_input", fuzz_one_read_input},
    {"read_array", fuzz_one_read_array},
    {"read_params", fuzz_one_read_params},
    {"read_more_params", fuzz_one_read_more_params},
    {"read_init", fuzz_one_read_init},
    {"generation_plan", fuzz_one_generation_plan},
    {"penalty_table", fuzz_one_penalty_table},
    {"run_parameters", fuzz_one_run_parameters},
    {"measured", fuzz_one_measured},
    {"spherecast_options", fuzz_one_spherecast_options},
    {"voxelbreed_options", fuzz_one_voxelbreed_options},
    {"generator_options", fuzz_one_generator_options},
    {"sphere_checkpoint", fuzz_one_sphere_checkpoint},
    {"pipe_checkpoint", fuzz_one_pipe_checkpoint},
};

}  // namespace fuzz
