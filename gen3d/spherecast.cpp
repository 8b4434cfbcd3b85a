// The spherecast command.

#include "gen3d/spherecast.h"

#include <cstdio>

#include "sphere3d/projection_mode.h"
#include "sphere3d/voxelbreed.h"

namespace {

// The help text, printed line by line in this order; its wording and
// spelling are part of the output.
constexpr const char* kHelp[] = {
    "-?             --  print this help\n",
    "-o [filename]  --  change the output filename\n",
    "-c [number]    --  change the configuration file name\n",
    "-p [number]    --  change the picture size\n",
};

}  // namespace

// The configuration file is written before the projections are computed, so
// it stays on disk when the projections file cannot be written. Every early
// return releases what was allocated so far (RAII).
int spherecast_main(int argc, char** argv) {
  const SpherecastSettings settings = scanSpherecastOptions(argc, argv);
  if (settings.help) {
    for (const char* line : kHelp) std::fputs(line, stdout);
    return 0;
  }
  if (settings.axes != 1 && settings.axes != 3) {
    std::fprintf(stderr, "spherecast: -a %d: the projections have 1 or 3 axes\n", settings.axes);
    return 1;
  }
  const ProjectionMode mode =
      settings.axes == 3 ? ProjectionMode::kThreeAxis : ProjectionMode::kZOnly;
  if (!pictureSizeSupported(settings.picSize)) {
    std::fputs(kPictureSizeTooSmall, stdout);
    return 1;
  }
  picSize = settings.picSize;

  std::unique_ptr<Proj[]> proj = allocProjs(picSize);
  if (!proj) {
    std::fputs("Can't allocate memory for projections.\n", stdout);
    return -1;
  }
  // init prints its own message; the command adds none and ends with 1.
  if (!(settings.seed ? init(*settings.seed) : init())) return 1;

  Conf conf;
  if (!genInitPop(&conf, 1)) {
    std::fputs("Can't generate initial population.\n", stdout);
    return 1;
  }
  if (!writeConf(settings.confFile.c_str(), &conf)) {
    std::fputs("Can't write configuration.\n", stdout);
    return -1;
  }
  makeProjs(&conf, proj.get(), mode);
  if (!writeProjs(settings.outputFileName.c_str(), proj.get(), mode)) {
    std::fputs("Can't write projections.\n", stdout);
    return -1;
  }
  return 0;
}
