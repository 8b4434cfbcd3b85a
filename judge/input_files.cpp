/*
 * Turns sphere configurations and projections files into memory, refusing bad input with a text
 * reason. Both readers first call unreadableReason, so a missing path or a directory is reported
 * in the system's words before a parser receives the path. The projections reader then applies the
 * judge's size limits, and only after every check does it fill its outputs and set the shared
 * picSize.
 */
#include "judge/input_files.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "judge/voxel_volume.h"
#include "sphere3d/conf_file.h"
#include "support/cnum.h"

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

std::string unreadableReason(const std::string& path) {
  // fopen opens a directory for reading; its first read then fails.
  std::error_code ec;
  // With ec given, a failed query does not throw; it counts as no directory, and fopen below finds
  // the reason.
  if (std::filesystem::is_directory(path, ec)) return std::strerror(EISDIR);
  File f(std::fopen(path.c_str(), "r"));
  if (!f) return std::strerror(errno);
  return "";
}

std::string readSphereConf(const std::string& path, Conf& conf) {
  if (std::string reason = unreadableReason(path); !reason.empty()) return reason;
  return readConfFile(path, conf, kMaxJudgeSpheres);
}

std::string readProjectionsFile(const std::string& path, int& n, std::vector<Proj>& values,
                                ProjectionMode& mode, std::string& warning) {
  if (std::string reason = unreadableReason(path); !reason.empty()) return reason;
  const ProjectionFile file = readProjectionFile(path.c_str());
  if (file.status != ProjectionReadStatus::kRead) {
    if (!file.problem.empty()) return file.problem;
    std::string message = projectionReadMessage(file.status);
    // Trailing full stops and line ends go, so that ": " and the detail can follow on one line.
    while (!message.empty() && (message.back() == '\n' || message.back() == '.'))
      message.pop_back();
    if (message.empty()) return "not a projections file";
    return file.detail.empty() ? message : message + ": " + file.detail;
  }
  // voxelbreed reconstructs nothing below this size, and spherecast makes
  // nothing below it: a smaller cube clips every sphere to almost nothing.
  if (!pictureSizeSupported(file.size))
    return "picture size " + std::to_string(file.size) + " is below 10, the smallest cube judged";
  if (file.size > kMaxJudgeSide)
    return "picture size " + std::to_string(file.size) + " is above the judge's limit of " +
           std::to_string(kMaxJudgeSide);
  n = file.size;
  warning = file.warning;
  picSize = n;
  mode = file.mode;
  // Widened before multiplying, so the product is not formed in int; n = 10 gives 300 values.
  const std::size_t count = 3 * static_cast<std::size_t>(n) * n;
  values.assign(file.values.get(), file.values.get() + count);
  return "";
}
