// The scoring pool.

#include "recon3d/parallel_scoring.h"

#include <new>
#include <system_error>

#include "recon3d/generation.h"
#include "sphere3d/voxelbreed.h"
#include "support/fatal_signals.h"

#if defined(__linux__)
#include <sched.h>
#endif

int availableProcessors() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
#endif
  const unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? static_cast<int>(count) : 1;
}

ScoringPool::~ScoringPool() { stop(); }

void ScoringPool::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
  workers_.clear();
  scratch_.clear();
  side_ = 0;
  stopping_ = false;
}

ScoringPool::JobValues ScoringPool::JobValues::ofThisThread() {
  return JobValues{picSize, pos_CO, pos_m_nr, pos_m_move, pos_m_size, worstfitness, worstplace};
}

void ScoringPool::JobValues::take() const {
  picSize = side;
  pos_CO = cross;
  pos_m_nr = count;
  pos_m_move = move;
  pos_m_size = resize;
  worstfitness = worst;
  worstplace = worstAt;
}

int ScoringPool::start(int threads, int n, Kernels kernels) {
  if (threads < 1) threads = 1;
  if (side_ == n && requested_ == threads && kernels_ == kernels && !scratch_.empty())
    return this->threads();
  stop();
  requested_ = threads;
  kernels_ = kernels;
  // Scratch first: a thread without its cube would be of no use. Allocation
  // failures only make the pool smaller.
  try {
    scratch_.reserve(static_cast<std::size_t>(threads));
    for (int t = 0; t < threads; ++t) {
      auto cube = std::make_unique<ColumnCube>();
      if (!cube->allocate(n, kernels)) break;
      scratch_.push_back(std::move(cube));
    }
    if (scratch_.empty()) return 0;
    side_ = n;
    workers_.reserve(scratch_.size() - 1);
    // No job runs while the pool starts, so job_ is stable here; a worker
    // that took it as 0 would count the last finished job as its own.
    const unsigned seen = job_;
    // The workers never write files: they start, and stay, with the fatal
    // signals blocked, so that a signal always reaches the thread that
    // writes, which holds it off only while it creates a temporary.
    const fatal_signals::Blocked blocked;
    for (std::size_t t = 1; t < scratch_.size(); ++t) {
      workers_.emplace_back([this, t, seen] { work(t, seen); });
    }
  } catch (const std::bad_alloc&) {
  } catch (const std::system_error&) {
  }
  // Cubes beyond the threads that started are released.
  if (scratch_.size() > workers_.size() + 1) scratch_.resize(workers_.size() + 1);
  return this->threads();
}

// Tasks are handed out one at a time under the lock; a task scores a few
// configurations, so the lock is cheap next to it.
void ScoringPool::drain(ColumnCube& scratch) {
  for (;;) {
    int t;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (next_ >= tasks_) return;
      t = next_++;
    }
    (*task_)(t, scratch);
  }
}

void ScoringPool::work(std::size_t self, unsigned seen) {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || job_ != seen; });
      if (stopping_) return;
      seen = job_;
    }
    // The per-thread values a task reads, as the thread that runs the job
    // has them (written before the job was announced, read-only during it).
    job_values_.take();
    drain(*scratch_[self]);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (--running_ == 0) done_.notify_one();
    }
  }
}

void ScoringPool::run(int tasks, const std::function<void(int, ColumnCube&)>& task) {
  if (scratch_.empty() || tasks <= 0) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job_values_ = JobValues::ofThisThread();
    task_ = &task;
    tasks_ = tasks;
    next_ = 0;
    running_ = static_cast<int>(workers_.size());
    ++job_;
  }
  wake_.notify_all();
  drain(*scratch_[0]);
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [&] { return running_ == 0; });
  task_ = nullptr;
}
