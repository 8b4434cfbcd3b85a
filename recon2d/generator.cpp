#include "recon2d/generator.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "acquisition2d/image_output.h"
#include "acquisition2d/init_settings.h"
#include "acquisition2d/projection.h"
#include "geometry2d/circle_list.h"
#include "geometry2d/picture_settings.h"
#include "geometry2d/random_builder.h"
#include "geometry2d/validity.h"
#include "recon2d/control_files.h"
#include "support/cnum.h"
#include "support/command_line.h"
#include "support/whole_file.h"

bool quiet_mode = false;
bool debug = false;

namespace {

// The usage line of -m shows the built-in smallest radius, not the current one.
constexpr double kDefaultMinRadius = 5.0;

// Settings that leave less than this as the smallest radius are refused.
constexpr double kSmallestMinRadius = 1e-6;

constexpr const char* kSettingsFile = "init.t";
constexpr const char* kGeneratedList = "circles_g.t";
constexpr const char* kUserList = "circles_o.t";
constexpr const char* kOriginFile = "origin.txt";
constexpr const char* kProjFile = "proj.txt";

// The two case files belong together, and with them the configuration
// appended to "circles_g.t": both are written whole into temporaries beside
// their targets, then the configuration is appended, and only then do the
// temporaries take their targets' names. A failed write therefore leaves
// neither a truncated file where a good one stood, nor a truth beside
// projections that are not its own, nor an entry in "circles_g.t" without
// its case.
struct CaseFiles {
  whole_file::Output origin;
  whole_file::Output projections;
};

// "origin.txt": the configuration alone, in the circle-list format that
// save_params appends to "circles_g.t", so that the two can be compared byte
// for byte. False when it cannot be written completely.
bool prepare_origin(const CircConf& conf, whole_file::Output& out) {
  if (conf.nr_objects < 0 || static_cast<std::size_t>(conf.nr_objects) > conf.data.size()) {
    return false;
  }
  if (!out.open(kOriginFile)) return false;
  write_conf(out.file(), conf);
  return out.finish();
}

// "proj.txt": every projection's dump in angle order. The reconstruction
// reads it as proj_num * pic_size whitespace-separated values, row by row; the
// empty line after each dump is white space to it.
bool prepare_projections(const std::vector<Projection>& views, whole_file::Output& out) {
  if (!out.open(kProjFile)) return false;
  for (const Projection& view : views) dump_proj(view, out.file());
  return out.finish();
}

}  // namespace

GeneratorRequest scan_generator_options(int argc, const char* const* argv) {
  GeneratorRequest options;
  const auto flag = [&options](char letter) {
    switch (letter) {
      case '?':
        options.help = true;
        break;
      case 'd':
        options.debug = true;
        break;
      case 'q':
        options.quiet = true;
        break;
      case 'r':
        options.random = true;
        break;
    }
  };
  const auto value = [&options](char letter, const char* text) {
    switch (letter) {
      case 'c':
        options.num = cnum::c_atoi(text);
        break;
      case 'm':
        options.min_radius = std::strtod(text, nullptr);
        break;
      case 'w':
        options.work_dir = text;
        break;
    }
  };
  command_line::scan(argc, argv, {"?dqr", "cmw"}, flag, value);
  return options;
}

void print_usage() {
  std::printf("Usage: sinoforge [OPTION]...\n\n");
  std::printf("Generates projections from random or user-specified configurations.\n\n");
  std::printf("Options:\n");
  std::printf("  -?\t\tDisplay this help and exit.\n");
  std::printf("  -c NUM\tUse NUM (>=2) circles when building random configuration.\n");
  std::printf("\t\tMust be specified when using -r.\n");
  std::printf("  -d\t\tEnables debug mode.\n");
  std::printf("  -m NUM\tMinimal radius of allowed circles. Default is %g .\n", kDefaultMinRadius);
  std::printf("  -q\t\tEnables quiet mode.\n");
  std::printf("  -r\t\tGenerate projections from random configuration.\n");
  std::printf("  -w DIR\tSpecifies the working directory.\n");
}

namespace {

// A step that refuses to go on names its outcome; an empty one lets the call
// go on to the next step.
using Refusal = std::optional<GeneratorOutcome>;

// The flags and the radius outlive the call: nothing resets them.
void set_process_values(const GeneratorRequest& request) {
  if (request.quiet) quiet_mode = true;
  if (request.debug) debug = true;
  if (request.min_radius) min_search_radius = *request.min_radius;
}

bool enter_work_dir(const std::string& dir) {
  std::error_code ec;
  std::filesystem::current_path(dir, ec);
  if (!ec) return true;
  if (!quiet_mode) std::printf("Unable to change working directory.\nAbnormal termination.\n");
  return false;
}

// The settings are tested before the mode is looked at, so a bad setting
// ends the call even when the circle count is wrong as well.
Refusal read_settings(InitParams& settings) {
  const int settings_read = read_init(kSettingsFile, settings);
  if (settings_read == kInitTooLarge) print_file_too_large(kSettingsFile);
  if (settings_read != 1) return GeneratorOutcome::kBadSettings;
  if (settings.proj_num < 2) return GeneratorOutcome::kTooFewProjections;
  // Written as "not at least" so that a radius that is not a number is refused too.
  if (!(min_search_radius >= kSmallestMinRadius)) return GeneratorOutcome::kMinRadiusTooSmall;
  // PIC_SIZE has no range of its own; a picture whose projections cannot be
  // held in memory is refused with the other bad settings, before anything
  // is appended to a circle list.
  if (static_cast<long long>(settings.proj_num) * pic_size > kMaxProjectionBins) {
    return GeneratorOutcome::kPictureTooLarge;
  }
  // A coefficient or angle beyond a double's range would make every
  // projection value infinite or not a number.
  if (!settings_finite(kSettingsFile, settings)) return GeneratorOutcome::kBadSettings;
  return {};
}

// Random mode: the pipe, then num - 2 inclusions of at least
// min_search_radius.
Refusal build_random(int num, CircConf& conf) {
  if (num < 2) return GeneratorOutcome::kBadCircleCount;
  // Only a room hint: the builder grows the entries itself and refuses
  // counts beyond what a circle-list file may hold.
  if (num <= kMaxCircleEntries) conf.data.reserve(num);
  add_cylinder(conf);
  if (num > 2) {
    if (add_circle(conf, num - 2, min_search_radius) != 0) return GeneratorOutcome::kBuilderFailed;
  } else if (cond_check(conf) != 1) {
    // A bare pipe asks the builder for nothing, so nobody else has checked
    // it: a wall that reaches the picture's edge, or a bore below the
    // smallest radius, is a failed build like any other.
    return GeneratorOutcome::kBuilderFailed;
  }
  return {};
}

// User-configuration mode: "circles_o.t", which must be valid.
Refusal read_user_conf(CircConf& conf) {
  if (read_params(kUserList, conf) != 1) return GeneratorOutcome::kCirclesONotRead;
  if (cond_check(conf) != 1) return GeneratorOutcome::kInvalidConf;
  return {};
}

// One view per angle of the settings, in angle order, then the noise of every
// view in the same order when the settings ask for it: the noise draws
// advance the one random sequence of the program. Detector positions
// 0 ... pic_size - 1, spacing 1, rotation centre in the middle of the picture
// (49.5 for a picture of 100).
std::vector<Projection> project_case(const CircConf& conf, const InitParams& settings) {
  const double hi = static_cast<double>(pic_size) - 1.0;
  const double centre = (static_cast<double>(pic_size) - 1.0) / 2;
  std::vector<Projection> views(static_cast<std::size_t>(settings.proj_num));
  for (std::size_t i = 0; i < views.size(); ++i) {
    proj(views[i], conf, settings.proj_angle[i], 0.0, hi, centre, centre, 1.0);
  }
  if (settings.noise) {
    for (Projection& view : views) add_noise(view, settings.noise_perc);
  }
  return views;
}

bool case_file_failed(const char* name) {
  if (!quiet_mode) std::printf("Unable to write %s.\n", name);
  return true;
}

// Both case files complete in their temporaries; false after the message of
// the one that could not be written.
bool prepare_case(const CircConf& conf, const std::vector<Projection>& views, CaseFiles& files) {
  if (!prepare_origin(conf, files.origin)) return !case_file_failed(kOriginFile);
  if (!prepare_projections(views, files.projections)) return !case_file_failed(kProjFile);
  return true;
}

// Both case files into place, the origin first.
GeneratorOutcome commit_case(CaseFiles& files) {
  if (const whole_file::Output* failed = whole_file::commit_both(files.origin, files.projections)) {
    case_file_failed(failed == &files.origin ? kOriginFile : kProjFile);
    return GeneratorOutcome::kCaseNotWritten;
  }
  return GeneratorOutcome::kDone;
}

// The steps of one call in their order; `appended` receives the configuration
// once it stands in "circles_g.t".
GeneratorOutcome make_case(const GeneratorRequest& request, std::optional<CircConf>& appended) {
  set_process_values(request);
  if (request.work_dir && !enter_work_dir(*request.work_dir)) return GeneratorOutcome::kNoWorkDir;
  if (request.help) {
    if (!quiet_mode) print_usage();
    return GeneratorOutcome::kHelp;
  }

  InitParams settings;
  if (const Refusal refusal = read_settings(settings)) return *refusal;

  CircConf conf;
  conf.lac_cyl = settings.lac_cyl;
  conf.lac_circ = settings.lac_circ;
  if (request.random) {
    if (const Refusal refusal = build_random(request.num, conf)) return *refusal;
  } else if (const Refusal refusal = read_user_conf(conf)) {
    return *refusal;
  }

  CaseFiles files;
  if (!prepare_case(conf, project_case(conf, settings), files)) {
    return GeneratorOutcome::kCaseNotWritten;
  }
  // "circles_g.t" last: appended only once the case files are complete, so
  // that a failed case leaves no entry behind.
  if (request.random) {
    if (save_params(kGeneratedList, conf) != 1) return GeneratorOutcome::kCirclesGNotWritten;
    appended = conf;
  }
  return commit_case(files);
}

}  // namespace

GeneratorResult run_generator(const GeneratorRequest& request) {
  GeneratorResult result;
  result.outcome = make_case(request, result.appended);
  return result;
}

int generator_status(GeneratorOutcome outcome) {
  switch (outcome) {
    case GeneratorOutcome::kDone:
    case GeneratorOutcome::kHelp:
      return 0;
    case GeneratorOutcome::kBuilderFailed:
      return -1;
    default:
      return 1;
  }
}
