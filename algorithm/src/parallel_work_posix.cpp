// RunInParallel on std::thread: the workers are started for the call and joined before it returns.
// Caller's thread and the workers.
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "floating_point_guard.h"
#include "parallel_work.h"

namespace vek {
namespace {

struct Job {
  void (*body)(void*);
  void* context;
  std::atomic<bool> failed{false};
};

void RunGuarded(Job& job) {
  const DefinedFloatingPointModes modes;
  try {
    job.body(job.context);
  } catch (...) {
    job.failed.store(true, std::memory_order_relaxed);
  }
}

}  // namespace

bool RunInParallel(int threads, void (*body)(void*), void* context) {
  Job job{body, context};
  std::vector<std::thread> workers;
  try {
    for (int t = 1; t < threads; ++t) workers.emplace_back(RunGuarded, std::ref(job));
  } catch (const std::system_error&) {
    // fewer threads than asked for: those started and the caller share the work
  }
  RunGuarded(job);
  for (std::thread& w : workers) w.join();
  return !job.failed.load(std::memory_order_relaxed);
}

int ProcessorCount() {
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}

}  // namespace vek
