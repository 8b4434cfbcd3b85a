#pragma once
// The truthscore command: scores a reconstruction against its ground truth
// and prints them on one line.
//
//   truthscore 3d TRUTH RESULT PROJECTIONS [--csv] [--png PREFIX] [--volumes PREFIX]
//   truthscore 2d TRUTH RESULT INIT [MEASURED] [--penalty FILE]
//                 [--parameters FILE] [--csv] [--png PREFIX]
//
// PROJECTIONS may be text, .npy or TIFF (by content); a noise metadata file
// beside it (support/noise_metadata.h) makes the case noisy. --volumes
// writes the truth and the result as voxel volumes (PREFIX_truth.npy,
// PREFIX_result.npy, and .tif beside them when the build has libtiff).
//
// Options may stand anywhere after the side. Standard output gets one line
// of key=value pairs, or with --csv a header line and one row; nothing else.
// Diagnostics go to standard error, one line starting with "truthscore: ".
// Status 0, or 1 for a bad command line or a file that cannot be read or
// written (then nothing is printed on standard output).

#include <cstdio>
#include <string>
#include <vector>

enum class JudgeSide { k2d, k3d };

struct TruthscoreArgs {
  bool help = false;
  JudgeSide side = JudgeSide::k3d;
  std::vector<std::string> files;  // TRUTH RESULT PROJECTIONS, or TRUTH RESULT INIT [MEASURED]
  bool csv = false;
  std::string pngPrefix;            // empty: no pictures
  std::string volumesPrefix;        // --volumes PREFIX (3d); empty: no volumes
  std::string penalty, parameters;  // 2D; empty: beside INIT
};

struct TruthscoreScan {
  TruthscoreArgs args;
  std::string error;  // empty when the command line is good
};

// Pure: reads argv[1 ...] without touching any file.
TruthscoreScan scanTruthscoreArgs(int argc, const char* const* argv);

inline constexpr char kTruthscoreUsage[] =
    "usage: truthscore 3d TRUTH RESULT PROJECTIONS [--csv] [--png PREFIX] [--volumes PREFIX]\n"
    "       truthscore 2d TRUTH RESULT INIT [MEASURED] [--penalty FILE] [--parameters FILE]\n"
    "                     [--csv] [--png PREFIX]\n";

// The command; returns the exit status.
int runTruthscore(int argc, const char* const* argv, std::FILE* out, std::FILE* err);
