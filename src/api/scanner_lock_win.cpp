// ScannerLock's platform part on Windows: an SRWLOCK guards the lock's state, waiters without
// windows sleep on one condition variable, and a thread that owns windows waits on an event of its
// own while it keeps handling the messages other threads send it: the holder may be opening or
// closing a graph whose preview sits in one of this thread's windows, and the platform then sends
// that window messages and waits for them to be handled. Its turn is kept for it meanwhile,
// and the event wakes it as soon as the turn comes. No Win32 lock is held while an export runs, and
// nothing is made at load or left at unload. Any thread.
#include <windows.h>

#include "api/scanner_lock_platform.h"
#include "capture/capture_engine.h"
#include "capture/capture_messages.h"

namespace quenfel::scanner_lock_platform {
namespace {

SRWLOCK StateGuard = SRWLOCK_INIT;
CONDITION_VARIABLE TurnPassed = CONDITION_VARIABLE_INIT;

}  // namespace

uint64_t CurrentThread() { return GetCurrentThreadId(); }

void LockState() { AcquireSRWLockExclusive(&StateGuard); }
void UnlockState() { ReleaseSRWLockExclusive(&StateGuard); }

bool HandlingSentMessage() { return (InSendMessageEx(nullptr) & (ISMEX_SEND | ISMEX_REPLIED)) == ISMEX_SEND; }

void ReportRefusedInSentMessage() { ReportCaptureError(capture_messages::kRefusedInSentMessage); }

void* PrepareWake() {
  if (!IsGUIThread(FALSE)) return nullptr;
  // Without an event the thread sleeps like any other and answers no sent message meanwhile.
  return CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

void DisposeWake(void* wake) {
  if (wake != nullptr) CloseHandle(wake);
}

void WaitForTurn(const bool& granted, void* wake) {
  if (wake == nullptr) {
    while (!granted) SleepConditionVariableSRW(&TurnPassed, &StateGuard, INFINITE, 0);
    return;
  }
  HANDLE event = wake;
  while (!granted) {
    UnlockState();
    // Sent messages only: posted ones and input stay queued for the thread's own loop.
    if (MsgWaitForMultipleObjectsEx(1, &event, INFINITE, QS_SENDMESSAGE, 0) == WAIT_OBJECT_0 + 1) {
      MSG message;
      PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);  // runs the sent ones
    }
    LockState();
  }
}

void Wake(void* wake) {
  if (wake != nullptr) {
    SetEvent(wake);
  } else {
    WakeAllConditionVariable(&TurnPassed);  // the one whose turn it is goes on, the rest sleep again
  }
}

}  // namespace quenfel::scanner_lock_platform
