// The platform's part of a file save on Windows. The narrow-character (ANSI) path functions are
// used, so that a path means here what it means to fopen. Caller's thread.
#include <windows.h>

#include "files/save_target.h"

namespace quenfel {
namespace {

// An open handle that closes itself.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace

SaveTargetKind ClassifySaveTarget(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? SaveTargetKind::kMissing
                                                                          : SaveTargetKind::kOther;
  }
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0)
    return SaveTargetKind::kOther;
  // Device names (NUL, COM1, a console, a pipe) can carry file attributes: only a handle that
  // reports a disk file counts as a plain file. Opening it with no access right changes nothing.
  const FileHandle file(CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return SaveTargetKind::kOther;
  return GetFileType(file.get()) == FILE_TYPE_DISK ? SaveTargetKind::kRegularFile : SaveTargetKind::kOther;
}

bool ReplaceWithWrittenFile(const char* written, const char* target) {
  return MoveFileExA(written, target, MOVEFILE_REPLACE_EXISTING) != 0;
}

void RemoveWrittenFile(const char* path) { DeleteFileA(path); }

unsigned long CurrentProcessNumber() { return GetCurrentProcessId(); }

unsigned long CurrentThreadNumber() { return GetCurrentThreadId(); }

}  // namespace quenfel
