// The 512-byte template file. Caller's thread.
#include "files/template_file.h"

#include "files/stdio_file.h"

namespace quenfel {

int32_t SaveFeatureTemplateFile(const uint8_t* featureTemplate, const char* path) {
  if (featureTemplate == nullptr || path == nullptr) return 0;
  StdioFile file(path, "wb");
  if (!file) return 0;
  const bool written = std::fwrite(featureTemplate, 1, kFeatureTemplateBytes, file.get()) ==
                       static_cast<size_t>(kFeatureTemplateBytes);
  return file.Close() && written ? 1 : 0;
}

int32_t LoadFeatureTemplateFile(const char* path, uint8_t* featureTemplate) {
  if (path == nullptr || featureTemplate == nullptr) return 0;
  StdioFile file(path, "rb");
  if (!file) return 0;
  std::fread(featureTemplate, 1, kFeatureTemplateBytes, file.get());  // a short file fills what it holds
  return 1;
}

}  // namespace quenfel
