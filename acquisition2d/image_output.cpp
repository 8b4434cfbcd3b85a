#include "acquisition2d/image_output.h"

#include <cerrno>
#include <cstddef>

#include "geometry2d/arith.h"
#include "geometry2d/picture_settings.h"
#include "support/whole_file.h"

namespace {

std::size_t bins_of(const Projection& p) {
  if (p.nr_bins <= 0) return 0;
  const std::size_t n = static_cast<std::size_t>(p.nr_bins);
  return n < p.bins.size() ? n : p.bins.size();
}

}  // namespace

// Each pixel samples its own integer point (j, i); with
// d_k = (j - x_k)^2 + (i - y_k)^2 - r_k^2 a point is in the wall ring when
// d_0 <= 0 and d_1 > 0 (the outer edge belongs to the wall, the bore circle
// itself does not), and in an inclusion when d_k <= 0. The picture is
// two-valued: wall and inclusions carry the same value.
std::vector<unsigned char> render_conf(const CircConf& conf, int width, int height, int value) {
  if (width <= 0 || height <= 0) return {};
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t h = static_cast<std::size_t>(height);
  std::vector<unsigned char> picture(w * h, 0);
  const unsigned char on = static_cast<unsigned char>(value & 255);

  const int stored = static_cast<int>(conf.data.size());
  const int n = conf.nr_objects < stored ? conf.nr_objects : stored;
  if (n < 1) return picture;
  const auto d = [&conf](int k, int j, int i) {
    const Circle& c = conf.data[static_cast<std::size_t>(k)];
    return sqr_d(j - c.x) + sqr_d(i - c.y) - sqr_d(c.r);
  };

  for (int i = 0; i < height; ++i) {
    // Stored row height - 1 - i: the top of the picture comes first.
    unsigned char* row = picture.data() + (h - 1 - static_cast<std::size_t>(i)) * w;
    for (int j = 0; j < width; ++j) {
      bool set = d(0, j, i) <= 0 && (n < 2 || d(1, j, i) > 0);
      for (int k = 2; !set && k < n; ++k) set = d(k, j, i) <= 0;
      if (set) row[j] = on;
    }
  }
  return picture;
}

// Written to a temporary beside the target and renamed into place once the
// whole image is on disk: a write that fails (a full disk) or a run stopped
// half-way leaves an earlier image as it was, never a truncated one.
int write_PGM(const CircConf& conf, int width, int height, int value, const char* file_name) {
  // A picture beyond kMaxPictureBytes (a PIC_SIZE of 200000 asks for 40 GB)
  // cannot be held in memory: refused like a file that cannot be created,
  // before anything is touched.
  if (width > 0 && height > 0 &&
      static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) >
          kMaxPictureBytes) {
    errno = ENOMEM;  // the reason a caller reports
    return -1;
  }
  whole_file::Output out;
  if (!out.open(file_name)) return -1;
  std::fprintf(out.file(), "P5 %d %d %d\n", width, height, value & 255);
  const std::vector<unsigned char> picture = render_conf(conf, width, height, value);
  if (!picture.empty()) std::fwrite(picture.data(), 1, picture.size(), out.file());
  return out.commit() ? 1 : -1;
}

int write_TOMOTASK(const TaskInfo& info) {
  std::FILE* out = std::fopen(info.file_name.c_str(), "w");
  if (out == nullptr) return -1;

  std::fprintf(out, "DIMENSIONS 2\n\n");

  if (info.flags & kTaskImage) {
    // The true picture at value 1, ten pixels per line, top row first.
    std::vector<unsigned char> picture;
    if (info.conf != nullptr) picture = render_conf(*info.conf, pic_size, pic_size, 1);
    const std::size_t side = pic_size > 0 ? static_cast<std::size_t>(pic_size) : 0;
    picture.resize(side * side, 0);  // no configuration: an empty picture
    std::fprintf(out, "IMAGE %d %d", pic_size, pic_size);
    for (std::size_t p = 0; p < picture.size(); ++p) {
      if (p % 10 == 0) std::fprintf(out, "\n");
      std::fprintf(out, "  %d", picture[p]);
    }
    std::fprintf(out, "\n\n");
  }

  // The count written is the number of projection blocks that follow.
  int count = 0;
  if (info.proj_set != nullptr) {
    const int items = static_cast<int>(info.proj_set->items.size());
    count = info.proj_set->count < items ? info.proj_set->count : items;
    if (count < 0) count = 0;
  }
  std::fprintf(out, "NRPROJECTIONS %d\n\n", count);
  for (int k = 0; k < count; ++k) {
    const Projection* p = info.proj_set->items[static_cast<std::size_t>(k)];
    const std::size_t n = p != nullptr ? bins_of(*p) : 0;
    std::fprintf(out, "PROJECTION %d ANGLE %g", static_cast<int>(n), p != nullptr ? p->angle : 0.0);
    for (std::size_t b = 0; b < n; ++b) {
      if (b % 6 == 0) std::fprintf(out, "\n");
      std::fprintf(out, "  %g", p->bins[b]);
    }
    std::fprintf(out, "\n\n");
  }

  std::fprintf(out, "FILE %s\n\n", info.file_name.c_str());
  if (info.flags & kTaskInput) std::fprintf(out, "INPUT %s\n\n", info.input_name.c_str());
  if (info.flags & kTaskImage) std::fprintf(out, "NRSOLUTIONS 1\n\n");
  std::fprintf(out, "NRCIRCLES %d\n\n", info.nr_circles);
  if (info.flags & kTaskDuration) std::fprintf(out, "DURATION %d\n\n", info.duration);

  const bool write_failed = std::ferror(out) != 0;
  const bool close_failed = std::fclose(out) != 0;
  return write_failed || close_failed ? -1 : 1;
}

int dump_proj(const Projection& projection, std::FILE* stream) {
  const std::size_t n = bins_of(projection);
  for (std::size_t b = 0; b < n; ++b) std::fprintf(stream, "%f\n", projection.bins[b]);
  std::fprintf(stream, "\n");
  return 1;
}
