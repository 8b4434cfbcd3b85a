#pragma once
// voxelbreed's convergence log (-l FILE): a CSV file with the header
//   iteration,evaluations,best,mean,worst,spheres_best,spheres_best_pruned,spheres_mean,seconds
// and one row per iteration, row 0 for the scored initial population. Each
// row: the fitness evaluations made so far, the best, mean and worst
// fitness of the population, the sphere count of the best member (as it
// stands, and after removing the spheres that change no projection value),
// the mean sphere count of the members, and the seconds since the run
// started. Every column but `seconds` is a function of the seed and the
// settings alone. The tuned search adds two columns before `seconds`: its
// estimated noise (mean absolute deviation per projection value; 0 in row 0,
// before the first generation has looked at the data) and the count
// criterion of the best member (tuned_search.h).

#include <string>
#include <vector>

#include "recon3d/population.h"
#include "sphere3d/voxelbreed.h"
#include "support/progress_log.h"

inline constexpr const char* kSphereLogHeader =
    "iteration,evaluations,best,mean,worst,spheres_best,spheres_best_pruned,spheres_mean,seconds";

// One row of the log, as numbers.
struct SphereLogRow {
  int iteration = 0;
  long long evaluations = 0;
  int best = 0;
  double mean = 0;
  int worst = 0;
  int spheresBest = 0;
  int spheresBestPruned = 0;  // -1 when the memory for counting it is missing
  double spheresMean = 0;
  double seconds = 0;
  // The search's own columns (",v,..."), written before the seconds; empty
  // for the genetic algorithm.
  std::string extra;
};

class SphereRunLog : public progress_log::RunLog {
 public:
  // Creates the file and writes the header, with `extraHeader` (the
  // search's own columns, ",name,...") before `seconds`; false with errno set
  // when it cannot. A row's `extra` holds their values.
  bool open(const std::string& path, const char* extraHeader = "");

  // The row of `iteration` for pop (every member scored) in a cube of side
  // n. False with errno set when the write fails; the log is closed then.
  bool write(int iteration, long long evaluations, const SpherePopulation& pop, int n,
             double seconds);
  // The same row without writing it; the log need not be open.
  SphereLogRow row(int iteration, long long evaluations, const SpherePopulation& pop, int n,
                   double seconds);
  // Writes a row made by row(); false as write() is.
  bool write(const SphereLogRow& row);

 private:
  // The pruned sphere count of `best`, computed again only when its spheres
  // differ from the last ones counted: the best member changes far less
  // often than once per iteration. -1 when the memory for it is missing.
  int prunedCount(const Conf& best, int n);

  std::vector<Rudavi> countedSpheres_;
  int countedSide_ = 0;
  int pruned_ = -1;
};
