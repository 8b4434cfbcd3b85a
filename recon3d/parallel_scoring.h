#pragma once
// A small pool of scoring threads. Each thread owns one scratch voxel cube;
// a job is split into numbered tasks that the threads (the calling thread
// among them) take in ascending order until none is left. Nothing a task
// computes may depend on which thread runs it, so results do not depend on
// the number of threads.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "sphere3d/column_cube.h"

// The processors this process may run on (its CPU affinity, so that a
// batch system's allotment is respected), at least 1.
int availableProcessors();

class ScoringPool {
 public:
  // The per-thread values of the model and the generation step
  // (sphere3d/voxelbreed.h, recon3d/generation.h) that tasks read: each
  // worker takes those of the thread that runs the job before its first
  // task, so a task sees what it would see on that thread. (Tests that run
  // a step on a thread of their own hand the values over the same way.)
  struct JobValues {
    int side = 0;                                       // picSize
    double cross = 0, count = 0, move = 0, resize = 0;  // pos_CO ... pos_m_size
    int worst = 0, worstAt = 0;                         // worstfitness, worstplace
    static JobValues ofThisThread();
    void take() const;
  };

  ScoringPool() = default;
  ~ScoringPool();
  ScoringPool(const ScoringPool&) = delete;
  ScoringPool& operator=(const ScoringPool&) = delete;

  // Prepares `threads` (>= 1) scratch cubes of side n running `kernels` and
  // starts threads - 1 workers. Returns the number of threads it could set
  // up: fewer when memory or threads run out, 0 when not even one scratch
  // cube can be allocated. A pool already set up for the same request is
  // kept as it is, also when it came out smaller than asked.
  int start(int threads, int n, Kernels kernels = Kernels::fastest);
  void stop();

  int threads() const { return static_cast<int>(scratch_.size()); }
  int side() const { return side_; }

  // Runs task(t, scratch) for every t in 0 ... tasks - 1 and returns when
  // all have finished. Tasks must not throw.
  void run(int tasks, const std::function<void(int, ColumnCube&)>& task);

 private:
  // `seen` is the job count when the worker started: only later jobs are
  // its to join.
  void work(std::size_t self, unsigned seen);
  void drain(ColumnCube& scratch);

  std::vector<std::unique_ptr<ColumnCube>> scratch_;
  std::vector<std::thread> workers_;
  int side_ = 0;
  int requested_ = 0;  // the thread count start was last asked for
  Kernels kernels_ = Kernels::fastest;

  JobValues job_values_;  // those of the thread that runs the job

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  const std::function<void(int, ColumnCube&)>* task_ = nullptr;
  int tasks_ = 0;
  int next_ = 0;      // next task to hand out
  int running_ = 0;   // workers still inside the current job
  unsigned job_ = 0;  // counts jobs, so a worker sees each job once
  bool stopping_ = false;
};
