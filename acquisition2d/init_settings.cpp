#include "acquisition2d/init_settings.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "geometry2d/picture_settings.h"
#include "support/bounded_read.h"
#include "support/cnum.h"

namespace {

// Lines are read 255 characters at a time; the buffer keeps room for the
// terminating zero. Key and value can never be longer than the line, and the
// scan widths below say so explicitly.
constexpr int kLineSize = 256;

void set_missing_file_defaults(InitParams& settings) {
  settings.proj_num = 4;
  settings.proj_angle = {0.0, 45.0, 90.0, 135.0};
  settings.noise = true;
  settings.noise_perc = 15.0;
  settings.lac_cyl = 1.0;
  settings.lac_circ = 1.0;
  settings.projector = Projector::kFast;
}

void set_present_file_defaults(InitParams& settings) {
  settings.proj_num = 0;
  settings.proj_angle.clear();
  settings.noise = false;
  settings.noise_perc = 0.0;
  settings.lac_cyl = 1.0;
  settings.lac_circ = 1.0;
  settings.projector = Projector::kFast;
}

Projector projector_named(const char* line) {
  char word[kLineSize] = {};
  std::sscanf(line, " %*[A-Za-z_] = %255[A-Z0-9_]", word);
  if (std::strcmp(word, "FAST") == 0) return Projector::kFast;
  if (std::strcmp(word, "EXACT") == 0) return Projector::kExact;
  return Projector::kUnknown;
}

}  // namespace

std::string angle_count_refusal(const std::string& shown, const InitParams& settings) {
  return shown + ": PROJ_NUM is " + std::to_string(settings.proj_num) +
         " but a different number of PROJ_ANGLE lines follows it";
}

void strupcase(char* text) {
  if (text == nullptr) return;
  for (; *text != '\0'; ++text) {
    *text = static_cast<char>(std::toupper(static_cast<unsigned char>(*text)));
  }
}

int read_init(const char* name, InitParams& settings) {
  // Read whole up to a bound first: a file of endless bytes without line
  // ends (/dev/zero) would keep the line loop below going for ever.
  c_file::File file = bounded_read::open(name);
  if (file == nullptr && errno == EFBIG) return kInitTooLarge;
  std::FILE* in = file.get();
  if (in == nullptr) {
    set_missing_file_defaults(settings);
    return 1;
  }

  char line[kLineSize];
  char key[kLineSize];
  char value[kLineSize];
  // Angles stored since the last PROJ_NUM line; a PROJ_ANGLE line is kept
  // only while this is below proj_num.
  int count = 0;
  set_present_file_defaults(settings);

  // The end-of-file indicator is tested before every read, so a last line
  // without a line end is still applied and the final empty read is ignored.
  // A read error (a directory, for instance) ends the loop as well: its
  // indicator never turns into end-of-file, and fgets would fail forever.
  while (!std::feof(in) && !std::ferror(in)) {
    line[0] = '\0';
    if (std::fgets(line, kLineSize, in) == nullptr) line[0] = '\0';
    strupcase(line);

    key[0] = '\0';
    value[0] = '\0';
    // Both conversions are bounded by the buffers; a failed match leaves the
    // buffer empty, so a missing '=' or value reads as an empty value.
    std::sscanf(line, " %255[A-Za-z_] = %255[.0-9eE+-]", key, value);
    if (key[0] == '\0') continue;

    if (std::strcmp(key, "PROJ_NUM") == 0) {
      // Every PROJ_NUM line starts the angle list afresh, so the angles that
      // follow the last one are the ones used. A negative count allocates
      // nothing; neither does an absurd one, whose angles are then ignored.
      settings.proj_num = cnum::c_atoi(value);
      settings.proj_angle.clear();
      count = 0;
      if (settings.proj_num > 0 && settings.proj_num <= kMaxProjNum) {
        settings.proj_angle.assign(static_cast<std::size_t>(settings.proj_num), 0.0);
      }
    } else if (std::strcmp(key, "PROJ_ANGLE") == 0) {
      if (count < settings.proj_num && count < static_cast<int>(settings.proj_angle.size())) {
        settings.proj_angle[static_cast<std::size_t>(count)] = std::strtod(value, nullptr);
        ++count;
      }
    } else if (std::strcmp(key, "NOISE_PERC") == 0) {
      settings.noise = true;
      settings.noise_perc = std::strtod(value, nullptr);
    } else if (std::strcmp(key, "PIC_SIZE") == 0) {
      pic_size = cnum::c_atoi(value);
    } else if (std::strcmp(key, "LAC_CYL") == 0) {
      settings.lac_cyl = std::strtod(value, nullptr);
    } else if (std::strcmp(key, "LAC_CIRC") == 0) {
      settings.lac_circ = std::strtod(value, nullptr);
    } else if (std::strcmp(key, "PROJECTOR") == 0) {
      settings.projector = projector_named(line);
    }
  }
  return count == settings.proj_num ? 1 : -1;
}

const char* first_non_finite_setting(const InitParams& settings, double& value) {
  const struct {
    const char* key;
    double value;
  } scalars[] = {{"LAC_CYL", settings.lac_cyl},
                 {"LAC_CIRC", settings.lac_circ},
                 {"NOISE_PERC", settings.noise_perc}};
  for (const auto& s : scalars) {
    if (!std::isfinite(s.value)) {
      value = s.value;
      return s.key;
    }
  }
  for (double angle : settings.proj_angle) {
    if (!std::isfinite(angle)) {
      value = angle;
      return "PROJ_ANGLE";
    }
  }
  return nullptr;
}
