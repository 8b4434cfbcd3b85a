#pragma once
// spherecast: makes test data for voxelbreed, one random sphere configuration
// and its projections.

#include <cstdint>
#include <optional>
#include <string>

#include "gen3d/case_extras.h"
#include "support/command_line.h"
#include "support/noise_model.h"

// The settings of one run, as the command line gives them.
struct SpherecastSettings {
  bool help = false;                               // -?
  bool fullHelp = false;                           // -h, --help
  std::string outputFileName = "projections.txt";  // -o: the projections file
  std::string confFile = "Rudavi_conf.txt";        // -c: the configuration file
  int picSize = 50;                                // -p; 0 or less becomes 50
  // -s SEED (an extension the help text predates): seed::mix(SEED) seeds the
  // generator; without it the plain clock does.
  std::optional<std::uint32_t> seed;
  command_line::Complaints complaints;  // unknown letters, values that are no number, a bad seed
  // -a: the projections' axes, 1 (z only, the file without a trailer) or 3
  // (along z, y and x, with the three-axis trailer). The command refuses
  // any other value.
  int axes = 1;
  // Long options (extensions; gen3d/case_extras.h):
  noise::Model noise;                       // --noise MODEL; kind kNone without it
  std::optional<std::uint32_t> noiseSeed;   // --noise-seed K; else defaultNoiseSeed
  std::string spheresFile;                  // --spheres FILE: the truth is this sphere list
  std::string volumeFile;                   // --volume FILE: the truth is this voxel volume
  ProjectionsFormat format = ProjectionsFormat::kText;  // --npy, --tiff
};

// The option scan, a pure function of the arguments (argv[0], the program
// name, is skipped).
SpherecastSettings scanSpherecastOptions(int argc, const char* const* argv);

// The whole command: scan, then run. Returns the exit status: 0 after the
// help text or success, 1 when the command line is refused (a -s that is no
// seed, an -a that is neither 1 nor 3) or the configuration cannot be
// generated (the picture size is below 10, init fails or genInitPop fails),
// -1 for the other failures. Warnings and the reason of a failed file go to
// standard error.
int spherecast_main(int argc, char** argv);
