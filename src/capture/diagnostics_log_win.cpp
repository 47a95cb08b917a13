// The diagnostics log on Windows: each line is one append-only write (FILE_APPEND_DATA), the file
// opened for it and closed again at once, shared for reading, writing and renaming, so that a reader
// (a tail, an editor) or a second host writing the same log does not stop it. A full log is moved
// aside only if the name still holds the file seen full. Host thread.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "capture/diagnostics_log.h"
#include "capture/open_file_rename.h"
#include "config/config_file.h"

namespace quenfel {
namespace {

constexpr char kOldSuffix[] = ".old";

// Attributes may be read too: the file's identity is compared before a rotation (the right to read
// attributes is not subject to the sharing of other handles).
HANDLE OpenForAppending(const char* path) {
  return CreateFileA(path, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool BelowLimit(HANDLE file) {
  LARGE_INTEGER size{};
  return GetFileSizeEx(file, &size) && static_cast<uint64_t>(size.QuadPart) < kDiagnosticsLogLimitBytes;
}

bool SameFile(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION first{}, second{};
  return GetFileInformationByHandle(a, &first) && GetFileInformationByHandle(b, &second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

// Moves the log that `full` is open on aside, if the name still belongs to it: opened again with
// delete access, the file of that name is compared with the one seen full, and only then renamed,
// through that handle. If another writer moved it first, the name now holds its new log, which
// stays. A refused move (the longer name does not fit, a reader holds the file without delete
// sharing) leaves the log full; the caller then writes nothing, so it never grows past its limit.
void MoveAsideIfStillFull(const char* path, HANDLE full) {
  char old[MAX_PATH];
  const size_t length = std::strlen(path);
  if (length + sizeof kOldSuffix > sizeof old) return;
  std::memcpy(old, path, length);
  std::memcpy(old + length, kOldSuffix, sizeof kOldSuffix);
  const HANDLE named =
      CreateFileA(path, DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (named == INVALID_HANDLE_VALUE) return;
  if (SameFile(named, full)) RenameOpenFile(named, old);
  CloseHandle(named);
}

}  // namespace

void AppendEntryToLog(const char* path, const char* entry, uint32_t bytes, void (*whileFull)(void*),
                      void* context) {
  HANDLE file = OpenForAppending(path);
  if (file == INVALID_HANDLE_VALUE) return;
  if (!BelowLimit(file)) {
    if (whileFull != nullptr) whileFull(context);
    MoveAsideIfStillFull(path, file);
    CloseHandle(file);
    // Opened again: after the move a new, empty log; if another writer moved it first, its new log.
    file = OpenForAppending(path);
    if (file == INVALID_HANDLE_VALUE) return;
    if (!BelowLimit(file)) {
      CloseHandle(file);
      return;
    }
  }
  DWORD written = 0;
  WriteFile(file, entry, bytes, &written, nullptr);
  CloseHandle(file);
}

void AppendToDiagnosticsLog(const char* line) {
  char path[MAX_PATH];
  if (line == nullptr || !DiagnosticsLogPath(path, sizeof path)) return;

  SYSTEMTIME now;
  GetLocalTime(&now);
  char entry[1024];
  const int length =
      std::snprintf(entry, sizeof entry, "%04u-%02u-%02u %02u:%02u:%02u.%03u pid %lu %s\r\n", now.wYear,
                    now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds,
                    static_cast<unsigned long>(GetCurrentProcessId()), line);
  if (length <= 0) return;
  const DWORD bytes = length < static_cast<int>(sizeof entry) ? static_cast<DWORD>(length)
                                                              : static_cast<DWORD>(sizeof entry - 1);
  if (bytes == sizeof entry - 1) std::memcpy(entry + bytes - 2, "\r\n", 2);  // cut short, still one line
  AppendEntryToLog(path, entry, bytes, nullptr, nullptr);
}

}  // namespace quenfel
