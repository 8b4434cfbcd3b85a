#pragma once
// voxelbreed: reconstructs a sphere configuration from a projections file by
// a genetic algorithm and writes the best configuration found. A file with
// the three-axis trailer is scored against its views along z, y and x, any
// other against three blocks of counts along z.

#include <optional>
#include <string>

// The settings of one run, as the command line gives them.
struct VoxelbreedSettings {
  bool help = false;                               // -?
  std::string inputFileName = "projections.txt";   // -i
  std::string outputFileName = "result_conf.txt";  // -o
  int popSize = 1000;                              // -p; 0 or less gives 1000
  int epsilon = 0;               // -e; stop once best <= epsilon; 0 or less gives 0
  int maxiter = 3000;            // -m; 0 or less gives 3000
  double pos_CO = 0;             // -1
  double pos_m_nr = 0;           // -2
  double pos_m_move = 0;         // -3
  double pos_m_size = 0;         // -4
  std::optional<unsigned> seed;  // -s: seed instead of the clock
  int threads = 0;               // -j: scoring threads; 0 or less: every processor allowed
};

// The option scan, a pure function of the arguments (argv[0], the program
// name, is skipped).
VoxelbreedSettings scanVoxelbreedOptions(int argc, const char* const* argv);

// The whole command. Returns the exit status: 0 after the help text or a
// completed run; 1 when the input cannot be read (a three-axis trailer that
// is truncated, of an unknown version or misplaced included) or has a
// picture size below 10, the program cannot be initialised, or the population or its fitness
// values cannot be made; -1 when a generation or a simplification fails or
// the output file cannot be opened or written (the result then goes to
// standard output); 130 or 143 when SIGINT or SIGTERM stopped the
// iterations and the result was written as at a normal end.
int voxelbreed_main(int argc, char** argv);
