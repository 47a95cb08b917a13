// RunInParallel on std::thread: the workers are started for the call and joined before it returns.
// Caller's thread and the workers.
#include <system_error>
#include <thread>
#include <vector>

#include "parallel_job.h"
#include "parallel_work.h"

namespace vek {

bool RunInParallel(int threads, void (*body)(void*), void* context) {
  ParallelJob job{body, context};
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

void GiveUpProcessor() { std::this_thread::yield(); }

int ProcessorCount() {
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}

}  // namespace vek
