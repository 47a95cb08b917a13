// QFVersion: the library's version text. Needs no open scanner. Host thread.
#include <cstring>

#include "api/exports.h"
#include "api/floating_point_modes.h"

extern "C" int32_t WINAPI QFVersion(char* text) {
  const quenfel::DefinedFloatingPointModes modes;
  static constexpr char kVersion[] = "ZR Scanner DLL Version 1.0";  // 26 characters and the NUL
  static_assert(sizeof kVersion == QUENFEL_VERSION_BYTES);
  if (text == nullptr) return 0;
  std::memcpy(text, kVersion, sizeof kVersion);
  return 1;
}
