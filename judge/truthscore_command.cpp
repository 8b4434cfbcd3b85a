#include "judge/truthscore_command.h"

#include <string_view>

#include "acquisition2d/image_output.h"
#include "geometry2d/picture_settings.h"
#include "judge/pictures.h"
#include "judge/scores2d.h"
#include "judge/scores3d.h"

TruthscoreScan scanTruthscoreArgs(int argc, const char* const* argv) {
  TruthscoreScan scan;
  TruthscoreArgs& a = scan.args;
  if (argc < 2) {
    scan.error = "no side given (3d or 2d)";
    return scan;
  }
  const std::string_view side = argv[1];
  if (side == "-?" || side == "-h" || side == "--help") {
    a.help = true;
    return scan;
  }
  if (side != "3d" && side != "2d") {
    scan.error = "unknown side '" + std::string(side) + "' (3d or 2d)";
    return scan;
  }
  a.side = side == "3d" ? JudgeSide::k3d : JudgeSide::k2d;

  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool takesValue = arg == "--png" || arg == "--penalty" || arg == "--parameters";
    if (takesValue && i + 1 >= argc) {
      scan.error = "option " + std::string(arg) + " needs a value";
      return scan;
    }
    if (arg == "--csv") {
      a.csv = true;
    } else if (arg == "--png") {
      a.pngPrefix = argv[++i];
      if (a.pngPrefix.empty()) {
        scan.error = "option --png needs a non-empty prefix";
        return scan;
      }
    } else if ((arg == "--penalty" || arg == "--parameters") && a.side == JudgeSide::k2d) {
      (arg == "--penalty" ? a.penalty : a.parameters) = argv[++i];
    } else if (arg.size() > 1 && arg[0] == '-') {
      scan.error = "unknown option '" + std::string(arg) + "'";
      return scan;
    } else {
      a.files.emplace_back(arg);
    }
  }
  const std::size_t count = a.files.size();
  if (a.side == JudgeSide::k3d && count != 3)
    scan.error = "3d takes three files: TRUTH RESULT PROJECTIONS";
  if (a.side == JudgeSide::k2d && (count < 3 || count > 4))
    scan.error = "2d takes three or four files: TRUTH RESULT INIT [MEASURED]";
  return scan;
}

namespace {

void print(const ScoreLine& line, bool csv, std::FILE* out) {
  const std::string text = csv ? line.csvHeader() + line.csvRow() : line.pairs();
  std::fputs(text.c_str(), out);
  std::fflush(out);
}

int fail(const std::string& message, std::FILE* err) {
  std::fprintf(err, "%s\n", message.c_str());
  return 1;
}

int run3d(const TruthscoreArgs& a, std::FILE* out, std::FILE* err) {
  Case3d c;
  if (std::string e = loadCase3d(a.files[0], a.files[1], a.files[2], c); !e.empty())
    return fail(e, err);
  const Scores3d scores = scoreCase3d(c);
  if (!a.pngPrefix.empty()) {
    const PictureOutcome p = writePictures3d(a.pngPrefix, {a.files[0], a.files[1]},
                                             drawVolume(c.truth, c.n), drawVolume(c.result, c.n));
    if (p.failed) return fail(p.message, err);
    if (!p.message.empty()) std::fprintf(err, "%s\n", p.message.c_str());
  }
  print(scoreLine3d(scores), a.csv, out);
  return 0;
}

int run2d(const TruthscoreArgs& a, std::FILE* out, std::FILE* err) {
  Case2dFiles files;
  files.truth = a.files[0];
  files.result = a.files[1];
  files.init = a.files[2];
  if (a.files.size() == 4) files.measured = a.files[3];
  files.penalty = a.penalty;
  files.parameters = a.parameters;
  Case2d c;
  if (std::string e = loadCase2d(files, c); !e.empty()) return fail(e, err);
  if (!c.note.empty()) std::fprintf(err, "%s\n", c.note.c_str());
  const Scores2d scores = scoreCase2d(c);
  if (!a.pngPrefix.empty()) {
    const PictureOutcome p = writePictures2d(
        a.pngPrefix, {a.files[0], a.files[1]}, render_conf(c.truth, pic_size, pic_size, 1),
        render_conf(c.result, pic_size, pic_size, 1), pic_size);
    if (p.failed) return fail(p.message, err);
    if (!p.message.empty()) std::fprintf(err, "%s\n", p.message.c_str());
  }
  print(scoreLine2d(scores), a.csv, out);
  return 0;
}

}  // namespace

int runTruthscore(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  const TruthscoreScan scan = scanTruthscoreArgs(argc, argv);
  if (!scan.error.empty()) {
    std::fprintf(err, "truthscore: %s (truthscore --help shows the usage)\n", scan.error.c_str());
    return 1;
  }
  if (scan.args.help) {
    std::fputs(kTruthscoreUsage, out);
    return 0;
  }
  return scan.args.side == JudgeSide::k3d ? run3d(scan.args, out, err) : run2d(scan.args, out, err);
}
