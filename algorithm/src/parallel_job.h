// One call of RunInParallel as its threads share it: the body, its context, and whether any thread's
// run of it threw. RunGuarded is what every thread runs, the caller's included: the body under the
// library's defined floating-point modes, behind an exception barrier. Header of the two thread
// back-ends (parallel_work_win.cpp, parallel_work_posix.cpp); the caller's thread and the workers.
#pragma once

#include <atomic>

#include "floating_point_guard.h"

namespace vek {

struct ParallelJob {
  void (*body)(void*);
  void* context;
  std::atomic<bool> failed{false};
};

inline void RunGuarded(ParallelJob& job) {
  const DefinedFloatingPointModes modes;
  try {
    job.body(job.context);
  } catch (...) {
    job.failed.store(true, std::memory_order_relaxed);
  }
}

}  // namespace vek
