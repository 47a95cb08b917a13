// Whole-file reads, folder listings and appended log lines; see file_access_win.h for threads.
#include "file_access_win.h"

#include <algorithm>

namespace vscan {

std::optional<std::vector<uint8_t>> ReadWholeFile(const std::wstring& path, DWORD* error) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    if (error) *error = GetLastError();
    return std::nullopt;
  }
  std::optional<std::vector<uint8_t>> result;
  LARGE_INTEGER size{};
  constexpr LONGLONG kLimit = 64 << 20;  // no picture file of this device comes near it
  if (GetFileSizeEx(file, &size) && size.QuadPart <= kLimit) {
    std::vector<uint8_t> bytes(size_t(size.QuadPart));
    DWORD read = 0;
    if (bytes.empty() ||
        (ReadFile(file, bytes.data(), DWORD(bytes.size()), &read, nullptr) && read == bytes.size()))
      result = std::move(bytes);
  }
  if (!result && error) *error = GetLastError() ? GetLastError() : ERROR_FILE_TOO_LARGE;
  CloseHandle(file);
  return result;
}

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<std::wstring> BmpFilesInFolder(const std::wstring& folder) {
  std::wstring base = folder;
  if (!base.empty() && base.back() != L'\\' && base.back() != L'/') base += L'\\';
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((base + L"*.bmp").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return {};
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(names.begin(), names.end(),
            [](const std::wstring& a, const std::wstring& b) { return _wcsicmp(a.c_str(), b.c_str()) < 0; });
  for (auto& n : names) n = base + n;
  return names;
}

bool AppendLine(const std::wstring& path, const std::string& line) {
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const std::string text = line + "\n";
  DWORD written = 0;
  const bool ok =
      WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr) && written == text.size();
  FlushFileBuffers(file);
  CloseHandle(file);
  return ok;
}

// Narrow output (the ANSI code page): Wine's debugstr channel shows OutputDebugStringA's strings,
// not OutputDebugStringW's, and DebugView shows both.
void DebugMessage(const std::wstring& text) {
  const std::wstring line = L"TalvoraVirtualScanner: " + text + L"\n";
  const int bytes = WideCharToMultiByte(CP_ACP, 0, line.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 1) return;
  std::string narrow(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_ACP, 0, line.c_str(), -1, narrow.data(), bytes, nullptr, nullptr);
  OutputDebugStringA(narrow.c_str());
}

}  // namespace vscan
