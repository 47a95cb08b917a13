// ScannerLock over an SRWLOCK and a CONDITION_VARIABLE. The SRWLOCK is held only for the few
// instructions that read or change the holder; the waits are on the condition variable, so no
// Win32 lock is ever held while an export runs. Any thread.
#include <windows.h>

#include "api/scanner_lock.h"

namespace quenfel {
namespace {

SRWLOCK HolderGuard = SRWLOCK_INIT;
CONDITION_VARIABLE HolderReleased = CONDITION_VARIABLE_INIT;
DWORD Holder = 0;  // thread id of the holding thread; 0 while the lock is free

}  // namespace

ScannerLock::ScannerLock() {
  const DWORD self = GetCurrentThreadId();
  AcquireSRWLockExclusive(&HolderGuard);
  if (Holder != self) {
    while (Holder != 0) SleepConditionVariableSRW(&HolderReleased, &HolderGuard, INFINITE, 0);
    Holder = self;
    held_ = true;
  }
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
