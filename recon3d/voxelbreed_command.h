#pragma once
// voxelbreed: reconstructs a sphere configuration from a projections file by
// a genetic algorithm and writes the best configuration found. A file with
// the three-axis trailer is scored against its views along z, y and x, any
// other against three blocks of counts along z.

#include <cstdint>
#include <optional>
#include <string>

#include "support/command_line.h"

// The settings of one run, as the command line gives them.
struct VoxelbreedSettings {
  bool help = false;                               // -?
  bool fullHelp = false;                           // -h, --help
  std::string inputFileName = "projections.txt";   // -i
  std::string outputFileName = "result_conf.txt";  // -o
  int popSize = 1000;                              // -p; 0 or less gives 1000
  int epsilon = 0;        // -e; stop once best <= epsilon; 0 or less gives 0
  int maxiter = 3000;     // -m; 0 or less gives 3000
  double pos_CO = 0;      // -1
  double pos_m_nr = 0;    // -2
  double pos_m_move = 0;  // -3
  double pos_m_size = 0;  // -4
  // -s SEED (an extension the help text predates): seed::mix(SEED) seeds the
  // generator; without it seed::clock_mixed(kVoxelbreedClockKey) does.
  std::optional<std::uint32_t> seed;
  int threads = 0;          // -j (extension): scoring threads; 0 or less: every processor allowed
  std::string logFileName;  // -l: convergence log (recon3d/run_log.h); empty: none
  // --volume FILE (extension): the result's voxel cube is written to FILE
  // too, a TIFF z-stack when FILE ends in ".tif" or ".tiff", else .npy
  // (sphere3d/projection_arrays.h); empty: none.
  std::string volumeFileName;
  // -b (extension): end the run once this many fitness evaluations were
  // made; 0 or less: no limit.
  std::int64_t evaluationBudget = 0;
  bool tuned = false;    // -t (extension): the tuned search (recon3d/tuned_search.h)
  int sphereCap = 0;     // -c: tuned search, most spheres per member; 0 or less: its default
  int islands = 0;       // -k: tuned search, islands; 0 or less: its default
  double timeLimit = 0;  // --time SECONDS: end the run as an interrupt does; 0: none
  // Checkpoints (recon3d/checkpoint.h, docs/checkpoints.md), long options
  // only. --checkpoint FILE: the run's state goes to FILE after the initial
  // population, every --checkpoint-every SECONDS (300), at SIGUSR1, at
  // SIGINT or SIGTERM and at the end; empty: never. --resume FILE: the run
  // goes on from FILE. --checkpoint-iterations K, for tests: also after
  // every K-th iteration; 0: not.
  std::string checkpointFileName;
  double checkpointEverySeconds = 300;
  std::string resumeFileName;
  int checkpointIterations = 0;
  bool quiet = false;     // -q, --quiet: no "iteration:" lines on standard output
  bool progress = false;  // --progress: the status line even when stderr is no terminal
  command_line::Complaints complaints;  // unknown letters, values that are no number, a bad seed
};

// The operator probabilities by their option letters: -1 is the first.
inline constexpr double VoxelbreedSettings::*kProbabilityOptions[] = {
    &VoxelbreedSettings::pos_CO, &VoxelbreedSettings::pos_m_nr, &VoxelbreedSettings::pos_m_move,
    &VoxelbreedSettings::pos_m_size};

// voxelbreed's own key for its clock seed (support/seed.h): started in the
// same second as spherecast, it does not draw spherecast's configuration as
// its first member.
inline constexpr std::uint32_t kVoxelbreedClockKey = 0x9e3779b9u;

// The option scan, a pure function of the arguments (argv[0], the program
// name, is skipped).
VoxelbreedSettings scanVoxelbreedOptions(int argc, const char* const* argv);

// The whole command. Returns the exit status: 0 after the help text or a
// completed run; 1 when the command line is refused (a -s that is no seed),
// the input cannot be read (a three-axis trailer that is truncated, of an
// unknown version or misplaced included) or has a picture size below 10, the
// program cannot be initialised, or the population or its fitness values
// cannot be made; -1 when a generation or a simplification fails or
// the output file cannot be opened or written (the result then goes to
// standard output); 130 or 143 when SIGINT or SIGTERM stopped the
// iterations and the result was written as at a normal end. Warnings, the
// reason of a failed file and the iteration an interrupted run stopped after
// go to standard error.
int voxelbreed_main(int argc, char** argv);
