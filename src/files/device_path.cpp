// NamesDevice: the device forms of a Windows path. Caller's thread.
#include "files/device_path.h"

#include <cctype>
#include <cstring>

namespace quenfel {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool SameLetters(const char* text, size_t length, const char* name) {
  if (std::strlen(name) != length) return false;
  for (size_t i = 0; i < length; ++i)
    if (std::toupper(static_cast<unsigned char>(text[i])) != name[i]) return false;
  return true;
}

// A component such as "nul", "Com3.txt" or "LPT1 .bmp": the part before the first dot, without the
// spaces that Windows drops, is one of the reserved names.
bool IsReservedDeviceName(const char* component) {
  size_t length = std::strcspn(component, ".:");
  while (length > 0 && component[length - 1] == ' ') --length;
  static const char* const kNames[] = {"NUL", "CON", "PRN", "AUX", "CONIN$", "CONOUT$", "CLOCK$"};
  for (const char* name : kNames)
    if (SameLetters(component, length, name)) return true;
  if (length == 4 && (SameLetters(component, 3, "COM") || SameLetters(component, 3, "LPT")))
    return component[3] >= '1' && component[3] <= '9';
  return false;
}

}  // namespace

bool NamesDevice(const char* path) {
  if (path == nullptr) return false;
  if (IsSeparator(path[0]) && IsSeparator(path[1]) && (path[2] == '.' || path[2] == '?') &&
      IsSeparator(path[3])) {
    if (path[2] == '.') return true;
    const char* rest = path + 4;  // \\?\C:\... and \\?\UNC\... name files, the rest devices
    const bool drive = std::isalpha(static_cast<unsigned char>(rest[0])) && rest[1] == ':';
    const bool unc = SameLetters(rest, 3, "UNC") && IsSeparator(rest[3]);
    return !drive && !unc;
  }
  const char* last = path;
  for (const char* at = path; *at != '\0'; ++at)
    if (IsSeparator(*at) || (*at == ':' && at == path + 1)) last = at + 1;
  return IsReservedDeviceName(last);
}

}  // namespace quenfel
