// CallbackPresence in the native build: an atomic flag, and a mutex with a condition variable for
// the host's wait, as the Windows form has. Streaming thread raises and lowers; host thread waits.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "capture/callback_presence.h"

namespace quenfel {
namespace {

std::atomic<int32_t> Present{0};

std::mutex& PresenceLock() {
  static std::mutex lock;
  return lock;
}

std::condition_variable& PresenceLowered() {
  static std::condition_variable lowered;
  return lowered;
}

}  // namespace

void RaiseCallbackPresence() { Present.store(1, std::memory_order_relaxed); }

void LowerCallbackPresence() {
  {
    std::lock_guard hold(PresenceLock());
    Present.store(0, std::memory_order_release);
  }
  PresenceLowered().notify_all();
}

void WaitCallbackAbsent() {
  if (Present.load(std::memory_order_acquire) == 0) return;
  std::unique_lock hold(PresenceLock());
  PresenceLowered().wait(hold, [] { return Present.load(std::memory_order_acquire) == 0; });
}

}  // namespace quenfel
