// The projections file and the sphere configuration file.

#include <cerrno>
#include <cstdio>
#include <memory>

#include "sphere3d/voxelbreed.h"
#include "support/c_file.h"
#include "support/cnum.h"
#include "support/diagnostic.h"
#include "support/whole_file.h"

namespace {

std::unique_ptr<Proj[]> fail(const char* message) {
  std::fputs(message, stdout);
  return nullptr;
}

// The message, then the system's reason on standard error when the stream
// failed (a directory reads as an error, not as an early end).
std::unique_ptr<Proj[]> fail_reading(const char* message, std::FILE* in, const char* fileName) {
  const int error = errno;
  const bool failed = std::ferror(in) != 0;
  fail(message);
  if (failed) diagnostic::line(diagnostic::file_error("read", fileName, error));
  return nullptr;
}

}  // namespace

// Each step ends the read at its first failure, with that step's message.
// Numbers are read as "%d" reads them (leading white space skipped, optional
// sign); a number outside the int range is clamped rather than left
// undefined, so a size like 99999999999 becomes INT_MAX and fails the
// allocation. The size check against kMaxAllocationBytes happens before any
// byte count is formed, so no size can overflow the allocation.
std::unique_ptr<Proj[]> readInput(const char* fileName) {
  errno = 0;
  c_file::File in = c_file::open(fileName, "r");
  if (!in) {
    const int error = errno;
    fail("Can't open file.\n");
    diagnostic::line(diagnostic::file_error("open", fileName, error));
    return nullptr;
  }

  int size = 0;
  if (cnum::scan_int(in.get(), &size) != 1) {
    return fail_reading("Can't read picture size.\n", in.get(), fileName);
  }
  picSize = size;
  if (picSize <= 0) return fail("Wrong picture size.\n");

  std::unique_ptr<Proj[]> proj = allocProjs(picSize);
  if (!proj) return fail("Can't allocate memory for projection data.\n");

  const std::size_t n = static_cast<std::size_t>(picSize);
  const std::size_t count = 3 * n * n;
  for (std::size_t i = 0; i < count; ++i) {
    int value = 0;
    if (cnum::scan_int(in.get(), &value) != 1) {
      return fail_reading("Can't read projection data.\n", in.get(), fileName);
    }
    proj[i] = value;
  }
  return proj;  // whatever follows the last value is ignored
}

// Both writers go through a temporary beside the target that takes the
// target's name only once everything is written: a write that fails half-way
// (a full disk) leaves the old file as it was, and is reported, since the
// file the caller asked for does not exist then.
namespace {

// Both messages are followed by the system's reason on standard error.
int cannotOpen(const char* filename) {
  const int error = errno;
  std::fputs("Can't open output file.\n", stdout);
  diagnostic::line(diagnostic::file_error("write", filename, error));
  return 0;
}

int failedWrite(const char* filename) {
  const int error = errno;
  std::fputs("Can't write output file.\n", stdout);
  diagnostic::line(diagnostic::file_error("write", filename, error));
  return 0;
}

int committed(whole_file::Output& out, const char* filename) {
  if (out.commit()) return 1;
  return failedWrite(filename);
}

}  // namespace

namespace {

void printProjs(std::FILE* out, const Proj* p) {
  std::fprintf(out, "%d\n", picSize);
  const std::size_t n = static_cast<std::size_t>(picSize);
  const std::size_t count = 3 * n * n;
  for (std::size_t i = 0; i < count; ++i) std::fprintf(out, "%d ", p[i]);
}

}  // namespace

int writeProjs(const char* filename, const Proj* p) {
  whole_file::Output out;
  if (!out.open(filename)) return cannotOpen(filename);
  printProjs(out.file(), p);
  return committed(out, filename);
}

void printConf(std::FILE* out, const Conf& conf) {
  std::fprintf(out, "%d\n", conf.nrObjects);
  for (const Rudavi& s : conf.data) std::fprintf(out, "%d %d %d %d\n", s.x, s.y, s.z, s.r);
}

int writeConf(const char* filename, const Conf* conf) {
  whole_file::Output out;
  if (!out.open(filename)) return cannotOpen(filename);
  printConf(out.file(), *conf);
  return committed(out, filename);
}

// The configuration is complete in its temporary before the projections file
// is opened, so the messages come in the order the two single writers give
// them; neither target changes until both temporaries are complete.
CaseWrite writeCase(const char* confFile, const Conf* conf, const char* projFile, const Proj* p) {
  whole_file::Output confOut;
  if (!confOut.open(confFile)) {
    cannotOpen(confFile);
    return CaseWrite::kConfFailed;
  }
  printConf(confOut.file(), *conf);
  if (!confOut.finish()) {
    failedWrite(confFile);
    return CaseWrite::kConfFailed;
  }
  whole_file::Output projOut;
  if (!projOut.open(projFile)) {
    cannotOpen(projFile);
    return CaseWrite::kProjsFailed;
  }
  printProjs(projOut.file(), p);
  if (const whole_file::Output* failed = whole_file::commit_both(confOut, projOut)) {
    const bool confFailed = failed == &confOut;
    failedWrite(confFailed ? confFile : projFile);
    return confFailed ? CaseWrite::kConfFailed : CaseWrite::kProjsFailed;
  }
  return CaseWrite::kWritten;
}
