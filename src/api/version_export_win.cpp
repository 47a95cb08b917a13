// QFVersion: the library's version text. Needs no open scanner. Host thread.
#include <windows.h>

#include <cstdint>
#include <cstring>

extern "C" int32_t __stdcall QFVersion(char* buffer) {
  static constexpr char kVersion[] = "ZR Scanner DLL Version 1.0";  // 26 characters and the NUL
  if (buffer == nullptr) return 0;
  std::memcpy(buffer, kVersion, sizeof kVersion);
  return 1;
}
