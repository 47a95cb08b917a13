// A lock that many readers or one writer hold: an SRW lock on Windows (no runtime objects behind it,
// nothing to give back at unload), std::shared_mutex elsewhere. Any thread.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <shared_mutex>
#endif

namespace vek {

class ReadWriteLock {
 public:
  ReadWriteLock() = default;
  ReadWriteLock(const ReadWriteLock&) = delete;
  ReadWriteLock& operator=(const ReadWriteLock&) = delete;
#if defined(_WIN32)
  void LockShared() { AcquireSRWLockShared(&lock_); }
  void UnlockShared() { ReleaseSRWLockShared(&lock_); }
  void Lock() { AcquireSRWLockExclusive(&lock_); }
  void Unlock() { ReleaseSRWLockExclusive(&lock_); }

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
#else
  void LockShared() { lock_.lock_shared(); }
  void UnlockShared() { lock_.unlock_shared(); }
  void Lock() { lock_.lock(); }
  void Unlock() { lock_.unlock(); }

 private:
  std::shared_mutex lock_;
#endif
};

// Holds the lock shared, or exclusively, for a scope.
class SharedHold {
 public:
  explicit SharedHold(ReadWriteLock& l) : lock_(l) { lock_.LockShared(); }
  ~SharedHold() { lock_.UnlockShared(); }
  SharedHold(const SharedHold&) = delete;
  SharedHold& operator=(const SharedHold&) = delete;

 private:
  ReadWriteLock& lock_;
};

class ExclusiveHold {
 public:
  explicit ExclusiveHold(ReadWriteLock& l) : lock_(l) { lock_.Lock(); }
  ~ExclusiveHold() { lock_.Unlock(); }
  ExclusiveHold(const ExclusiveHold&) = delete;
  ExclusiveHold& operator=(const ExclusiveHold&) = delete;

 private:
  ReadWriteLock& lock_;
};

}  // namespace vek
