// The spherecast command.

#include "gen3d/spherecast.h"

#include <cstdio>
#include <optional>
#include <string>

#include "sphere3d/projection_mode.h"
#include "sphere3d/voxelbreed.h"
#include "support/command_line.h"
#include "support/diagnostic.h"
#include "support/random.h"
#include "support/same_file.h"
#include "support/seed.h"

namespace {

// The help text, printed line by line in this order; its wording and
// spelling are part of the output.
constexpr const char* kHelp[] = {
    "-?             --  print this help\n",
    "-o [filename]  --  change the output filename\n",
    "-c [number]    --  change the configuration file name\n",
    "-p [number]    --  change the picture size\n",
};

// The whole help (-h, --help): every option, extensions included.
constexpr char kFullHelp[] =
    "usage: spherecast [OPTION]...\n"
    "Makes a test case for voxelbreed: a random configuration of spheres and its projections.\n"
    "\n"
    "Data:\n"
    "  -p N                  side of the cube, at least 10 (default 50)\n"
    "  -a, --axes N          1: projections along z only; 3: along z, y and x, with the\n"
    "                        line \"axes zyx 1\" after the values (default 1)\n"
    "\n"
    "Output:\n"
    "  -o FILE               projections file to write (default projections.txt)\n"
    "  -c FILE               configuration file to write, the truth (default Rudavi_conf.txt)\n"
    "\n"
    "Run control:\n"
    "  -s, --seed SEED       seed, a whole number (default the clock)\n"
    "  -?                    the short help\n"
    "  -h, --help            this help\n"
    "\n"
    "Example:\n"
    "  spherecast -p 64 -a 3 -s 7 -o projections.txt -c truth.txt\n";

}  // namespace

// The configuration and its projections are written as a pair: when either
// file cannot be written, neither replaces an earlier one, so a truth never
// stands beside projections that are not its own. Every early return
// releases what was allocated so far (RAII).
int spherecast_main(int argc, char** argv) {
  diagnostic::set_program("spherecast");
  const SpherecastSettings settings = scanSpherecastOptions(argc, argv);
  if (const std::optional<int> status = command_line::open_command(
          settings.complaints, settings.help, kHelp, settings.fullHelp, kFullHelp,
          [](const std::string& text) { diagnostic::line(text); }))
    return *status;
  if (same_file::same(settings.outputFileName, settings.confFile)) {
    diagnostic::line("-o '" + settings.outputFileName + "' and -c '" + settings.confFile +
                     "' name the same file; the projections and the configuration need one each");
    return 1;
  }
  if (settings.axes != 1 && settings.axes != 3) {
    diagnostic::line("-a " + std::to_string(settings.axes) + ": the projections have 1 or 3 axes");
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
  // init prints its own message; the command adds none and ends with 1. The
  // clock seeds plainly: only voxelbreed mixes it with a key of its own.
  if (!init(settings.seed ? seed::mix(*settings.seed) : stdgen::clock_seed())) return 1;

  Conf conf;
  if (!genInitPop(&conf, 1)) {
    std::fputs("Can't generate initial population.\n", stdout);
    return 1;
  }
  makeProjs(&conf, proj.get(), mode);
  switch (writeCase(settings.confFile.c_str(), &conf, settings.outputFileName.c_str(), proj.get(),
                    mode)) {
    case CaseWrite::kWritten:
      return 0;
    case CaseWrite::kConfFailed:
      std::fputs("Can't write configuration.\n", stdout);
      return -1;
    case CaseWrite::kProjsFailed:
      std::fputs("Can't write projections.\n", stdout);
      return -1;
  }
  return -1;
}
