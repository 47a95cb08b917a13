// ScannerLock over an SRWLOCK and a CONDITION_VARIABLE. The SRWLOCK is held only for the few
// instructions that read or change the holder, so no Win32 lock is ever held while an export runs.
//
// A thread that owns windows keeps dispatching the messages other threads send to them while it
// waits: the holder may be closing a graph whose video window this thread made when it opened the
// scanner, and the platform then sends that window messages and waits for them to be handled. Such
// a thread waits in short slices that end early when a message is sent to it (it holds nothing then).
// Other threads sleep on the condition variable. Any thread.
#include <windows.h>

#include "api/scanner_lock.h"

namespace quenfel {
namespace {

SRWLOCK HolderGuard = SRWLOCK_INIT;
CONDITION_VARIABLE HolderReleased = CONDITION_VARIABLE_INIT;
DWORD Holder = 0;  // thread id of the holding thread; 0 while the lock is free

constexpr DWORD kWindowThreadSliceMs = 2;  // how late a window-owning waiter may notice a release

// Under HolderGuard: takes the lock when it is free.
bool TakeIfFree(DWORD self) {
  if (Holder != 0) return false;
  Holder = self;
  return true;
}

// A window-owning thread: handles the messages sent to it between slices, outside HolderGuard.
void WaitDispatchingSentMessages(DWORD self) {
  for (;;) {
    AcquireSRWLockExclusive(&HolderGuard);
    const bool taken = TakeIfFree(self);
    ReleaseSRWLockExclusive(&HolderGuard);
    if (taken) return;
    MsgWaitForMultipleObjectsEx(0, nullptr, kWindowThreadSliceMs, QS_SENDMESSAGE, 0);
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);  // runs the sent ones only
  }
}

}  // namespace

ScannerLock::ScannerLock() {
  const DWORD self = GetCurrentThreadId();
  AcquireSRWLockExclusive(&HolderGuard);
  if (Holder == self) {  // nested: holds nothing
    ReleaseSRWLockExclusive(&HolderGuard);
    return;
  }
  held_ = true;
  if (TakeIfFree(self)) {
    ReleaseSRWLockExclusive(&HolderGuard);
    return;
  }
  if (IsGUIThread(FALSE)) {
    ReleaseSRWLockExclusive(&HolderGuard);
    WaitDispatchingSentMessages(self);
    return;
  }
  while (!TakeIfFree(self)) SleepConditionVariableSRW(&HolderReleased, &HolderGuard, INFINITE, 0);
  ReleaseSRWLockExclusive(&HolderGuard);
}

ScannerLock::~ScannerLock() {
  if (!held_) return;
  AcquireSRWLockExclusive(&HolderGuard);
  Holder = 0;
  ReleaseSRWLockExclusive(&HolderGuard);
  WakeConditionVariable(&HolderReleased);  // one waiter can take it; it wakes the next when done
}

}  // namespace quenfel
