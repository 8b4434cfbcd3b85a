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
  bool help = false;      // -?: the usage
  bool fullHelp = false;  // -h, --help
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

// The whole help (-h, --help).
inline constexpr char kTruthscoreHelp[] =
    "usage: truthscore 3d TRUTH RESULT PROJECTIONS [OPTION]...\n"
    "       truthscore 2d TRUTH RESULT INIT [MEASURED] [OPTION]...\n"
    "Scores a reconstruction against its ground truth; one line of key=value pairs on\n"
    "standard output.\n"
    "\n"
    "Data:\n"
    "  3d: TRUTH and RESULT are sphere configurations, PROJECTIONS the file they were\n"
    "      made from and reconstructed against (z only, or three axes)\n"
    "  2d: TRUTH and RESULT are circle lists, INIT the case's init.t, MEASURED its\n"
    "      measured projections (default: projected from TRUTH)\n"
    "  --penalty FILE        2d: the penalty table (default penalty.t beside INIT)\n"
    "  --parameters FILE     2d: the run parameters (default parameters.t beside INIT)\n"
    "\n"
    "Output:\n"
    "  --csv                 a header line and one row instead of key=value pairs\n"
    "  --png PREFIX          pictures PREFIX_*.png (default none)\n"
    "\n"
    "Run control:\n"
    "  -?                    the short usage\n"
    "  -h, --help            this help\n"
    "\n"
    "Example:\n"
    "  truthscore 3d Rudavi_conf.txt result_conf.txt projections.txt --png judged\n";

// The command; returns the exit status.
int runTruthscore(int argc, const char* const* argv, std::FILE* out, std::FILE* err);
