#include "recon3d/run_log.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "sphere3d/column_cube.h"

bool SphereRunLog::open(const std::string& path, const char* extraHeader) {
  // The search's columns go before the seconds, so that the seconds stay the
  // last column, the one that differs between two runs of a seed.
  std::string header = kSphereLogHeader;
  header.insert(header.size() - std::string(",seconds").size(), extraHeader);
  return csv_.open(path, header.c_str());
}

int SphereRunLog::prunedCount(const Conf& best, int n) {
  if (pruned_ >= 0 && countedSide_ == n && countedSpheres_ == best.data) return pruned_;
  std::vector<bool> kept;
  // A failed marking returns before the remembered side, spheres and count change, so they still
  // belong together for a later call.
  if (!markContributingSpheres(best, n, kept)) return -1;
  pruned_ = static_cast<int>(std::count(kept.begin(), kept.end(), true));
  countedSide_ = n;
  countedSpheres_ = best.data;
  return pruned_;
}

// Means are formed from 64-bit sums, so any fitness and sphere count adds up
// exactly before the one division.
SphereLogRow SphereRunLog::row(int iteration, long long evaluations, const SpherePopulation& pop,
                               int n, double seconds) {
  const std::size_t size = pop.members.size();
  std::int64_t fitnessSum = 0, sphereSum = 0;
  int worst = 0;
  for (std::size_t j = 0; j < size; ++j) {
    fitnessSum += pop.fitness[j];
    worst = std::max(worst, pop.fitness[j]);
    sphereSum += pop.members[j].nrObjects;
  }
  const double members = size > 0 ? static_cast<double>(size) : 1.0;
  const Conf& best = pop.members[static_cast<std::size_t>(pop.bestitem)];
  SphereLogRow r;
  r.iteration = iteration;
  r.evaluations = evaluations;
  r.best = pop.bestfitness;
  r.mean = static_cast<double>(fitnessSum) / members;
  r.worst = worst;
  r.spheresBest = best.nrObjects;
  r.spheresBestPruned = prunedCount(best, n);
  r.spheresMean = static_cast<double>(sphereSum) / members;
  r.seconds = seconds;
  return r;
}

bool SphereRunLog::write(const SphereLogRow& r) {
  return csv_.row("%d,%lld,%d,%.3f,%d,%d,%d,%.3f%s,%.3f", r.iteration, r.evaluations, r.best,
                  r.mean, r.worst, r.spheresBest, r.spheresBestPruned, r.spheresMean,
                  r.extra.c_str(), r.seconds);
}

bool SphereRunLog::write(int iteration, long long evaluations, const SpherePopulation& pop, int n,
                         double seconds) {
  return write(row(iteration, evaluations, pop, n, seconds));
}
