// The configuration file quenfel.ini beside the host executable (not beside the library). Read only,
// through the platform's profile reader, at the moment a value is needed: nothing is cached, so an
// edit counts from the next read. Runs on the host's thread.
#pragma once

#include <cstdint>
#include <string>

namespace quenfel {

// Directory of the host executable followed by "\quenfel.ini", built anew on every call. Empty when
// the executable's path cannot be had or the result would not fit a 260-byte path: every value then
// reads as its default.
std::string ConfigFilePath();

// The integer of `key` in `section`, or 0 when the file, the section or the key is missing.
int32_t ReadConfigInt(const char* section, const char* key);

}  // namespace quenfel
