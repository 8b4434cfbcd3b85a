// The spherecast command.

#include "gen3d/spherecast.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arrays/tiff_file.h"
#include "sphere3d/projection_arrays.h"
#include "sphere3d/projection_mode.h"
#include "sphere3d/voxelbreed.h"
#include "support/command_line.h"
#include "support/diagnostic.h"
#include "support/random.h"
#include "support/same_file.h"
#include "support/seed.h"
#include "support/whole_file.h"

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

namespace {

// The truth of the case: drawn at random, or the user's own.
struct Truth {
  bool fromVolume = false;
  Conf conf;          // the random or the user's sphere list
  VoxelArray volume;  // --volume
};

// Reads the user's phantom before anything is allocated or written; false
// after the line that says why (the file named).
bool readOwnTruth(const SpherecastSettings& settings, Truth& truth) {
  if (!settings.volumeFile.empty()) {
    truth.fromVolume = true;
    const std::string e = readVolumeFile(settings.volumeFile, truth.volume);
    if (e.empty()) return true;
    diagnostic::line("'" + settings.volumeFile + "': not a voxel volume: " + e);
    return false;
  }
  const std::string e = readUserSpheres(settings.spheresFile, truth.conf);
  if (e.empty()) return true;
  diagnostic::line("'" + settings.spheresFile + "': not a sphere configuration: " + e);
  return false;
}

// Writes one projections file in the chosen format; false after the
// messages ("Can't write projections." on standard output, the reason on
// standard error for an array file).
bool writeOneProjections(const std::string& name, const Proj* p, ProjectionMode mode,
                         ProjectionsFormat format) {
  const std::string e = writeProjectionsAs(name, p, picSize, mode, format);
  if (e.empty()) return true;
  if (format != ProjectionsFormat::kText) diagnostic::line("cannot write '" + name + "': " + e);
  std::fputs("Can't write projections.\n", stdout);
  return false;
}

// The case's files: the configuration (not for a volume) and the
// projections; in text the pair is written whole as writeCase writes it.
int writeTruthAndProjections(const SpherecastSettings& settings, const Truth& truth,
                             const std::string& projName, const Proj* p, ProjectionMode mode) {
  if (truth.fromVolume) return writeOneProjections(projName, p, mode, settings.format) ? 0 : -1;
  if (settings.format != ProjectionsFormat::kText) {
    if (!writeConf(settings.confFile.c_str(), &truth.conf)) {
      std::fputs("Can't write configuration.\n", stdout);
      return -1;
    }
    return writeOneProjections(projName, p, mode, settings.format) ? 0 : -1;
  }
  switch (writeCase(settings.confFile.c_str(), &truth.conf, projName.c_str(), p, mode)) {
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

// A noisy case: the noise-free projections first, then the case with the
// noisy ones, then the metadata file, so that the metadata only stands
// beside a complete case.
int writeNoisyCase(const SpherecastSettings& settings, const Truth& truth,
                   const std::string& projName, const Proj* clean, ProjectionMode mode,
                   std::uint32_t generatorSeed) {
  const std::uint32_t noiseSeed =
      settings.noiseSeed ? *settings.noiseSeed : defaultNoiseSeed(generatorSeed);
  std::unique_ptr<Proj[]> noisy = allocProjs(picSize);
  if (!noisy) {
    std::fputs("Can't allocate memory for projections.\n", stdout);
    diagnostic::line("the noisy projections: " + projectionsMemoryText(picSize));
    return -1;
  }
  applyNoise(clean, noisy.get(), picSize, mode, settings.noise, noiseSeed);
  const std::string cleanName = noise::noiseFreeName(projName);
  if (!writeOneProjections(cleanName, clean, mode, settings.format)) return -1;
  if (const int status = writeTruthAndProjections(settings, truth, projName, noisy.get(), mode))
    return status;
  noise::Metadata m;
  m.model = settings.noise;
  m.seed = noiseSeed;
  m.noisy = noise::baseName(projName);
  m.noisefree = noise::baseName(cleanName);
  const std::string metaName = noise::metadataName(projName);
  whole_file::Output out;
  if (out.open(metaName)) {
    std::fputs(noise::metadataText(m, "spherecast").c_str(), out.file());
    if (out.commit()) return 0;
  }
  diagnostic::line(diagnostic::file_error("write", metaName, errno));
  return -1;
}

// The files a run writes and the files it reads: no two of them may be one
// file (names compared where they lead, support/same_file.h), so that no
// output replaces an input or another output. "" or the line that says
// which two meet.
std::string outputsMeet(const SpherecastSettings& settings) {
  struct Named {
    const char* what;
    const char* option;
    std::string path;
  };
  const std::string projName = projectionsFileName(settings.outputFileName, settings.format);
  std::vector<Named> outputs = {{"projections", "-o", projName}};
  if (settings.volumeFile.empty()) outputs.push_back({"configuration", "-c", settings.confFile});
  if (settings.noise.kind != noise::Kind::kNone) {
    outputs.push_back({"noise-free projections", "beside -o", noise::noiseFreeName(projName)});
    outputs.push_back({"noise metadata", "beside -o", noise::metadataName(projName)});
  }
  std::vector<Named> inputs;
  if (!settings.spheresFile.empty())
    inputs.push_back({"sphere list", "--spheres", settings.spheresFile});
  if (!settings.volumeFile.empty()) inputs.push_back({"volume", "--volume", settings.volumeFile});
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    const Named& o = outputs[k];
    for (const Named& in : inputs)
      if (same_file::same(o.path, in.path))
        return std::string("the ") + o.what + " (" + o.option + ") would be written over '" +
               in.path + "', the " + in.what + " " + in.option + " reads; give the output " +
               "another name";
    for (std::size_t j = 0; j < k; ++j)
      if (same_file::same(o.path, outputs[j].path))
        return std::string("the ") + outputs[j].what + " (" + outputs[j].option + ") and the " +
               o.what + " (" + o.option + ") would both be written to '" + o.path +
               "'; give them names of their own";
  }
  return "";
}

// Where the picture size of the case comes from, for a message: the voxel
// volume or -p.
std::string sizeSource(const SpherecastSettings& settings, const Truth& truth) {
  if (truth.fromVolume) return "'" + settings.volumeFile + "'";
  std::string source = "-p " + std::to_string(settings.picSize);
  if (settings.picSize == INT_MAX) source += " (a size beyond int is read as INT_MAX)";
  return source;
}

}  // namespace

// The configuration and its projections are written as a pair: when either
// file cannot be written, neither replaces an earlier one, so a truth never
// stands beside projections that are not its own. Every early return
// releases what was allocated so far (RAII). A user's phantom (--spheres,
// --volume) is read before anything is written, and its refusal names the
// file; --noise adds the noise-free projections and the metadata file.
int spherecast_main(int argc, char** argv) {
  diagnostic::set_program("spherecast");
  const SpherecastSettings settings = scanSpherecastOptions(argc, argv);
  if (const auto status = command_line::open_command(settings, kHelp, kFullHelp, diagnostic::line))
    return *status;
  if (same_file::same(settings.outputFileName, settings.confFile)) {
    diagnostic::line("-o '" + settings.outputFileName + "' and -c '" + settings.confFile +
                     "' name the same file; the projections and the configuration need one each");
    return 1;
  }
  if (const std::string e = outputsMeet(settings); !e.empty()) {
    diagnostic::line(e);
    return 1;
  }
  if (settings.axes != 1 && settings.axes != 3) {
    diagnostic::line("-a " + std::to_string(settings.axes) + ": the projections have 1 or 3 axes");
    return 1;
  }
  const ProjectionMode mode =
      settings.axes == 3 ? ProjectionMode::kThreeAxis : ProjectionMode::kZOnly;
  const bool ownTruth = !settings.spheresFile.empty() || !settings.volumeFile.empty();
  Truth truth;
  if (ownTruth && !readOwnTruth(settings, truth)) return 1;
  if (truth.fromVolume) {
    picSize = truth.volume.n;
  } else {
    // The random rule needs a side of 10; a user's spheres take any side.
    if (!ownTruth && !pictureSizeSupported(settings.picSize)) {
      std::fputs(kPictureSizeTooSmall, stdout);
      diagnostic::line("-p " + std::to_string(settings.picSize) + ": " +
                       pictureSizeTooSmallText(settings.picSize));
      return 1;
    }
    picSize = settings.picSize;
  }
  if (settings.format == ProjectionsFormat::kTiff && !tiff_stack::supported()) {
    diagnostic::line(std::string("--tiff: ") + tiff_stack::kNoTiffSupport);
    return 1;
  }

  std::unique_ptr<Proj[]> proj = allocProjs(picSize);
  if (!proj) {
    std::fputs("Can't allocate memory for projections.\n", stdout);
    diagnostic::line(sizeSource(settings, truth) + ": " + projectionsMemoryText(picSize));
    return -1;
  }
  // init prints its own message, and the reason goes to standard error; the
  // command adds no message of its own and ends with 1. The clock seeds
  // plainly: only voxelbreed mixes it with a key of its own.
  const std::uint32_t generatorSeed =
      settings.seed ? seed::mix(*settings.seed) : stdgen::clock_seed();
  if (!init(generatorSeed)) {
    // init allocates the scratch projections first, then the cube.
    diagnostic::line(sizeSource(settings, truth) + ": " +
                     (tmpProj ? cubeMemoryText(picSize) : projectionsMemoryText(picSize)));
    return 1;
  }

  if (truth.fromVolume) {
    const std::vector<Proj> p = projectVolume(truth.volume, mode);
    std::copy(p.begin(), p.end(), proj.get());
  } else {
    if (!ownTruth && !genInitPop(&truth.conf, 1)) {
      std::fputs("Can't generate initial population.\n", stdout);
      diagnostic::line("the spheres of the configuration cannot be allocated");
      return 1;
    }
    makeProjs(&truth.conf, proj.get(), mode);
  }
  const std::string projName = projectionsFileName(settings.outputFileName, settings.format);
  if (settings.noise.kind != noise::Kind::kNone)
    return writeNoisyCase(settings, truth, projName, proj.get(), mode, generatorSeed);
  return writeTruthAndProjections(settings, truth, projName, proj.get(), mode);
}
