// RunInParallel on the Windows thread pool. One work object per call: submitted once per extra
// thread, waited for and closed before the call returns. The pool holds a reference on this module
// while a callback runs, so a host may unload the library as soon as its call has returned. Caller's
// thread and pool threads.
#include <windows.h>

#include "parallel_job.h"
#include "parallel_work.h"

namespace vek {
namespace {

void CALLBACK PoolCallback(PTP_CALLBACK_INSTANCE, PVOID context, PTP_WORK) {
  RunGuarded(*static_cast<ParallelJob*>(context));
}

HMODULE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

}  // namespace

bool RunInParallel(int threads, void (*body)(void*), void* context) {
  ParallelJob job{body, context};
  TP_CALLBACK_ENVIRON environment;
  InitializeThreadpoolEnvironment(&environment);
  if (const HMODULE module = ThisModule()) SetThreadpoolCallbackLibrary(&environment, module);
  PTP_WORK work = threads > 1 ? CreateThreadpoolWork(PoolCallback, &job, &environment) : nullptr;
  if (work != nullptr) {
    for (int t = 1; t < threads; ++t) SubmitThreadpoolWork(work);
  }
  RunGuarded(job);  // the caller's share; without a work object (or memory for one), all of it
  if (work != nullptr) {
    WaitForThreadpoolWorkCallbacks(work, FALSE);
    CloseThreadpoolWork(work);
  }
  DestroyThreadpoolEnvironment(&environment);
  return !job.failed.load(std::memory_order_relaxed);
}

void GiveUpProcessor() { SwitchToThread(); }

int ProcessorCount() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

}  // namespace vek
