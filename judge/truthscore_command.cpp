/*
 * Turns truthscore's arguments into a checked request, loads and scores a 3D or 2D case, and
 * prints its scores. runTruthscore answers help and usage errors itself and otherwise hands over
 * to run3d or run2d. Both keep one order: refuse picture names that would hit an input, load,
 * compare the planned arrays with the files read, warn, score, write pictures and arrays, and
 * print the scores last. An error ends the run with status 1, while a warning goes to the error
 * stream and changes neither status nor scores. The 2D side reads the shared pic_size after
 * loadCase2d has run.
 */
#include "judge/truthscore_command.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "acquisition2d/image_output.h"
#include "arrays/array_files.h"
#include "arrays/tiff_file.h"
#include "geometry2d/picture_settings.h"
#include "judge/array_outputs.h"
#include "judge/pictures.h"
#include "judge/scores2d.h"
#include "judge/scores3d.h"
#include "judge/voxel_volume.h"
#include "sphere3d/projection_arrays.h"
#include "support/command_line.h"
#include "support/same_file.h"

namespace {

// The option letters of truthscore's table; the long-only ones are codes of
// their own (support/command_line.h).
enum : char {
  // The codes count up from kLongOnly, so a new one belongs after it, where it stays apart from
  // the letters '?' and 'h'. The callbacks of the scan compare against these values.
  kCsv = command_line::kLongOnly,
  kPng,
  kPenalty,
  kParameters,
  kVolumes,
  kProjections,
  kNpy,
  kTiff
};

// An entry marked true takes a value and is handled by the value callback below; the others arrive
// in flag. --help shares its code with -h, so both ask for the full help.
constexpr command_line::LongOption kLongOptions[] = {
    {"csv", kCsv},
    {"png", kPng, true},
    {"penalty", kPenalty, true},
    {"parameters", kParameters, true},
    {"volumes", kVolumes, true},
    {"projections", kProjections, true},
    {"npy", kNpy},
    {"tiff", kTiff},
    {"help", 'h'},
};

}  // namespace

// The words are the side and the files; options may stand anywhere.
TruthscoreScan scanTruthscoreArgs(int argc, const char* const* argv) {
  // The callbacks below mostly record what was given. The checks follow the scan in a fixed order,
  // so with several mistakes the first failing check decides the message.
  TruthscoreScan scan;
  TruthscoreArgs& a = scan.args;
  std::vector<std::string> words;
  // An empty prefix given on the command line leaves the same empty string as an option that is
  // absent, and these flags tell the two apart. When an option is repeated, its last value decides
  // both the prefix and the flag.
  bool emptyPng = false, emptyVolumes = false, emptyProjections = false;
  std::vector<std::string> options2d;  // --penalty, --parameters as given
  const auto flag = [&a](char letter) {
    if (letter == '?') a.help = true;
    if (letter == 'h') a.fullHelp = true;
    if (letter == kCsv) a.csv = true;
    if (letter == kNpy) a.npy = true;
    if (letter == kTiff) a.tiff = true;
  };
  const auto value = [&](char letter, const char* text) {
    if (letter == kPng) {
      a.pngPrefix = text;
      emptyPng = a.pngPrefix.empty();
    } else if (letter == kPenalty) {
      a.penalty = text;
      options2d.emplace_back("--penalty");
    } else if (letter == kVolumes) {
      a.volumesPrefix = text;
      emptyVolumes = a.volumesPrefix.empty();
    } else if (letter == kProjections) {
      a.projectionsPrefix = text;
      emptyProjections = a.projectionsPrefix.empty();
    } else if (letter == kParameters) {
      a.parameters = text;
      options2d.emplace_back("--parameters");
    }
  };
  std::string unknown;
  // Keeps the first unknown option, which is the one the message names.
  const auto on_unknown = [&unknown](const char* arg) {
    if (unknown.empty()) unknown = arg;
  };
  const auto word = [&words](const char* text) { words.emplace_back(text); };
  const std::optional<std::string> refusal =
      command_line::scan(argc, argv, {"?h", "", kLongOptions}, flag, value, on_unknown, word);
  // Help is tested before any error, so a request for it that the scan has seen wins over a bad
  // option or missing files, and scan.error stays empty.
  if (a.help || a.fullHelp) return scan;
  if (refusal) {
    scan.error = *refusal;
    return scan;
  }
  if (!unknown.empty()) {
    scan.error = "unknown option '" + unknown + "'";
    return scan;
  }
  if (emptyPng) {
    scan.error = "option --png needs a non-empty prefix";
    return scan;
  }
  if (emptyVolumes) {
    scan.error = "option --volumes needs a non-empty prefix";
    return scan;
  }
  if (emptyProjections) {
    scan.error = "option --projections needs a non-empty prefix";
    return scan;
  }
  // A format without an array output to apply it to is refused. If both formats were given, the
  // message names --npy.
  if ((a.npy || a.tiff) && a.volumesPrefix.empty() && a.projectionsPrefix.empty()) {
    scan.error = std::string("option ") + (a.npy ? "--npy" : "--tiff") +
                 " picks the format of --volumes and --projections; give one of them";
    return scan;
  }
  if (a.tiff && !tiff_stack::supported()) {
    scan.error = std::string("option --tiff: ") + tiff_stack::kNoTiffSupport;
    return scan;
  }
  // Has to come before words.front() below, which needs at least one word.
  if (words.empty()) {
    scan.error = "no side given (3d or 2d)";
    return scan;
  }
  const std::string& side = words.front();
  if (side != "3d" && side != "2d") {
    scan.error = "unknown side '" + side + "' (3d or 2d)";
    return scan;
  }
  a.side = side == "3d" ? JudgeSide::k3d : JudgeSide::k2d;
  // Refused when TIFF is the sole format asked for. With --npy as well the request passes, and so
  // does --tiff with --volumes alone.
  if (a.side == JudgeSide::k2d && a.tiff && !a.npy && !a.projectionsPrefix.empty()) {
    scan.error =
        "option --tiff: the 2d projections are real numbers, which no TIFF of the bench holds; "
        "give --npy for them";
    return scan;
  }
  // The options are kept in the order given, so the message names the first of them.
  if (a.side == JudgeSide::k3d && !options2d.empty()) {
    scan.error = "option " + options2d.front() + " is for 2d only";
    return scan;
  }
  // The first word is the side and the rest are files: "2d T R I" leaves three.
  a.files.assign(words.begin() + 1, words.end());
  const std::size_t count = a.files.size();
  // run3d and run2d index files without looking at its size, so they rely on these two checks and
  // on the caller stopping when error is set.
  if (a.side == JudgeSide::k3d && count != 3)
    scan.error = "3d takes three files: TRUTH RESULT PROJECTIONS";
  if (a.side == JudgeSide::k2d && (count < 3 || count > 4))
    scan.error = "2d takes three or four files: TRUTH RESULT INIT [MEASURED]";
  return scan;
}

namespace {

// The CSV form puts its header before the row on each run, so joining the output of several runs
// repeats the header.
void print(const ScoreLine& line, bool csv, std::FILE* out) {
  const std::string text = csv ? line.csvHeader() + line.csvRow() : line.pairs();
  std::fputs(text.c_str(), out);
  std::fflush(out);
}

// Returns the exit status, so a caller can report and leave in one statement.
int fail(const std::string& message, std::FILE* err) {
  std::fprintf(err, "%s\n", message.c_str());
  return 1;
}

// A picture that would be written over an input: the pictures are named
// PREFIX_<what> with an image extension, in PREFIX's directory. Names are
// compared where they lead (support/same_file.h).
std::string pictureOverInput(const std::string& prefix, const std::vector<std::string>& inputs) {
  // With the prefix out/case the stem is "case_": an input out/case_truth.png is refused, while
  // out/case.png and out/case_truth.txt pass. The test covers any name after the stem, not just
  // those the picture writers use.
  const std::filesystem::path base = same_file::resolved(prefix);
  const std::string stem = base.filename().string() + "_";
  for (const std::string& input : inputs) {
    const std::filesystem::path path = same_file::resolved(input);
    const std::string name = path.filename().string();
    const std::string extension = path.extension().string();
    if (path.parent_path() == base.parent_path() && name.rfind(stem, 0) == 0 &&
        (extension == ".png" || extension == ".pgm" || extension == ".ppm")) {
      return "truthscore: --png '" + prefix + "' would write over the input '" + input +
             "'; choose another prefix";
    }
  }
  return "";
}

// A prefix that names one of the inputs was meant as a file name: the files
// would be named after the input ("proj.txt_truth.npy"), next to it.
std::string prefixIsInput(const TruthscoreArgs& a) {
  // The files of --penalty and --parameters are inputs too, though they are not among the words;
  // an empty name means the option was not given.
  std::vector<std::string> inputs = a.files;
  for (const std::string* named : {&a.penalty, &a.parameters})
    if (!named->empty()) inputs.push_back(*named);
  for (const auto& [option, prefix] :
       {std::pair{"--png", &a.pngPrefix}, std::pair{"--volumes", &a.volumesPrefix},
        std::pair{"--projections", &a.projectionsPrefix}}) {
    // The scan has refused prefixes given as empty, so an empty one here is an option that was
    // left out.
    if (prefix->empty()) continue;
    for (const std::string& input : inputs)
      if (same_file::same(*prefix, input))
        return std::string("truthscore: ") + option + " '" + *prefix + "' names the input '" +
               input + "'; it takes a prefix of the files to write (PREFIX_truth...), not a file";
  }
  return "";
}

// A sphere draws nothing in the cube [0, n - 1]^3 when its centre lies
// farther than its radius from every point of the cube.
bool whollyOutside(const Rudavi& s, int n) {
  // The distance along one axis from v to the range [0, n - 1], 0 inside it. It works in long long
  // so that the squares below do not overflow for large int coordinates.
  const auto gap = [n](long long v) -> long long {
    return v < 0 ? -v : v > n - 1 ? v - (n - 1) : 0;
  };
  const long long dx = gap(s.x), dy = gap(s.y), dz = gap(s.z);
  // Squared lengths avoid a root, and a sphere that just touches the cube is not outside. With n =
  // 20 and centre (22, 10, -4) the gaps are 3, 0 and 4, so the sum is 25: radius 5 touches, radius
  // 4 lies outside.
  return dx * dx + dy * dy + dz * dz > static_cast<long long>(s.r) * s.r;
}

void warnOutside(const Conf& conf, const std::string& path, int n, std::FILE* err) {
  // One line per file is printed, whatever the number of such spheres: a count and the first as an
  // example. first is an index from 0, with -1 for none yet, and the message adds 1 to it.
  int outside = 0, first = -1;
  for (int k = 0; k < conf.nrObjects; ++k) {
    if (!whollyOutside(conf.data[static_cast<std::size_t>(k)], n)) continue;
    if (first < 0) first = k;
    ++outside;
  }
  if (outside == 0) return;
  const Rudavi& s = conf.data[static_cast<std::size_t>(first)];
  std::fprintf(err,
               "truthscore: '%s': %d of its %d spheres lie wholly outside the cube of side %d "
               "(the first: sphere %d, centre %d %d %d, radius %d) and count for nothing\n",
               path.c_str(), outside, conf.nrObjects, n, first + 1, s.x, s.y, s.z, s.r);
}

ArrayRequest arrayRequest(const TruthscoreArgs& a) {
  ArrayRequest r;
  r.volumesPrefix = a.volumesPrefix;
  r.projectionsPrefix = a.projectionsPrefix;
  r.npy = a.npy;
  r.tiff = a.tiff;
  return r;
}

// Every sphere spherecast draws and voxelbreed keeps has its centre inside
// the cube; centres outside it show a file made for a larger cube than the
// projections give.
void warnCentresOutside(const Conf& conf, const std::string& path, const std::string& projections,
                        int n, std::FILE* err) {
  // Unlike warnOutside this ignores the radius, so it also catches spheres that still reach into
  // the cube. With n = 20 and radius 3, a centre at x = 20 is counted here alone, and one at x =
  // 30 is counted by both.
  const auto outside = [n](int v) { return v < 0 || v > n - 1; };
  int count = 0, first = -1;
  for (int k = 0; k < conf.nrObjects; ++k) {
    const Rudavi& s = conf.data[static_cast<std::size_t>(k)];
    if (!outside(s.x) && !outside(s.y) && !outside(s.z)) continue;
    if (first < 0) first = k;
    ++count;
  }
  if (count == 0) return;
  const Rudavi& s = conf.data[static_cast<std::size_t>(first)];
  std::fprintf(err,
               "truthscore: '%s': %d of its %d sphere centres lie outside the cube of side %d "
               "that '%s' gives (the first: sphere %d, centre %d %d %d): made for another "
               "picture size?\n",
               path.c_str(), count, conf.nrObjects, n, projections.c_str(), first + 1, s.x, s.y,
               s.z);
}

// A result searched against z-only projections fits their one block and
// leaves depth open; judged against three-axis projections it fits the z
// block far better than the y and x blocks, which a result of a three-axis
// search, fitting all three alike, does not. Far better: below a quarter of
// the smaller of the other two.
constexpr std::int64_t kZOnlyFitRatio = 4;

void warnIfZOnlyResult(const Case3d& c, const std::string& resultPath,
                       const std::string& projectionsPath, std::FILE* err) {
  // The comparison needs all three blocks to count, so a z-only case has nothing to test.
  if (c.mode != ProjectionMode::kThreeAxis) return;
  const std::vector<Proj> own = volumeProjections(drawVolume(c.result, c.n), c.mode);
  // The values lie block after block, z first, and i / block picks the sum. For n = 20 a block has
  // 400 values: index 399 adds to fit[0], 400 to fit[1] and 1199 to fit[2].
  const std::size_t block = static_cast<std::size_t>(c.n) * static_cast<std::size_t>(c.n);
  std::int64_t fit[3] = {0, 0, 0};
  for (std::size_t i = 0; i < 3 * block; ++i)
    fit[i / block] += std::llabs(static_cast<std::int64_t>(c.projections[i]) - own[i]);
  const std::int64_t others = std::min(fit[1], fit[2]);
  // Multiplying instead of dividing keeps the test exact in whole numbers. With others = 400, a z
  // fitness of 100 stays silent and 99 gives 396, which warns.
  if (others == 0 || fit[0] * kZOnlyFitRatio >= others) return;
  std::fprintf(err,
               "truthscore: the result '%s' fits the z block of the three-axis projections '%s' "
               "far better than the y and x blocks (fitness %lld against %lld and %lld): was it "
               "reconstructed from projections along z only?\n",
               resultPath.c_str(), projectionsPath.c_str(), static_cast<long long>(fit[0]),
               static_cast<long long>(fit[1]), static_cast<long long>(fit[2]));
}

int run3d(const TruthscoreArgs& a, std::FILE* out, std::FILE* err) {
  // This check needs just the names, so it runs before any file is read.
  if (!a.pngPrefix.empty()) {
    if (std::string e = pictureOverInput(a.pngPrefix, a.files); !e.empty()) return fail(e, err);
  }
  Case3d c;
  if (std::string e = loadCase3d(a.files[0], a.files[1], a.files[2], c); !e.empty())
    return fail(e, err);
  // The array names are checked after loading because c.read then also lists the noise metadata
  // and the noise-free file, which are not on the command line. The false asks for the 3D set;
  // run2d passes true.
  const std::vector<PlannedArray> arrays = plannedArrays(arrayRequest(a), false);
  if (std::string e = arrayOverInput(arrays, c.read); !e.empty()) return fail(e, err);
  // The readers' warnings wait in c.notes until here, so a load that fails prints its error alone.
  for (const std::string& note : c.notes) std::fprintf(err, "%s\n", note.c_str());
  warnOutside(c.truth, a.files[0], c.n, err);
  warnOutside(c.result, a.files[1], c.n, err);
  warnCentresOutside(c.truth, a.files[0], a.files[2], c.n, err);
  warnCentresOutside(c.result, a.files[1], a.files[2], c.n, err);
  warnIfZOnlyResult(c, a.files[1], a.files[2], err);
  const Scores3d scores = scoreCase3d(c);
  // Noise does not set this off, since fitnessTruth is taken against the noise-free projections.
  // The run goes on, and the printed line carries truth_reproduces as 0.
  if (scores.fitnessTruth != 0) {
    std::fprintf(err,
                 "truthscore: the truth '%s' does not reproduce the projections '%s' (its "
                 "fitness is %lld, not 0): are truth and result swapped, or from other cases?\n",
                 a.files[0].c_str(), a.files[2].c_str(),
                 static_cast<long long>(scores.fitnessTruth));
  }
  // The volumes are drawn again because scoreCase3d keeps its measures but not its drawings.
  if (!a.pngPrefix.empty()) {
    const PictureOutcome p = writePictures3d(a.pngPrefix, {a.files[0], a.files[1]},
                                             drawVolume(c.truth, c.n), drawVolume(c.result, c.n));
    // A failure ends the run before any score is printed; a message without a failure is passed on
    // and the run continues.
    if (p.failed) return fail(p.message, err);
    if (!p.message.empty()) std::fprintf(err, "%s\n", p.message.c_str());
  }
  if (const std::string e = writeArrays3d(arrays, c); !e.empty()) return fail(e, err);
  // Nothing has gone to out before this point, so a run that fails while writing leaves it empty.
  print(scoreLine3d(scores), a.csv, out);
  return 0;
}

// The wall of a configuration made for the picture that the settings give
// lies inside it; one that leaves it was made for a larger PIC_SIZE.
void warnWallOutside(const CircConf& conf, const std::string& path, const std::string& init,
                     std::FILE* err) {
  // The wall is the first circle, so an empty configuration has nothing to test. Both the count
  // and the vector are checked before data[0] is read.
  if (conf.nr_objects < 1 || conf.data.empty()) return;
  const Circle& w = conf.data[0];
  const double side = pic_size;
  // A wall that just touches the border is inside. For a side of 100 and centre (50, 50), radius
  // 50 spans 0 to 100 and passes, while radius 51 starts at -1 and warns.
  if (w.x - w.r >= 0 && w.y - w.r >= 0 && w.x + w.r <= side && w.y + w.r <= side) return;
  std::fprintf(err,
               "truthscore: '%s': its wall (centre %g %g, radius %g) leaves the picture of %d "
               "that '%s' gives: made for another PIC_SIZE?\n",
               path.c_str(), w.x, w.y, w.r, pic_size, init.c_str());
}

// The measured projections the 2D case was read from when none is given:
// beside the settings, as loadCase2d takes them.
std::string measuredBeside(const std::string& init) {
  // This has to follow the rule loadCase2d uses, or the length warning would describe a file other
  // than the one compared. Settings named without a folder give the bare file name, looked up in
  // the current directory.
  return (std::filesystem::path(init).parent_path() / "toReconstruct_filter_o.t").string();
}

// The measured file holds PROJ_NUM x PIC_SIZE values for the settings it
// was made with; more than the settings ask for were made with others.
void warnMeasuredLonger(const std::string& measured, const std::string& init,
                        const InitParams& settings, std::FILE* err) {
  // The count below parses decimal text, so a file in another array format is left without this
  // check.
  if (sniffArrayFormat(measured.c_str()) != ArrayFormat::kText) return;
  // The cast comes before the product, so it is formed in long long and cannot overflow int.
  const long long wanted = static_cast<long long>(settings.proj_num) * pic_size;
  std::FILE* in = std::fopen(measured.c_str(), "r");
  // A file that cannot be opened gives no warning here, as this function does no more than advise.
  if (!in) return;
  long long count = 0;
  // Reads at most one value beyond wanted, enough to know the file is longer. With wanted = 6, a
  // file of six values ends at count 6 and stays silent; a longer one stops at 7 with the rest
  // unread. Text that is not a number ends the count too.
  for (double v; count <= wanted && std::fscanf(in, "%lf", &v) == 1;) ++count;
  std::fclose(in);
  if (count <= wanted) return;
  std::fprintf(err,
               "truthscore: '%s' holds more than the %lld values (PROJ_NUM %d x PIC_SIZE %d) "
               "that '%s' asks for: made with other settings? Only the first %lld are "
               "compared\n",
               measured.c_str(), wanted, settings.proj_num, pic_size, init.c_str(), wanted);
}

int run2d(const TruthscoreArgs& a, std::FILE* out, std::FILE* err) {
  if (!a.pngPrefix.empty()) {
    if (std::string e = pictureOverInput(a.pngPrefix, a.files); !e.empty()) return fail(e, err);
  }
  Case2dFiles files;
  files.truth = a.files[0];
  files.result = a.files[1];
  files.init = a.files[2];
  // Without a fourth file measured stays empty, which the length warning below takes as the sign
  // to look beside the settings.
  if (a.files.size() == 4) files.measured = a.files[3];
  files.penalty = a.penalty;
  files.parameters = a.parameters;
  Case2d c;
  if (std::string e = loadCase2d(files, c); !e.empty()) return fail(e, err);
  const std::vector<PlannedArray> arrays = plannedArrays(arrayRequest(a), true);
  // As on the 3D side, this waits for the load, which fills c.read with the files the case came
  // from.
  if (std::string e = arrayOverInput(arrays, c.read); !e.empty()) return fail(e, err);
  if (!c.note.empty()) std::fprintf(err, "%s\n", c.note.c_str());
  warnWallOutside(c.truth, a.files[0], a.files[2], err);
  warnWallOutside(c.result, a.files[1], a.files[2], err);
  warnMeasuredLonger(files.measured.empty() ? measuredBeside(a.files[2]) : files.measured,
                     a.files[2], c.settings, err);
  const Scores2d scores = scoreCase2d(c);
  if (!a.pngPrefix.empty()) {
    // Both configurations are rendered at pic_size by pic_size, so the two pictures have the same
    // dimensions.
    const PictureOutcome p = writePictures2d(
        a.pngPrefix, {a.files[0], a.files[1]}, render_conf(c.truth, pic_size, pic_size, 1),
        render_conf(c.result, pic_size, pic_size, 1), pic_size);
    if (p.failed) return fail(p.message, err);
    if (!p.message.empty()) std::fprintf(err, "%s\n", p.message.c_str());
  }
  // The arrays come after the pictures, so pictures already written remain when an array fails,
  // but no scores are printed.
  if (const std::string e = writeArrays2d(arrays, c); !e.empty()) return fail(e, err);
  print(scoreLine2d(scores), a.csv, out);
  return 0;
}

}  // namespace

int runTruthscore(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  const TruthscoreScan scan = scanTruthscoreArgs(argc, argv);
  // The error has to be tested before anything else in the scan is used, because side and files
  // may be unset or of the wrong number when it is not empty.
  if (!scan.error.empty()) {
    std::fprintf(err, "truthscore: %s (truthscore --help shows the usage)\n", scan.error.c_str());
    return 1;
  }
  // Help goes to out with status 0, unlike the usage error above. If both kinds were asked for,
  // the short usage is shown.
  if (scan.args.help) {
    std::fputs(kTruthscoreUsage, out);
    return 0;
  }
  if (scan.args.fullHelp) {
    std::fputs(kTruthscoreHelp, out);
    return 0;
  }
  // Done here once for both sides, before either reads a file or writes an output.
  if (std::string e = prefixIsInput(scan.args); !e.empty()) return fail(e, err);
  return scan.args.side == JudgeSide::k3d ? run3d(scan.args, out, err) : run2d(scan.args, out, err);
}
