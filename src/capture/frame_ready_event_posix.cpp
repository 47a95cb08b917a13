// FrameReadyEvent in the native build: an auto-reset event made of a mutex and a condition
// variable, with the Windows event's behaviour (a signal wakes one wait and is consumed by it; a
// signal with no waiter stays pending; without an event a wait returns at once). Host thread
// creates, closes and waits; the streaming thread signals.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "capture/frame_ready_event.h"

namespace quenfel {
namespace {

struct AutoResetEvent {
  std::mutex mutex;
  std::condition_variable changed;
  bool exists = false;
  bool signalled = false;
};

AutoResetEvent& FrameReadyEvent() {
  static AutoResetEvent event;
  return event;
}

std::atomic<uint32_t> NextSignalDelayMs{0};

}  // namespace

void CreateFrameReadyEvent() {
  AutoResetEvent& event = FrameReadyEvent();
  std::lock_guard lock(event.mutex);
  event.exists = true;
  event.signalled = false;
}

void CloseFrameReadyEvent() {
  AutoResetEvent& event = FrameReadyEvent();
  {
    std::lock_guard lock(event.mutex);
    event.exists = false;
    event.signalled = false;
  }
  event.changed.notify_all();
}

bool FrameReadyEventExists() {
  AutoResetEvent& event = FrameReadyEvent();
  std::lock_guard lock(event.mutex);
  return event.exists;
}

void SignalFrameReady() {
  if (const uint32_t ms = NextSignalDelayMs.exchange(0))
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  AutoResetEvent& event = FrameReadyEvent();
  {
    std::lock_guard lock(event.mutex);
    if (!event.exists) return;
    event.signalled = true;
  }
  event.changed.notify_one();
}

bool WaitFrameReady(uint32_t timeoutMs) {
  AutoResetEvent& event = FrameReadyEvent();
  std::unique_lock lock(event.mutex);
  if (!event.exists) return false;
  event.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [&] { return event.signalled || !event.exists; });
  const bool consumed = event.signalled;
  event.signalled = false;
  return consumed;
}

void DelayNextFrameReadySignal(uint32_t milliseconds) { NextSignalDelayMs.store(milliseconds); }

void ResetFrameReady() {
  AutoResetEvent& event = FrameReadyEvent();
  std::lock_guard lock(event.mutex);
  event.signalled = false;
}

}  // namespace quenfel
