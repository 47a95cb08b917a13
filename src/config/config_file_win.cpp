// Configuration lookup on Windows: GetModuleFileNameA names the host executable, and
// GetPrivateProfileIntA reads the value with default 0. Host thread.
#include "config/config_file.h"

#include <windows.h>

namespace quenfel {

std::string ConfigFilePath() {
  char exe[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, exe, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};  // failed, or truncated: no trustworthy path
  std::string path(exe, length);
  const auto slash = path.rfind('\\');
  if (slash == std::string::npos) return {};
  path.resize(slash);
  path += "\\quenfel.ini";
  if (path.size() >= MAX_PATH) return {};
  return path;
}

int32_t ReadConfigInt(const char* section, const char* key) {
  const std::string path = ConfigFilePath();
  if (path.empty()) return 0;
  return static_cast<int32_t>(GetPrivateProfileIntA(section, key, 0, path.c_str()));
}

}  // namespace quenfel
