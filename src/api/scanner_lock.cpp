// ScannerLock's queue: the holder, and the waiters in the order they are served. Each waiter's
// record lives on its own stack for as long as it waits; every field is read and written under the
// platform's state guard. Any thread.
#include "api/scanner_lock.h"

#include <cstdint>

#include "api/scanner_lock_platform.h"

namespace quenfel {
namespace {

namespace platform = scanner_lock_platform;

struct Waiter {
  uint64_t thread = 0;
  ScannerCall call = ScannerCall::kCapture;
  void* wake = nullptr;
  bool granted = false;
  Waiter* next = nullptr;
};

// Process-wide state of the one lock, under the state guard.
uint64_t Holder = 0;  // 0 while the lock is free
ScannerCall HolderCall = ScannerCall::kCapture;
Waiter* FirstWaiter = nullptr;
size_t WaiterCount = 0;

bool Waits(uint64_t thread) {
  for (const Waiter* waiter = FirstWaiter; waiter != nullptr; waiter = waiter->next) {
    if (waiter->thread == thread) return true;
  }
  return false;
}

// A close goes behind the closes already waiting and ahead of everything else; the rest queue at
// the end.
void Enqueue(Waiter& waiter) {
  Waiter** slot = &FirstWaiter;
  if (waiter.call == ScannerCall::kClose) {
    while (*slot != nullptr && (*slot)->call == ScannerCall::kClose) slot = &(*slot)->next;
  } else {
    while (*slot != nullptr) slot = &(*slot)->next;
  }
  waiter.next = *slot;
  *slot = &waiter;
  ++WaiterCount;
}

bool HolderMaySendMessages() { return Holder != 0 && HolderCall != ScannerCall::kCapture; }

}  // namespace

ScannerLock::ScannerLock(ScannerCall call) {
  const uint64_t self = platform::CurrentThread();
  Waiter waiter;
  waiter.thread = self;
  waiter.call = call;
  bool wakePrepared = false;
  bool refusedInSentMessage = false;
  platform::LockState();
  for (;;) {
    if (Holder == self || Waits(self)) break;  // it would wait for itself
    if (Holder == 0 && FirstWaiter == nullptr) {
      Holder = self;
      HolderCall = call;
      held_ = true;
      break;
    }
    if (HolderMaySendMessages() && platform::HandlingSentMessage()) {
      refusedInSentMessage = true;
      break;
    }
    if (!wakePrepared) {  // made outside the guard; then everything is looked at again
      platform::UnlockState();
      waiter.wake = platform::PrepareWake();
      wakePrepared = true;
      platform::LockState();
      continue;
    }
    Enqueue(waiter);
    platform::WaitForTurn(waiter.granted, waiter.wake);
    held_ = true;  // the releaser made this thread the holder and took the record off the queue
    break;
  }
  platform::UnlockState();
  if (wakePrepared) platform::DisposeWake(waiter.wake);
  if (refusedInSentMessage) platform::ReportRefusedInSentMessage();
}

ScannerLock::~ScannerLock() {
  if (!held_) return;
  platform::LockState();
  Waiter* next = FirstWaiter;
  if (next == nullptr) {
    Holder = 0;
  } else {
    FirstWaiter = next->next;
    --WaiterCount;
    Holder = next->thread;
    HolderCall = next->call;
    next->granted = true;
    platform::Wake(next->wake);  // still under the guard: the record lives until its owner sees this
  }
  platform::UnlockState();
}

size_t ScannerLockWaiters() {
  platform::LockState();
  const size_t count = WaiterCount;
  platform::UnlockState();
  return count;
}

}  // namespace quenfel
