// Configuration lookup on Windows: GetModuleFileNameA names the host executable, and
// GetPrivateProfileIntA reads the value with default 0. Host thread.
#include <windows.h>

#include <cstring>

#include "config/config_file.h"

namespace quenfel {
namespace {

// Composes the path in a fixed buffer, so a lookup allocates nothing and cannot fail for want of
// memory. False when the executable's path cannot be had, is truncated, or leaves no room.
bool ComposeConfigFilePath(char (&path)[MAX_PATH]) {
  static constexpr char kFileName[] = "\\quenfel.ini";
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  path[length] = '\0';
  char* slash = std::strrchr(path, '\\');
  if (slash == nullptr) return false;
  if (static_cast<size_t>(slash - path) + sizeof kFileName > MAX_PATH) return false;
  std::memcpy(slash, kFileName, sizeof kFileName);
  return true;
}

}  // namespace

std::string ConfigFilePath() {
  char path[MAX_PATH];
  return ComposeConfigFilePath(path) ? std::string(path) : std::string();
}

int32_t ReadConfigInt(const char* section, const char* key) {
  char path[MAX_PATH];
  if (!ComposeConfigFilePath(path)) return 0;
  return static_cast<int32_t>(GetPrivateProfileIntA(section, key, 0, path));
}

}  // namespace quenfel
