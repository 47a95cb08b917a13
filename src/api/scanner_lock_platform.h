// What ScannerLock needs of the platform: thread identity, the guard of its few words of state, and
// a way for a waiter to sleep until its turn. Windows: an SRWLOCK, a condition variable, and for a
// thread that owns windows an event it waits on while it keeps handling the messages other threads
// send it. Native build: a std::mutex and a std::condition_variable. Any thread.
#pragma once

#include <cstdint>

namespace quenfel::scanner_lock_platform {

uint64_t CurrentThread();  // never 0

// The guard of the lock's state; held only for the few instructions that read or change it.
void LockState();
void UnlockState();

// Whether the calling thread is inside a message that another thread sent it and still waits to
// have answered.
bool HandlingSentMessage();

// Leaves a diagnostic line for a call that answered at once because of such a message (state not
// locked).
void ReportRefusedInSentMessage();

// A waiter's wake-up, made before it queues (state not locked): null for a thread that can sleep on
// the shared condition variable, an event for one that must keep handling sent messages while it
// waits. DisposeWake with the state not locked.
void* PrepareWake();
void DisposeWake(void* wake);

// With the state locked: sleeps until `granted` is true, letting the guard go meanwhile; returns
// with the state locked.
void WaitForTurn(const bool& granted, void* wake);

// With the state locked: wakes the waiter whose turn has come.
void Wake(void* wake);

}  // namespace quenfel::scanner_lock_platform
