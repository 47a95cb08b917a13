// ScannerLock's platform part in the native build: a std::mutex guards the lock's state and every
// waiter sleeps on one condition variable. There are no windows here, so no thread is ever inside
// a sent message. Any thread.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "api/scanner_lock_platform.h"

namespace quenfel::scanner_lock_platform {
namespace {

std::mutex& StateGuard() {
  static std::mutex guard;
  return guard;
}

std::condition_variable& TurnPassed() {
  static std::condition_variable passed;
  return passed;
}

}  // namespace

uint64_t CurrentThread() { return std::hash<std::thread::id>{}(std::this_thread::get_id()) | 1u; }

void LockState() { StateGuard().lock(); }
void UnlockState() { StateGuard().unlock(); }

bool HandlingSentMessage() { return false; }
void ReportRefusedInSentMessage() {}

void* PrepareWake() { return nullptr; }
void DisposeWake(void*) {}

void WaitForTurn(const bool& granted, void*) {
  std::unique_lock<std::mutex> locked(StateGuard(), std::adopt_lock);
  TurnPassed().wait(locked, [&] { return granted; });
  locked.release();  // the caller still holds the guard
}

void Wake(void*) { TurnPassed().notify_all(); }

}  // namespace quenfel::scanner_lock_platform
