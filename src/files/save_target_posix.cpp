// The platform's part of a file save in the native build (POSIX). Caller's thread.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "files/save_target.h"

namespace quenfel {

// A symbolic link is written through, not replaced: lstat looks at the link itself.
SaveTargetKind ClassifySaveTarget(const char* path) {
  struct stat status {};
  if (lstat(path, &status) != 0)
    return errno == ENOENT || errno == ENOTDIR ? SaveTargetKind::kMissing : SaveTargetKind::kOther;
  return S_ISREG(status.st_mode) ? SaveTargetKind::kRegularFile : SaveTargetKind::kOther;
}

// The new file takes the permission bits of the one it replaces.
bool ReplaceWithWrittenFile(const char* written, const char* target) {
  struct stat status {};
  if (stat(target, &status) == 0) chmod(written, status.st_mode & 07777);
  return std::rename(written, target) == 0;
}

void RemoveWrittenFile(const char* path) { std::remove(path); }

unsigned long CurrentProcessNumber() { return static_cast<unsigned long>(getpid()); }

unsigned long CurrentThreadNumber() { return static_cast<unsigned long>(gettid()); }

}  // namespace quenfel
