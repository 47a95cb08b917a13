// RenameOpenFile and WidePath. Caller's thread.
#include <cwchar>

#include "capture/open_file_rename.h"

namespace quenfel {
namespace {

bool StartsWith(const wchar_t* text, const wchar_t* start) {
  return std::wcsncmp(text, start, std::wcslen(start)) == 0;
}

}  // namespace

bool NtName(const wchar_t* full, wchar_t* name, size_t capacity) {
  const wchar_t* prefix = L"\\??\\";
  const wchar_t* rest = full;
  if (StartsWith(full, L"\\\\?\\") || StartsWith(full, L"\\\\.\\")) {
    rest = full + 4;
  } else if (StartsWith(full, L"\\\\")) {
    prefix = L"\\??\\UNC\\";
    rest = full + 2;
  }
  const size_t prefixChars = std::wcslen(prefix), restChars = std::wcslen(rest);
  if (prefixChars + restChars >= capacity) return false;
  std::wmemcpy(name, prefix, prefixChars);
  std::wmemcpy(name + prefixChars, rest, restChars + 1);
  return true;
}

bool WidePath(const char* path, wchar_t (&wide)[kWidePathChars]) {
  const UINT codePage = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
  return MultiByteToWideChar(codePage, 0, path, -1, wide, kWidePathChars) > 0;
}

bool RenameOpenFile(HANDLE file, const char* newPath) {
  wchar_t wide[kWidePathChars], full[kWidePathChars];
  // FILE_RENAME_INFO with room for the longest name, aligned as the structure.
  union {
    FILE_RENAME_INFO info;
    unsigned char bytes[sizeof(FILE_RENAME_INFO) + kWidePathChars * sizeof(wchar_t)];
  } request{};
  const DWORD length = WidePath(newPath, wide) ? GetFullPathNameW(wide, MAX_PATH, full, nullptr) : 0;
  if (length == 0 || length >= MAX_PATH || !NtName(full, request.info.FileName, kWidePathChars)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  request.info.ReplaceIfExists = TRUE;
  request.info.RootDirectory = nullptr;
  request.info.FileNameLength = static_cast<DWORD>(std::wcslen(request.info.FileName) * sizeof(wchar_t));
  return SetFileInformationByHandle(file, FileRenameInfo, &request.info, sizeof request) != 0;
}

}  // namespace quenfel
