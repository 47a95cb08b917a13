// RenameOpenFile and WidePath. Caller's thread.
#include <cwchar>

#include "capture/open_file_rename.h"

namespace quenfel {

bool WidePath(const char* path, wchar_t (&wide)[kWidePathChars]) {
  const UINT codePage = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
  return MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, path, -1, wide, kWidePathChars) > 0;
}

bool RenameOpenFile(HANDLE file, const char* newPath) {
  wchar_t wide[kWidePathChars];
  constexpr wchar_t kNtPrefix[] = L"\\??\\";  // the NT form of the name, which every version takes
  constexpr size_t kPrefixChars = sizeof kNtPrefix / sizeof(wchar_t) - 1;
  // FILE_RENAME_INFO with room for the longest name, aligned as the structure.
  union {
    FILE_RENAME_INFO info;
    unsigned char bytes[sizeof(FILE_RENAME_INFO) + (kPrefixChars + MAX_PATH) * sizeof(wchar_t)];
  } request{};
  wchar_t* name = request.info.FileName;
  const DWORD length =
      WidePath(newPath, wide) ? GetFullPathNameW(wide, MAX_PATH, name + kPrefixChars, nullptr) : 0;
  if (length == 0 || length >= MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  std::wmemcpy(name, kNtPrefix, kPrefixChars);
  request.info.ReplaceIfExists = TRUE;
  request.info.RootDirectory = nullptr;
  request.info.FileNameLength = static_cast<DWORD>((kPrefixChars + length) * sizeof(wchar_t));
  return SetFileInformationByHandle(file, FileRenameInfo, &request.info, sizeof request) != 0;
}

}  // namespace quenfel
