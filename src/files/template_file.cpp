// The 512-byte template file. Caller's thread.
#include "files/template_file.h"

#include "files/safe_save.h"
#include "files/stdio_file.h"

namespace quenfel {
namespace {

bool WriteTemplateFile(std::FILE* file, const void* content) {
  return std::fwrite(content, 1, kFeatureTemplateBytes, file) == static_cast<size_t>(kFeatureTemplateBytes);
}

}  // namespace

int32_t SaveFeatureTemplateFile(const uint8_t* featureTemplate, const char* path) {
  if (featureTemplate == nullptr || path == nullptr) return 0;
  return SaveWholeFile(path, WriteTemplateFile, featureTemplate);
}

int32_t LoadFeatureTemplateFile(const char* path, uint8_t* featureTemplate) {
  if (path == nullptr || featureTemplate == nullptr) return 0;
  StdioFile file(OpenWholeFileForReading(path));
  if (!file) return 0;
  std::fread(featureTemplate, 1, kFeatureTemplateBytes, file.get());  // a short file fills what it holds
  return 1;
}

}  // namespace quenfel
