// Exports of the image and template files: QFSaveFingerToFile, QFLoadFingerFromFile,
// QFSaveFeatureToFile, QFLoadFeatureFromFile. Need no open scanner. Host thread.
#include "api/exports.h"
#include "api/floating_point_modes.h"
#include "files/image_file.h"
#include "files/template_file.h"

extern "C" int32_t WINAPI QFSaveFingerToFile(const uint8_t* image, const char* path) {
  const quenfel::DefinedFloatingPointModes modes;
  return quenfel::SaveFingerImageFile(image, path);
}

extern "C" int32_t WINAPI QFLoadFingerFromFile(const char* path, uint8_t* image) {
  const quenfel::DefinedFloatingPointModes modes;
  return quenfel::LoadFingerImageFile(path, image);
}

extern "C" int32_t WINAPI QFSaveFeatureToFile(const uint8_t* featureTemplate, const char* path) {
  const quenfel::DefinedFloatingPointModes modes;
  return quenfel::SaveFeatureTemplateFile(featureTemplate, path);
}

extern "C" int32_t WINAPI QFLoadFeatureFromFile(const char* path, uint8_t* featureTemplate) {
  const quenfel::DefinedFloatingPointModes modes;
  return quenfel::LoadFeatureTemplateFile(path, featureTemplate);
}
