#pragma once
// The truthscore command: scores a reconstruction against its ground truth
// and prints them on one line.
//
//   truthscore 3d TRUTH RESULT PROJECTIONS [--csv] [--png PREFIX] [ARRAYS]
//   truthscore 2d TRUTH RESULT INIT [MEASURED] [--penalty FILE]
//                 [--parameters FILE] [--csv] [--png PREFIX] [ARRAYS]
//   ARRAYS: [--volumes PREFIX] [--projections PREFIX] [--npy] [--tiff]
//
// PROJECTIONS and MEASURED may be text, .npy or TIFF (by content); a noise
// metadata file beside one (support/noise_metadata.h) makes the case noisy.
// The ARRAYS options write truth and result as volumes (3d) or pictures
// (2d) and their projections (judge/array_outputs.h). No output may name
// an input: such a command is refused before anything is written.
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
  std::string volumesPrefix;        // --volumes PREFIX; empty: no volumes
  std::string projectionsPrefix;    // --projections PREFIX; empty: none
  bool npy = false, tiff = false;   // --npy, --tiff: the formats of the two above
  std::string penalty, parameters;  // 2D; empty: beside INIT
};

struct TruthscoreScan {
  TruthscoreArgs args;
  std::string error;  // empty when the command line is good
};

// Pure: reads argv[1 ...] without touching any file.
TruthscoreScan scanTruthscoreArgs(int argc, const char* const* argv);

inline constexpr char kTruthscoreUsage[] =
    "usage: truthscore 3d TRUTH RESULT PROJECTIONS [--csv] [--png PREFIX] [ARRAYS]\n"
    "       truthscore 2d TRUTH RESULT INIT [MEASURED] [--penalty FILE] [--parameters FILE]\n"
    "                     [--csv] [--png PREFIX] [ARRAYS]\n"
    "ARRAYS: [--volumes PREFIX] [--projections PREFIX] [--npy] [--tiff]\n";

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
    "  --volumes PREFIX      truth and result drawn, PREFIX_truth.EXT, PREFIX_result.EXT:\n"
    "                        3d the voxel cubes, 2d the pictures (default .npy and .tif)\n"
    "  --projections PREFIX  their projections, PREFIX_truth_proj.EXT, PREFIX_result_proj.EXT\n"
    "                        (default text)\n"
    "  --npy, --tiff         write those two as .npy, as TIFF (2d projections: no TIFF)\n"
    "\n"
    "Run control:\n"
    "  -?                    the short usage\n"
    "  -h, --help            this help\n"
    "\n"
    "Example:\n"
    "  truthscore 3d Rudavi_conf.txt result_conf.txt projections.txt --png judged\n";

// The command; returns the exit status.
int runTruthscore(int argc, const char* const* argv, std::FILE* out, std::FILE* err);
