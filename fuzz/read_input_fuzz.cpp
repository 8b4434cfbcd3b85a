// The 3D projections file readers, checked against a plain reading of the
// same bytes: the exact message of the first step that fails (and nothing on
// success), picSize as read, and every value in file order; for the reader
// that knows the trailer, also the mode and whether a reason is given.

#include <cstdint>
#include <string>
#include <vector>

#include "arrays/npy_file.h"
#include "arrays/tiff_file.h"
#include "fuzz/fuzz_harness.h"
#include "fuzz/fuzz_targets.h"
#include "fuzz/projection_file_check.h"
#include "sphere3d/voxelbreed.h"

namespace {

// Sizes whose array the reader allocates for real. Between this and the
// allocation limit a run would only spend time and memory on an array that
// the short input can never fill, so such inputs are not run; the sizes above
// the limit are, since the reader must refuse them before allocating.
constexpr long long kLargestAllocatedSize = 1024;

struct Expected {
  std::string message;  // empty: the read succeeds
  bool size_read = false;
  int size = 0;
  std::vector<Proj> values;
  // The reader that knows the trailer: the mode, and whether it refuses the
  // file for its trailer (the values are all there) or gives a reason for
  // a failure (a trailer among the values).
  ProjectionMode mode = ProjectionMode::kZOnly;
  bool bad_trailer = false;
  bool reason = false;
};

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Whether `rest` begins with the word "axes": the marker of a trailer.
bool marker_first(std::string_view rest) {
  return rest.substr(0, 4) == "axes" && (rest.size() == 4 || is_space(rest[4]));
}

// The trailer's rules over the bytes after the last value: after white
// space, the word "axes", then the rest of its line, at most 200 bytes and
// ended by a line end, must hold exactly the words "zyx" and "1".
void expect_trailer(std::string_view rest, Expected& e) {
  while (!rest.empty() && is_space(rest.front())) rest.remove_prefix(1);
  if (!marker_first(rest)) return;
  rest.remove_prefix(4);
  const std::size_t end = rest.find('\n');
  const std::string_view line = rest.substr(0, end);
  std::vector<std::string> words;
  std::string word;
  for (const char c : std::string(line) + " ") {
    if (!is_space(c)) {
      word += c;
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  if (line.size() <= 200 && end != std::string_view::npos && words.size() == 2 &&
      words[0] == "zyx" && words[1] == "1") {
    e.mode = ProjectionMode::kThreeAxis;
    return;
  }
  e.bad_trailer = true;
  e.reason = true;
}

Expected expect(const std::string& bytes) {
  Expected e;
  fuzz::RefScanner in(bytes);
  if (in.next_int(e.size) != fuzz::RefScanner::kNumber) {
    e.message = "Can't read picture size.\n";
    return e;
  }
  e.size_read = true;
  if (e.size <= 0) {
    e.message = "Wrong picture size.\n";
    return e;
  }
  const unsigned long long n = static_cast<unsigned long long>(e.size);
  if (3 * n * n > kMaxAllocationBytes / sizeof(Proj)) {
    e.message = "Can't allocate memory for projection data.\n";
    return e;
  }
  for (unsigned long long i = 0; i < 3 * n * n; ++i) {
    int v = 0;
    const fuzz::RefScanner::Result got = in.next_int(v);
    if (got != fuzz::RefScanner::kNumber) {
      e.message = "Can't read projection data.\n";
      e.values.clear();
      e.reason = got == fuzz::RefScanner::kNotNumber && marker_first(in.rest());
      return e;
    }
    e.values.push_back(v);
  }
  expect_trailer(in.rest(), e);
  return e;
}

}  // namespace

int fuzz_one_read_input(const std::uint8_t* data, std::size_t size) {
  static fuzz::ScratchFile file;
  // Array files are read by their content (the read_array target).
  if (npy::hasMagic(data, size) || tiff_stack::hasMagic(data, size)) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const Expected e = expect(bytes);
  if (e.size_read && e.size > kLargestAllocatedSize &&
      e.message != "Can't allocate memory for projection data.\n") {
    return 0;
  }
  file.write(data, size);

  picSize = fuzz::kUnsetSize;
  std::unique_ptr<Proj[]> proj;
  std::string printed;
  {
    fuzz::StdoutCapture out;
    proj = readInput(file.path());
    printed = out.text();
  }

  FUZZ_CHECK(printed == e.message, "printed \"" + printed + "\", expected \"" + e.message + "\"");
  FUZZ_CHECK((proj != nullptr) == e.message.empty(), "a result exactly when nothing failed");
  if (e.size_read) {
    FUZZ_CHECK(picSize == e.size,
               "picSize " + std::to_string(picSize) + ", read " + std::to_string(e.size));
  } else {
    FUZZ_CHECK(picSize == fuzz::kUnsetSize, "picSize changed although no size was read");
  }
  if (proj) {
    FUZZ_CHECK(picSize > 0, "picSize > 0 with a result");
    const std::size_t n = static_cast<std::size_t>(picSize);
    FUZZ_CHECK(e.values.size() == 3 * n * n, "3 * picSize^2 values read");
    // Every one of the 3 * picSize^2 values is readable and is the one read.
    for (std::size_t i = 0; i < e.values.size(); ++i) {
      FUZZ_CHECK(proj[i] == e.values[i], "value " + std::to_string(i) + " is " +
                                             std::to_string(proj[i]) + ", file holds " +
                                             std::to_string(e.values[i]));
    }
  }

  // The reader that knows the trailer: prints nothing, leaves picSize alone,
  // fails where readInput fails and, with all values there, for a bad
  // trailer alone.
  const ProjectionFile got = fuzz::checkedProjectionFile(file.path());
  const std::string want_message = e.bad_trailer ? "Can't read projection data.\n" : e.message;
  FUZZ_CHECK(projectionReadMessage(got.status) == want_message,
             std::string("status gives \"") + projectionReadMessage(got.status) +
                 "\", expected \"" + want_message + "\"");
  FUZZ_CHECK((got.status == ProjectionReadStatus::kBadTrailer) == e.bad_trailer,
             "a bad trailer exactly when the trailer's rules say so");
  FUZZ_CHECK(got.sizeRead == e.size_read && (!e.size_read || got.size == e.size),
             "the size as read");
  FUZZ_CHECK(!got.problem.empty() == e.reason,
             "a reason exactly for a trailer that is refused "
             "or stands among the values");
  FUZZ_CHECK(got.problem.find('\n') == std::string::npos, "the reason is one line");
  FUZZ_CHECK((got.values != nullptr) == (want_message.empty()), "values exactly on success");
  if (got.values) {
    FUZZ_CHECK(got.mode == e.mode, "the mode the trailer gives");
    for (std::size_t i = 0; i < e.values.size(); ++i)
      FUZZ_CHECK(got.values[i] == e.values[i], "value " + std::to_string(i));
  }
  return 0;
}
