#include "geometry2d/circle_list.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "support/c_file.h"
#include "support/cnum.h"

namespace {

// Entries are never reserved beyond this up front: a truncated file that
// claims a large count allocates only for the entries it really holds.
constexpr int kInitialReserve = 64;

enum class ReadOne { kRead, kEnd, kMalformed };

// Reads one configuration: the count as "%d" reads it (an out-of-range count
// is clamped rather than left undefined, and then refused), then each entry
// as three single-precision numbers widened to double.
ReadOne read_conf(std::FILE* in, CircConf& out) {
  int n = 0;
  int got = cnum::scan_int(in, &n);
  if (got == EOF) return ReadOne::kEnd;
  if (got != 1 || n < 2 || n > kMaxCircleEntries) return ReadOne::kMalformed;

  std::vector<Circle> data;
  data.reserve(n < kInitialReserve ? n : kInitialReserve);
  for (int k = 0; k < n; ++k) {
    float x = 0, y = 0, r = 0;
    if (std::fscanf(in, "%f %f %f", &x, &y, &r) != 3) return ReadOne::kMalformed;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(r)) return ReadOne::kMalformed;
    data.push_back(Circle{x, y, r});
  }
  out.nr_objects = n;
  out.data = std::move(data);
  return ReadOne::kRead;
}

}  // namespace

bool write_conf(std::FILE* out, const CircConf& conf) {
  bool ok = std::fprintf(out, "%d\n", conf.nr_objects) >= 0;
  for (int k = 0; ok && k < conf.nr_objects; ++k) {
    const Circle& c = conf.data[static_cast<std::size_t>(k)];
    ok = std::fprintf(out, "%g %g %g\n", c.x, c.y, c.r) >= 0;
  }
  return ok;
}

int save_params(const std::string& name, const CircConf& conf) {
  if (conf.nr_objects < 0 || static_cast<std::size_t>(conf.nr_objects) > conf.data.size()) {
    return -2;
  }
  c_file::File out = c_file::open(name.c_str(), "a");
  if (!out) return -1;
  bool ok = write_conf(out.get(), conf);
  // A full disk shows up at the latest when the buffer is flushed on close.
  if (std::fclose(out.release()) != 0) ok = false;
  return ok ? 1 : -2;
}

int read_params(const std::string& name, CircConf& conf) {
  c_file::File in = c_file::open(name.c_str(), "r");
  if (!in) return -1;
  CircConf read;
  if (read_conf(in.get(), read) != ReadOne::kRead) return -2;
  conf.nr_objects = read.nr_objects;
  conf.data = std::move(read.data);
  return 1;
}

int read_more_params(const std::string& name, std::vector<CircConf>& confs, int& count) {
  c_file::File in = c_file::open(name.c_str(), "r");
  if (!in) return -1;
  std::vector<CircConf> read;
  for (;;) {
    CircConf conf;
    ReadOne got = read_conf(in.get(), conf);
    if (got == ReadOne::kEnd) break;
    if (got == ReadOne::kMalformed) return -2;
    if (read.size() == static_cast<std::size_t>(INT_MAX)) return -2;  // count would overflow
    read.push_back(std::move(conf));
  }
  confs = std::move(read);
  count = static_cast<int>(confs.size());
  return 1;
}

CircConf as_listed(const CircConf& conf) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  if (!out) return conf;
  const bool written = write_conf(out, conf);
  std::fclose(out);
  CircConf listed = conf;
  if (written && size > 0) {
    if (std::FILE* in = fmemopen(text, size, "r")) {
      CircConf read;
      if (read_conf(in, read) == ReadOne::kRead) {
        listed.nr_objects = read.nr_objects;
        listed.data = std::move(read.data);
      }
      std::fclose(in);
    }
  }
  std::free(text);
  return listed;
}
