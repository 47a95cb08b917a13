// The template file: exactly the 512 bytes of one FeatureTemplate, no header. Portable stdio code;
// caller's thread, no state between calls.
#pragma once

#include <cstdint>

namespace quenfel {

constexpr int32_t kFeatureTemplateBytes = 512;

// Writes the 512 bytes of `featureTemplate` to `path`, replacing any existing file as a whole
// (safe_save.h): 1 when all were written, 0 when the file cannot be opened or a write fails, in which
// case a file that was there keeps its content. Null arguments give 0.
int32_t SaveFeatureTemplateFile(const uint8_t* featureTemplate, const char* path);

// Reads up to 512 bytes from the start of the file at `path` into `featureTemplate`: a shorter file
// replaces only as many leading bytes as it holds, a longer one gives its first 512. 1 when the file
// was opened, 0 when not (the template is then untouched). Null arguments give 0.
int32_t LoadFeatureTemplateFile(const char* path, uint8_t* featureTemplate);

}  // namespace quenfel
