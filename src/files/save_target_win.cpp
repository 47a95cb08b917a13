// The platform's part of a file save on Windows. The narrow-character (ANSI) path functions are
// used, so that a path means here what it means to fopen. Nothing here opens the target to learn
// what it is: opening a pipe's name would connect to it. Caller's thread.
//
// The replacement is one rename (atomic for readers), through a handle of the file beside, after
// that file has been given the target's attributes, its explicit access entries and its alternate
// streams. ReplaceFile would carry those itself on Windows, but where it is emulated (Wine) it drops
// attributes, refuses relative paths, leaves the target missing for a moment and a temporary file
// behind when the target is busy; carrying the properties over first keeps one behaviour everywhere.
#include <windows.h>
// clang-format off
#include <aclapi.h>
// clang-format on

#include <cerrno>
#include <cwchar>
#include <memory>

#include "capture/open_file_rename.h"
#include "files/device_path.h"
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

// Attributes a new file can be given and that a replaced one must keep (read-only targets are
// refused before, as an open for writing refuses them).
constexpr DWORD kCarriedAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                     FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

bool CarryAttributes(const char* target, const char* written) {
  const DWORD attributes = GetFileAttributesA(target);
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;  // gone meanwhile: nothing to keep
  const DWORD carried = attributes & kCarriedAttributes;
  return SetFileAttributesA(written, carried != 0 ? carried : FILE_ATTRIBUTE_NORMAL) != 0;
}

// A DACL that the folder's inheritance alone gives the new file as well needs no copy.
bool OnlyInherited(const SECURITY_DESCRIPTOR_CONTROL control, ACL* dacl) {
  if ((control & SE_DACL_PROTECTED) != 0 || dacl == nullptr) return false;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(dacl, i, &entry) || (static_cast<ACE_HEADER*>(entry)->AceFlags & INHERITED_ACE) == 0)
      return false;
  }
  return true;
}

// The target's access entries: explicit ones and a protection from inheritance are copied; entries
// inherited from the folder the new file inherits by itself. A target whose security cannot be read
// is not replaced, lest its file come out less protected.
bool CarrySecurity(const char* target, const char* written) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ACL* dacl = nullptr;
  if (GetNamedSecurityInfoA(target, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                            nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  const std::unique_ptr<void, decltype(&LocalFree)> owned(descriptor, &LocalFree);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!GetSecurityDescriptorControl(descriptor, &control, &revision)) return false;
  if (OnlyInherited(control, dacl)) return true;
  const SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION | ((control & SE_DACL_PROTECTED) != 0
                                                                     ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                     : UNPROTECTED_DACL_SECURITY_INFORMATION);
  return SetNamedSecurityInfoA(const_cast<char*>(written), SE_FILE_OBJECT, what, nullptr, nullptr, dacl,
                               nullptr) == ERROR_SUCCESS;
}

bool CopyStream(const wchar_t* from, const wchar_t* to) {
  const FileHandle source(CreateFileW(from, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
  if (source.get() == INVALID_HANDLE_VALUE) return false;
  const FileHandle sink(CreateFileW(to, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  if (sink.get() == INVALID_HANDLE_VALUE) return false;
  char buffer[16 * 1024];
  for (DWORD got = 0;;) {
    if (!ReadFile(source.get(), buffer, sizeof buffer, &got, nullptr)) return false;
    if (got == 0) return true;
    DWORD put = 0;
    if (!WriteFile(sink.get(), buffer, got, &put, nullptr) || put != got) return false;
  }
}

// `path` with `suffix` behind it; false when it does not fit.
bool Joined(const wchar_t* path, const wchar_t* suffix, size_t suffixChars,
            wchar_t (&joined)[kWidePathChars]) {
  const size_t length = std::wcslen(path);
  if (length + suffixChars >= kWidePathChars) return false;
  std::wmemcpy(joined, path, length);
  std::wmemcpy(joined + length, suffix, suffixChars);
  joined[length + suffixChars] = L'\0';
  return true;
}

// The target's named streams ("file:name:$DATA"), copied into the file beside. A file system without
// streams (or an emulation without their enumeration) has none to carry.
bool CarryStreams(const char* target, const char* written) {
  wchar_t from[kWidePathChars], to[kWidePathChars];
  if (!WidePath(target, from) || !WidePath(written, to)) return false;
  WIN32_FIND_STREAM_DATA stream{};
  const HANDLE search = FindFirstStreamW(from, FindStreamInfoStandard, &stream, 0);
  if (search == INVALID_HANDLE_VALUE) return true;
  bool carried = true;
  do {
    const wchar_t* name = stream.cStreamName;  // ":name:$DATA", or "::$DATA" for the content
    if (std::wcscmp(name, L"::$DATA") == 0) continue;
    const wchar_t* type = std::wcsrchr(name, L':');
    wchar_t source[kWidePathChars], sink[kWidePathChars];
    carried = Joined(from, name, std::wcslen(name), source) &&
              Joined(to, name, static_cast<size_t>(type - name), sink) && CopyStream(source, sink) && carried;
  } while (FindNextStreamW(search, &stream));
  FindClose(search);
  return carried;
}

}  // namespace

SaveTargetKind ClassifySaveTarget(const char* path) {
  char full[MAX_PATH];
  const DWORD length = GetFullPathNameA(path, sizeof full, full, nullptr);
  if (NamesDevice(path) || (length > 0 && length < sizeof full && NamesDevice(full)))
    return SaveTargetKind::kOther;
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? SaveTargetKind::kMissing
                                                                          : SaveTargetKind::kOther;
  }
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0)
    return SaveTargetKind::kOther;
  return SaveTargetKind::kRegularFile;
}

// Shares deletion too, so that the moment of another save's rename (whose handle has delete access)
// does not count as a refusal; a holder that does not share writing refuses it, as it would refuse a
// plain open for writing.
bool OpenableForWriting(const char* path) {
  const FileHandle file(CreateFileA(path, GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.get() != INVALID_HANDLE_VALUE;
}

size_t FolderPartLength(const char* path) {
  size_t folder = 0;
  for (size_t i = 0; path[i] != '\0'; ++i)
    if (path[i] == '\\' || path[i] == '/' || (path[i] == ':' && i == 1)) folder = i + 1;
  return folder;
}

// The narrow path functions take MAX_PATH characters with the terminator, counted on the full
// path (a relative name grows by the current folder).
bool NameWithinLimits(const char* path) {
  char full[MAX_PATH];
  const DWORD length = GetFullPathNameA(path, sizeof full, full, nullptr);
  return length > 0 && length < sizeof full;
}

bool NoRoomForNewFile(int error) {
  constexpr DWORD kDiskQuotaExceeded = 1295;  // ERROR_DISK_QUOTA_EXCEEDED, missing from mingw-w64's headers
  const DWORD platform = GetLastError();
  return error == ENOSPC || platform == ERROR_DISK_FULL || platform == ERROR_HANDLE_DISK_FULL ||
         platform == kDiskQuotaExceeded;
}

bool CarryOverFileProperties(const char* target, const char* written) {
  return CarryAttributes(target, written) && CarrySecurity(target, written) && CarryStreams(target, written);
}

// The rename is made through a handle of the written file, not by MoveFileExA: the emulation of
// MoveFileExA (Wine) opens the target exclusively first, so that a reader opening it at that moment
// fails; a rename through the handle opens nothing of the target.
ReplaceOutcome ReplaceWithWrittenFile(const char* written, const char* target) {
  const FileHandle file(CreateFileA(written, DELETE | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return ReplaceOutcome::kFailed;
  if (RenameOpenFile(file.get(), target)) return ReplaceOutcome::kReplaced;
  const DWORD error = GetLastError();
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION
             ? ReplaceOutcome::kBusy
             : ReplaceOutcome::kFailed;
}

void RemoveWrittenFile(const char* path) { DeleteFileA(path); }

bool OpenRefusedForSharing(int error) { return error == EACCES && GetLastError() == ERROR_SHARING_VIOLATION; }

void PauseBeforeRetry() { Sleep(0); }

unsigned long CurrentProcessNumber() { return GetCurrentProcessId(); }

unsigned long CurrentThreadNumber() { return GetCurrentThreadId(); }

}  // namespace quenfel
