// File system access of the virtual scanner: whole-file reads, folder listings and the control
// log's appended lines. Binding thread (reads) and any thread that sets a camera value (log).
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vscan {

// The file's bytes, or nothing (then `error` holds the Windows error code).
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::wstring& path, DWORD* error);

bool IsFolder(const std::wstring& path);

// Full paths of the .bmp files directly in `folder`, in case-insensitive name order.
std::vector<std::wstring> BmpFilesInFolder(const std::wstring& folder);

// Appends `line` and a line feed to `path`; the bytes are on disk when it returns.
bool AppendLine(const std::wstring& path, const std::string& line);

void DebugMessage(const std::wstring& text);

}  // namespace vscan
