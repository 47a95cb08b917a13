// ScannerLock: the one process-wide lock of the exports that open, close, capture with or adjust
// the camera. A host may call them from several threads: each such export holds the lock for its
// whole call, so opens, closes, captures and profile switches never overlap; the file and
// algorithm exports do not take it.
//
// Turns are handed over in arrival order, with one exception: a close goes ahead of every waiting
// open and capture (closes keep their own arrival order), so a close waits at most for the call in
// progress. A thread that lets the lock go cannot take it again ahead of a thread already waiting:
// the lock passes straight to the first waiter. Portable: the waits themselves are the platform's
// (scanner_lock_platform.h). Any thread.
#pragma once

#include <cstddef>

namespace quenfel {

// What the holder does with the lock. Opens and closes change the preview's windows, which sends
// messages to the threads that own them and waits for the answers; captures send none.
enum class ScannerCall { kCapture, kOpen, kClose };

class ScannerLock {
 public:
  // Waits for this call's turn, then holds the lock; nothing is held when the call may not wait
  // (Held() false):
  // - a thread that already holds the lock, or already waits for it (a call made into the library
  //   from the host's code while one of these exports is in progress on the same thread) would wait
  //   for itself;
  // - a thread that is handling a message another thread sent it, while an open or a close holds
  //   the lock, may be answering the very holder, which cannot go on before the answer comes.
  explicit ScannerLock(ScannerCall call = ScannerCall::kCapture);
  ~ScannerLock();
  ScannerLock(const ScannerLock&) = delete;
  ScannerLock& operator=(const ScannerLock&) = delete;

  // False when nothing is held: the export answers at once with its failure result (a capture with
  // the timeout result) and touches nothing.
  bool Held() const { return held_; }

 private:
  bool held_ = false;
};

// How many threads wait for the lock now (the holder not counted). For tests that line threads up
// in a known order, and for diagnostics.
size_t ScannerLockWaiters();

}  // namespace quenfel
