// The circle-list readers, checked against a plain reading of the same bytes:
// a count as "%d" reads it, refused when missing, below 2 or above
// kMaxCircleEntries, then that many entries of three "%f" numbers, refused
// when one is missing or not finite. A refused file leaves the caller's
// records exactly as they were.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_harness.h"
#include "fuzz/fuzz_targets.h"
#include "geometry2d/circle_list.h"

namespace {

enum class Step { kRead, kEnd, kMalformed };

Step expect_conf(fuzz::RefScanner& in, std::vector<Circle>& out) {
  int n = 0;
  const fuzz::RefScanner::Result got = in.next_int(n);
  if (got == fuzz::RefScanner::kEnd) return Step::kEnd;
  if (got != fuzz::RefScanner::kNumber || n < 2 || n > kMaxCircleEntries) return Step::kMalformed;
  out.clear();
  for (int k = 0; k < n; ++k) {
    float v[3];
    for (float& x : v) {
      if (in.next_float(x) != fuzz::RefScanner::kNumber || !std::isfinite(x)) {
        return Step::kMalformed;
      }
    }
    out.push_back(Circle{v[0], v[1], v[2]});
  }
  return Step::kRead;
}

// The configurations the file holds, or false when it is malformed.
bool expect_all(const std::string& bytes, std::vector<std::vector<Circle>>& confs) {
  fuzz::RefScanner in(bytes);
  for (;;) {
    std::vector<Circle> one;
    const Step s = expect_conf(in, one);
    if (s == Step::kEnd) return true;
    if (s == Step::kMalformed) return false;
    confs.push_back(std::move(one));
  }
}

bool same_circles(const std::vector<Circle>& a, const std::vector<Circle>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (!fuzz::same_bits(a[k].x, b[k].x) || !fuzz::same_bits(a[k].y, b[k].y) ||
        !fuzz::same_bits(a[k].r, b[k].r)) {
      return false;
    }
  }
  return true;
}

// What the caller holds before a read; a refused read must leave it so.
CircConf sentinel_conf() {
  CircConf c;
  c.nr_objects = 3;
  c.data = {{1.5, 2.5, 3.5}, {4.5, 5.5, 6.5}, {7.5, 8.5, 9.5}};
  c.lac_cyl = 0.125;
  c.lac_circ = 0.375;
  return c;
}

bool same_conf(const CircConf& a, const CircConf& b) {
  return a.nr_objects == b.nr_objects && same_circles(a.data, b.data) &&
         fuzz::same_bits(a.lac_cyl, b.lac_cyl) && fuzz::same_bits(a.lac_circ, b.lac_circ);
}

// Nothing in the circle-list readers prints.
template <typename Call>
void run_silently(Call call) {
  fuzz::StdoutCapture out;
  call();
  const std::string printed = out.text();
  FUZZ_CHECK(printed.empty(), "the reader printed \"" + printed + "\"");
}

}  // namespace

int fuzz_one_read_params(const std::uint8_t* data, std::size_t size) {
  static fuzz::ScratchFile file;
  file.write(data, size);
  std::vector<std::vector<Circle>> all;
  fuzz::RefScanner in(std::string(reinterpret_cast<const char*>(data), size));
  std::vector<Circle> first;
  // Only the first configuration is looked at; an empty file holds none.
  const bool readable = expect_conf(in, first) == Step::kRead;

  CircConf conf = sentinel_conf();
  int result = 0;
  run_silently([&] { result = read_params(file.path(), conf); });

  if (!readable) {
    FUZZ_CHECK(result == -2, "a malformed or empty file gives -2, got " + std::to_string(result));
    FUZZ_CHECK(same_conf(conf, sentinel_conf()), "a refused read left the record alone");
    return 0;
  }
  FUZZ_CHECK(result == 1, "a readable first configuration gives 1, got " + std::to_string(result));
  FUZZ_CHECK(conf.nr_objects >= 2 && conf.nr_objects <= kMaxCircleEntries, "count in range");
  FUZZ_CHECK(conf.data.size() == static_cast<std::size_t>(conf.nr_objects),
             "exactly nr_objects entries");
  FUZZ_CHECK(same_circles(conf.data, first), "the entries are the ones in the file");
  FUZZ_CHECK(conf.lac_cyl == 0.125 && conf.lac_circ == 0.375, "coefficients left untouched");
  return 0;
}

int fuzz_one_read_more_params(const std::uint8_t* data, std::size_t size) {
  static fuzz::ScratchFile file;
  static fuzz::ScratchFile copy;
  file.write(data, size);
  std::vector<std::vector<Circle>> expected;
  const bool readable =
      expect_all(std::string(reinterpret_cast<const char*>(data), size), expected);

  std::vector<CircConf> confs(2, sentinel_conf());
  int count = -7;
  int result = 0;
  run_silently([&] { result = read_more_params(file.path(), confs, count); });

  if (!readable) {
    FUZZ_CHECK(result == -2, "a malformed file gives -2, got " + std::to_string(result));
    FUZZ_CHECK(count == -7, "a refused read left count alone");
    FUZZ_CHECK(confs.size() == 2 && same_conf(confs[0], sentinel_conf()) &&
                   same_conf(confs[1], sentinel_conf()),
               "a refused read left the records alone");
    return 0;
  }
  FUZZ_CHECK(result == 1, "a well-formed file gives 1, got " + std::to_string(result));
  FUZZ_CHECK(count >= 0 && static_cast<std::size_t>(count) == confs.size(),
             "count matches the records held");
  FUZZ_CHECK(confs.size() == expected.size(), "every configuration of the file, no more");
  for (std::size_t k = 0; k < confs.size(); ++k) {
    const CircConf& c = confs[k];
    FUZZ_CHECK(c.nr_objects >= 2 && c.data.size() == static_cast<std::size_t>(c.nr_objects),
               "record " + std::to_string(k) + " holds exactly nr_objects entries");
    FUZZ_CHECK(same_circles(c.data, expected[k]),
               "record " + std::to_string(k) + " as in the file");
    FUZZ_CHECK(c.lac_cyl == 0.0 && c.lac_circ == 0.0, "coefficients 0, left for the caller");
  }

  // Writing what was read and reading it back is stable after one pass: six
  // significant digits are within single precision, so the second file reads
  // back as the first.
  const auto write_and_read = [&](const std::vector<CircConf>& in) {
    copy.write(nullptr, 0);
    for (const CircConf& c : in) {
      FUZZ_CHECK(save_params(copy.path(), c) == 1, "save_params of a record read");
    }
    std::vector<CircConf> back;
    int n = 0;
    FUZZ_CHECK(read_more_params(copy.path(), back, n) == 1, "what save_params wrote reads back");
    FUZZ_CHECK(static_cast<std::size_t>(n) == in.size(), "as many configurations back");
    return back;
  };
  const std::vector<CircConf> once = write_and_read(confs);
  const std::vector<CircConf> twice = write_and_read(once);
  for (std::size_t k = 0; k < once.size(); ++k) {
    FUZZ_CHECK(same_circles(once[k].data, twice[k].data),
               "configuration " + std::to_string(k) + " changes on a second write and read");
  }
  return 0;
}
