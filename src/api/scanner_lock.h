// ScannerLock: the one process-wide lock of the exports that open, close, capture with or adjust
// the camera. A host may call them from several threads: each such export holds the lock for its
// whole call, so opens, closes, captures and profile switches never overlap; the file and
// algorithm exports do not take it. Made of Win32 primitives (an SRWLOCK guarding the holder's
// thread id, a condition variable for the waiters): nothing to create at load or leave at unload.
// Any thread.
#pragma once

namespace quenfel {

class ScannerLock {
 public:
  // Waits until no other thread holds the lock, then holds it. A thread that already holds it (a
  // call made into the library from the host's code while one of these exports is in progress on
  // the same thread) does not wait for itself: it gets Held() false and holds nothing.
  ScannerLock();
  ~ScannerLock();
  ScannerLock(const ScannerLock&) = delete;
  ScannerLock& operator=(const ScannerLock&) = delete;

  // False for a nested call on the holding thread: the export answers at once with its failure
  // result (a capture with the timeout result) and touches nothing.
  bool Held() const { return held_; }

 private:
  bool held_ = false;
};

}  // namespace quenfel
