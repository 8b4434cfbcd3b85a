#include "recon2d/generator.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "acquisition2d/detector_geometry.h"
#include "acquisition2d/image_output.h"
#include "acquisition2d/init_settings.h"
#include "acquisition2d/projection.h"
#include "arrays/npy_file.h"
#include "geometry2d/circle_list.h"
#include "geometry2d/picture_settings.h"
#include "geometry2d/random_builder.h"
#include "geometry2d/validity.h"
#include "recon2d/control_files.h"
#include "recon2d/file_names.h"
#include "support/bounded_read.h"
#include "support/c_file.h"
#include "support/diagnostic.h"
#include "support/noise_metadata.h"
#include "support/random.h"
#include "support/same_file.h"
#include "support/seed.h"
#include "support/whole_file.h"

bool quiet_mode = false;
bool debug = false;

namespace {

using namespace sinoforge_files;

// The two case files belong together, and with them the configuration
// appended to "circles_g.t": both are written whole into temporaries beside
// their targets, then the configuration is appended, and only then do the
// temporaries take their targets' names. A failed write therefore leaves
// neither a truncated file where a good one stood, nor a truth beside
// projections that are not its own, nor an entry in "circles_g.t" without
// its case. Each step returns 0, or the system's error of what failed.
struct CaseFiles {
  whole_file::Output origin;
  whole_file::Output projections;
};

// "origin.txt": the configuration alone, in the circle-list format that
// save_params appends to "circles_g.t", so that the two can be compared byte
// for byte.
int prepare_origin(const CircConf& conf, whole_file::Output& out) {
  if (conf.nr_objects < 0 || static_cast<std::size_t>(conf.nr_objects) > conf.data.size()) {
    return EINVAL;
  }
  if (!out.open(kOriginFile)) return errno;
  write_conf(out.file(), conf);
  return out.finish() ? 0 : errno;
}

// "proj.txt": every projection's dump in angle order. The reconstruction
// reads it as proj_num * pic_size whitespace-separated values, row by row; the
// empty line after each dump is white space to it.
int prepare_projections(const std::vector<Projection>& views, whole_file::Output& out,
                        bool npy = false, const char* name = nullptr) {
  if (!out.open(name ? name : npy ? kProjArrayFile : kProjFile)) return errno;
  if (npy) {
    // (angles, bins) float64: the bins of each angle's view in a row.
    const std::size_t bins = views.empty() ? 0 : views[0].bins.size();
    npy::Array a = npy::zeros('f', 8, {views.size(), bins});
    for (std::size_t k = 0; k < views.size(); ++k)
      for (std::size_t b = 0; b < bins; ++b) npy::setReal(a, k * bins + b, views[k].bins[b]);
    const std::string bytes = npy::encode(a);
    std::fwrite(bytes.data(), 1, bytes.size(), out.file());
  } else {
    for (const Projection& view : views) dump_proj(view, out.file());
  }
  return out.finish() ? 0 : errno;
}

std::string number_text(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// A step that ends the call early names its outcome and why (a refusal, or
// the usage text shown); an empty one lets the call go on to the next step.
struct CallEnd {
  GeneratorOutcome outcome;
  std::string why;
};
using Refusal = std::optional<CallEnd>;

// A file of the working directory as the caller names it: below -w's DIR
// when one was given, since the call changes into it.
class Paths {
 public:
  explicit Paths(const GeneratorRequest& request) {
    if (request.work_dir && !request.work_dir->empty()) {
      prefix_ = *request.work_dir;
      if (prefix_.back() != '/') prefix_ += '/';
    }
  }
  std::string operator()(const char* name) const {
    return name[0] == '/' ? std::string(name) : prefix_ + name;
  }

 private:
  std::string prefix_;
};

// The flags, the radius and the seed outlive the call: nothing resets them.
void set_process_values(const GeneratorRequest& request) {
  if (request.quiet) quiet_mode = true;
  if (request.debug) debug = true;
  if (request.min_radius) min_search_radius = *request.min_radius;
  if (request.seed) stdgen::srand(seed::mix(*request.seed));
}

Refusal enter_work_dir(const std::string& dir) {
  std::error_code ec;
  std::filesystem::current_path(dir, ec);
  if (!ec) return {};
  if (!quiet_mode) std::printf("Unable to change working directory.\nAbnormal termination.\n");
  return CallEnd{GeneratorOutcome::kNoWorkDir, diagnostic::file_error("enter", dir, ec.value())};
}

// The settings are tested before the mode is looked at, so a bad setting
// ends the call even when the circle count is wrong as well. An "init.t"
// that exists but cannot be read counts as read by read_init (a directory
// gives no views, one we may not open the defaults): the system's reason
// then explains the refusal, or is a warning beside the defaults.
Refusal read_settings(const Paths& path, InitParams& settings, std::vector<std::string>& warnings) {
  const int result = read_init(kSettingsFile, settings);
  if (result == kInitTooLarge) {
    return CallEnd{GeneratorOutcome::kBadSettings, too_large_text(path(kSettingsFile))};
  }
  const int error = diagnostic::read_error(kSettingsFile);
  const bool unreadable = error != 0 && error != ENOENT;
  const auto refuse = [&](GeneratorOutcome outcome, std::string why) -> Refusal {
    if (unreadable) why = diagnostic::file_error("read", path(kSettingsFile), error);
    return CallEnd{outcome, std::move(why)};
  };
  if (result == -1) {
    return refuse(GeneratorOutcome::kBadSettings,
                  angle_count_refusal(path(kSettingsFile), settings));
  }
  if (settings.proj_num < 2) {
    return refuse(GeneratorOutcome::kTooFewProjections,
                  path(kSettingsFile) + " names " +
                      diagnostic::count_of(settings.proj_num, "projection") +
                      "; the generator needs at least 2");
  }
  if (unreadable) {
    warnings.push_back(diagnostic::file_error("open", path(kSettingsFile), error) +
                       "; the default settings apply");
  }
  // Written as "not at least" so that a radius that is not a number is refused too.
  if (!(min_search_radius >= kSmallestMinRadius)) {
    return CallEnd{GeneratorOutcome::kMinRadiusTooSmall,
                   "the smallest radius (-m) is " + number_text(min_search_radius) +
                       "; it must be at least " + number_text(kSmallestMinRadius)};
  }
  // PIC_SIZE has no range of its own; a picture whose projections cannot be
  // held in memory is refused with the other bad settings, before anything
  // is appended to a circle list.
  if (static_cast<long long>(settings.proj_num) * pic_size > kMaxProjectionBins) {
    return CallEnd{GeneratorOutcome::kPictureTooLarge,
                   path(kSettingsFile) + " asks for " + std::to_string(settings.proj_num) +
                       " views of " + std::to_string(pic_size) + " bins; at most " +
                       std::to_string(kMaxProjectionBins) + " bins in all are held"};
  }
  // A coefficient or angle beyond a double's range would make every
  // projection value infinite or not a number.
  if (std::optional<std::string> why = non_finite_settings_text(path(kSettingsFile), settings)) {
    return CallEnd{GeneratorOutcome::kBadSettings, std::move(*why)};
  }
  return {};
}

// Random mode: the pipe, then num - 2 inclusions of at least
// min_search_radius.
Refusal build_random(int num, CircConf& conf) {
  if (num < 2) {
    return CallEnd{GeneratorOutcome::kBadCircleCount,
                   num == -1 ? std::string("random mode (-r) needs -c NUM, 2 circles or more")
                             : "random mode (-r) needs -c NUM of 2 circles or more, not " +
                                   std::to_string(num)};
  }
  // Only a room hint: the builder grows the entries itself and refuses
  // counts beyond what a circle-list file may hold.
  if (num <= kMaxCircleEntries) conf.data.reserve(num);
  add_cylinder(conf);
  if (num > 2) {
    if (add_circle(conf, num - 2, min_search_radius) != 0) {
      return CallEnd{GeneratorOutcome::kBuilderFailed,
                     "no room for " + diagnostic::count_of(num - 2, "inclusion") + " of radius " +
                         number_text(min_search_radius) +
                         " or more in the pipe drawn; another call draws another pipe"};
    }
  } else if (cond_check(conf) != 1) {
    // A bare pipe asks the builder for nothing, so nobody else has checked
    // it: a wall that reaches the picture's edge, or a bore below the
    // smallest radius, is a failed build like any other.
    return CallEnd{GeneratorOutcome::kBuilderFailed,
                   "the pipe drawn does not fit a picture of " + std::to_string(pic_size) +
                       " with radii of " + number_text(min_search_radius) +
                       " or more; another call draws another pipe"};
  }
  return {};
}

// What a failed validity code means, for the message.
const char* broken_rule(int code) {
  switch (code) {
    case -1:
      return "the wall leaves the picture, or the bore is not strictly inside the wall";
    case -2:
      return "a circle is smaller than the smallest radius";
    case -3:
    case -4:
      return "two inclusions overlap";
    default:
      return "an inclusion reaches out of the bore";
  }
}

// The case files a call writes (in the working directory): the truth, the
// projections and, with --noise, the noise-free projections and the
// metadata.
std::vector<std::string> case_file_names(const GeneratorRequest& request) {
  const std::string projName = request.npy ? kProjArrayFile : kProjFile;
  std::vector<std::string> names = {kOriginFile, projName};
  if (request.noise.kind != noise::Kind::kNone) {
    names.push_back(noise::noiseFreeName(projName));
    names.push_back(noise::metadataName(projName));
  }
  return names;
}

// User-configuration mode: the circle list read must not be one of the
// case files the call writes over it (--circles origin.txt would replace
// the user's list by its six-digit copy, --circles proj.txt the list by
// projections). Names are compared where they lead.
Refusal list_is_case_file(const Paths& path, const GeneratorRequest& request, const char* list) {
  for (const std::string& name : case_file_names(request)) {
    if (!same_file::same(name, list)) continue;
    return CallEnd{GeneratorOutcome::kCirclesONotRead,
                   "the circle list '" + path(list) + "' is the case file '" + path(name.c_str()) +
                       "' the call writes; give --circles a file of its own"};
  }
  return {};
}

// User-configuration mode: "circles_o.t", which must be valid.
Refusal read_user_conf(const Paths& path, const char* list, CircConf& conf) {
  const int read = read_params(list, conf);
  if (read == -1) {
    return CallEnd{GeneratorOutcome::kCirclesONotRead,
                   diagnostic::file_error("open", path(list), errno)};
  }
  // Built piece by piece: "'" + a temporary string trips a false -Wrestrict
  // warning of GCC 12.
  std::string quoted = "'";
  quoted += path(list);
  quoted += '\'';
  if (read != 1) {
    const int error = diagnostic::read_error(list);
    return CallEnd{GeneratorOutcome::kCirclesONotRead,
                   error != 0 ? diagnostic::file_error("read", path(list), error)
                              : quoted + " holds no whole configuration " +
                                    "(a count of 2 or more, then x y r per entry)"};
  }
  if (const int code = cond_check(conf); code != 1) {
    return CallEnd{GeneratorOutcome::kInvalidConf,
                   "the configuration in " + quoted + " is not valid: " + broken_rule(code)};
  }
  return {};
}

// One view per angle of the settings, in angle order, then the noise of every
// view in the same order when the settings ask for it: the noise draws
// advance the one random sequence of the program. Detector positions
// 0 ... pic_size - 1, spacing 1, rotation centre in the middle of the picture
// (49.5 for a picture of 100).
std::vector<Projection> project_case(const CircConf& conf, const InitParams& settings,
                                     std::vector<Projection>* clean = nullptr) {
  const DetectorGeometry d = DetectorGeometry::ofPicture(pic_size);
  std::vector<Projection> views(static_cast<std::size_t>(settings.proj_num));
  // Without the chord memo: a generated pipe is new, and its chords would
  // only push the search's out of the memo (the same bits either way).
  for (std::size_t i = 0; i < views.size(); ++i) {
    proj(views[i], conf, settings.proj_angle[i], d.lo, d.hi, d.cx, d.cy, d.spacing, proj_kernel(),
         nullptr);
  }
  if (clean) *clean = views;
  if (settings.noise) {
    for (Projection& view : views) add_noise(view, settings.noise_perc);
  }
  return views;
}

Refusal case_file_failed(const Paths& path, const char* name, int error) {
  if (!quiet_mode) std::printf("Unable to write %s.\n", name);
  return CallEnd{GeneratorOutcome::kCaseNotWritten,
                 diagnostic::file_error("write", path(name), error)};
}

// Both case files complete in their temporaries.
Refusal prepare_case(const Paths& path, const CircConf& conf, const std::vector<Projection>& views,
                     CaseFiles& files, bool npy) {
  if (const int error = prepare_origin(conf, files.origin); error != 0) {
    return case_file_failed(path, kOriginFile, error);
  }
  if (const int error = prepare_projections(views, files.projections, npy); error != 0) {
    return case_file_failed(path, npy ? kProjArrayFile : kProjFile, error);
  }
  return {};
}

// The model's noise on every bin, in angle order, from the noise's own
// generator: the process's sequence does not move.
void add_model_noise(std::vector<Projection>& views, const noise::Model& model,
                     std::uint32_t seed) {
  noise::Draws draws(seed);
  for (Projection& view : views)
    for (double& bin : view.bins) bin = noise::noisyValue(model, bin, draws);
}

// The noise-free projections and the metadata beside a noisy case, after
// the case itself, so that the metadata only stands beside a whole case.
Refusal write_noise_files(const Paths& path, const GeneratorRequest& request,
                          const std::vector<Projection>& clean, std::uint32_t seed) {
  const std::string projName = request.npy ? kProjArrayFile : kProjFile;
  const std::string cleanName = noise::noiseFreeName(projName);
  whole_file::Output cleanOut;
  if (const int error = prepare_projections(clean, cleanOut, request.npy, cleanName.c_str());
      error != 0 || !cleanOut.commit()) {
    return case_file_failed(path, cleanName.c_str(), error ? error : errno);
  }
  noise::Metadata m;
  m.model = request.noise;
  m.seed = seed;
  m.noisy = projName;
  m.noisefree = cleanName;
  const std::string metaName = noise::metadataName(projName);
  whole_file::Output meta;
  if (!meta.open(metaName)) return case_file_failed(path, metaName.c_str(), errno);
  std::fputs(noise::metadataText(m, "sinoforge").c_str(), meta.file());
  if (!meta.commit()) return case_file_failed(path, metaName.c_str(), errno);
  return {};
}

// Both case files into place, the origin first.
Refusal commit_case(const Paths& path, CaseFiles& files) {
  if (const whole_file::Output* failed = whole_file::commit_both(files.origin, files.projections)) {
    return case_file_failed(
        path, failed == &files.origin ? kOriginFile : files.projections.target().c_str(), errno);
  }
  return {};
}

Refusal append_generated(const Paths& path, const CircConf& conf, GeneratorResult& result) {
  if (save_params(kGeneratedList, conf) != 1) {
    return CallEnd{GeneratorOutcome::kCirclesGNotWritten,
                   diagnostic::file_error("append to", path(kGeneratedList), errno)};
  }
  result.appended = conf;
  return {};
}

// A case folder is also a folder to reconstruct in: the driver builds its
// starting population for the picture of out/init.t and reconstructs in that
// of init.t, so a case made from the shell gets an out/init.t equal to its
// init.t (and out/ when it has none). An out/init.t that already differs is
// the user's and stays; it is named with the command that makes the two
// agree. Nothing here changes the case or the status: a failure is a
// warning. Without init.t both give the defaults and nothing is written.
// The bytes of a settings file (read as the settings reader reads it, up
// to its bound); false when it cannot be opened.
bool settings_text(const char* name, std::string& text) {
  const c_file::File in = bounded_read::open(name);
  if (!in) return false;
  text.clear();
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in.get())) > 0;)
    text.append(buffer, n);
  return true;
}

void agree_run_settings(const Paths& path, std::vector<std::string>& warnings) {
  std::string settings;
  if (!settings_text(kSettingsFile, settings)) return;
  const std::string out_settings = std::string(kOutDir) + "/" + kSettingsFile;
  std::string present;
  if (settings_text(out_settings.c_str(), present)) {
    if (present != settings) {
      warnings.push_back(path(out_settings.c_str()) + " differs from " + path(kSettingsFile) +
                         "; a reconstruction here builds its population with the former: cp " +
                         path(kSettingsFile) + " " + path(out_settings.c_str()) +
                         " makes them agree");
    }
    return;
  }
  std::error_code ec;
  std::filesystem::create_directory(kOutDir, ec);
  whole_file::Output out;
  if (ec || !out.open(out_settings.c_str()) ||
      std::fwrite(settings.data(), 1, settings.size(), out.file()) != settings.size() ||
      !out.commit()) {
    const int error = ec ? ec.value() : errno;
    warnings.push_back(diagnostic::file_error("write", path(out_settings.c_str()), error) +
                       "; a reconstruction here needs it equal to " + path(kSettingsFile));
  }
}

// The steps of one call in their order; `result.appended` receives the
// configuration once it stands in "circles_g.t".
Refusal make_case(const GeneratorRequest& request, GeneratorResult& result) {
  const Paths path(request);
  set_process_values(request);
  if (request.work_dir) {
    if (Refusal refusal = enter_work_dir(*request.work_dir)) return refusal;
  }
  if (request.help) {
    if (!quiet_mode) print_usage();
    return CallEnd{GeneratorOutcome::kHelp, ""};  // the usage text ends the call
  }

  InitParams settings;
  if (Refusal refusal = read_settings(path, settings, result.warnings)) return refusal;

  CircConf conf;
  conf.lac_cyl = settings.lac_cyl;
  conf.lac_circ = settings.lac_circ;
  if (request.random) {
    if (Refusal refusal = build_random(request.num, conf)) return refusal;
  } else {
    const char* list = request.circles_file.empty() ? kUserList : request.circles_file.c_str();
    if (request.write_case_files) {
      if (Refusal refusal = list_is_case_file(path, request, list)) return refusal;
    }
    if (Refusal refusal = read_user_conf(path, list, conf)) return refusal;
  }

  // The projections and their noise draws are made in every call, so that
  // the random sequence runs on as it does when the files are written.
  const bool modelNoise = request.noise.kind != noise::Kind::kNone && request.write_case_files;
  std::vector<Projection> clean;
  std::vector<Projection> views = project_case(conf, settings, modelNoise ? &clean : nullptr);
  if (!request.write_case_files) {
    return request.random ? append_generated(path, conf, result) : Refusal{};
  }
  const std::uint32_t noiseSeed =
      request.noise_seed
          ? *request.noise_seed
          : noise::defaultSeed(request.seed ? seed::mix(*request.seed) : stdgen::clock_seed());
  if (modelNoise) add_model_noise(views, request.noise, noiseSeed);
  CaseFiles files;
  if (Refusal refusal = prepare_case(path, conf, views, files, request.npy)) return refusal;
  // "circles_g.t" after the case files are complete, so that a failed case
  // leaves no entry behind; they take their names after it.
  if (request.random) {
    if (Refusal refusal = append_generated(path, conf, result)) return refusal;
  }
  if (Refusal refusal = commit_case(path, files)) return refusal;
  if (modelNoise) {
    if (Refusal refusal = write_noise_files(path, request, clean, noiseSeed)) return refusal;
  }
  agree_run_settings(path, result.warnings);
  return {};
}

}  // namespace

CaseInMemory make_case_in_memory(const InitParams& settings, int num, const CircConf* user,
                                 const noise::Model& model, std::uint32_t noise_seed) {
  CaseInMemory made;
  made.conf.lac_cyl = settings.lac_cyl;
  made.conf.lac_circ = settings.lac_circ;
  Refusal refusal;
  if (!user) {
    refusal = build_random(num, made.conf);
  } else {
    made.conf.nr_objects = user->nr_objects;
    made.conf.data = user->data;
    if (const int code = cond_check(made.conf); code != 1)
      refusal = CallEnd{GeneratorOutcome::kInvalidConf,
                        std::string("the configuration is not valid: ") + broken_rule(code)};
  }
  if (refusal) {
    made.outcome = refusal->outcome;
    made.why = std::move(refusal->why);
    return made;
  }
  const bool modelNoise = model.kind != noise::Kind::kNone;
  made.views = project_case(made.conf, settings, modelNoise ? &made.clean : nullptr);
  if (modelNoise) add_model_noise(made.views, model, noise_seed);
  return made;
}

GeneratorResult run_generator(const GeneratorRequest& request) {
  GeneratorResult result;
  if (Refusal refusal = make_case(request, result)) {
    result.outcome = refusal->outcome;
    result.why = std::move(refusal->why);
  }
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
