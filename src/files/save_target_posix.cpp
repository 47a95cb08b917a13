// The platform's part of a file save in the native build (POSIX). Caller's thread.
#include <limits.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/save_target.h"

namespace quenfel {

// A symbolic link is written through, not replaced: lstat looks at the link itself.
SaveTargetKind ClassifySaveTarget(const char* path) {
  struct stat status {};
  if (lstat(path, &status) != 0)
    return errno == ENOENT || errno == ENOTDIR ? SaveTargetKind::kMissing : SaveTargetKind::kOther;
  return S_ISREG(status.st_mode) ? SaveTargetKind::kRegularFile : SaveTargetKind::kOther;
}

// Opening for appending changes nothing.
bool OpenableForWriting(const char* path) {
  std::FILE* file = std::fopen(path, "ab");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

size_t FolderPartLength(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash == nullptr ? 0 : static_cast<size_t>(slash - path) + 1;
}

bool NameWithinLimits(const char* path) {
  return std::strlen(path) < PATH_MAX && std::strlen(path + FolderPartLength(path)) <= NAME_MAX;
}

bool NoRoomForNewFile(int error) { return error == ENOSPC || error == EDQUOT; }

// The permission bits; a file system that takes none (some mounted ones) keeps its own.
bool CarryOverFileProperties(const char* target, const char* written) {
  struct stat status {};
  if (stat(target, &status) == 0) chmod(written, status.st_mode & 07777);
  return true;
}

// A rename replaces whatever holds the name, open or not: a target is never busy here.
ReplaceOutcome ReplaceWithWrittenFile(const char* written, const char* target) {
  return std::rename(written, target) == 0 ? ReplaceOutcome::kReplaced : ReplaceOutcome::kFailed;
}

void RemoveWrittenFile(const char* path) { std::remove(path); }

// Opens are never refused for sharing here.
bool OpenRefusedForSharing(int) { return false; }

void PauseBeforeRetry() {
  const timespec pause{0, 1'000'000};
  nanosleep(&pause, nullptr);
}

unsigned long CurrentProcessNumber() { return static_cast<unsigned long>(getpid()); }

unsigned long CurrentThreadNumber() { return static_cast<unsigned long>(gettid()); }

}  // namespace quenfel
