// Template extraction and acquisition: QFExtract, FPExtract, FPGetFeatrue. FPGetFeatrue with a null
// name reads the sensor (open scanner, under the scanner lock); with a name it loads a BMP from the
// current directory. Any host thread.
#include <memory>
#include <new>

#include "algo/vek_dll_dorve.h"
#include "api/exports.h"
#include "api/floating_point_modes.h"
#include "api/scanner_lock.h"
#include "files/feature_image_path.h"
#include "image/sensor_read.h"

namespace {

// GenChar receives the whole buffer: the image in its first 77,824 bytes, zeros behind them.
constexpr size_t kFeatureWorkBytes = 87'500;

}  // namespace

extern "C" int32_t WINAPI QFExtract(uint8_t* image, uint8_t* featureTemplate) {
  const quenfel::DefinedFloatingPointModes modes;
  if (image == nullptr || featureTemplate == nullptr) return 0;
  return GenChar(image, featureTemplate);
}

extern "C" int WINAPI FPExtract(uint8_t* image, uint8_t* featureTemplate) {
  const quenfel::DefinedFloatingPointModes modes;
  return QFExtract(image, featureTemplate);
}

// A sensor read that timed out still yields an image for extraction; GenChar's verdict decides. The
// sensor read sets the library's floating-point modes only once the lock is held (its wait may run
// the host's window procedures); the extraction sets them for itself.
extern "C" bool WINAPI FPGetFeatrue(uint8_t* featureTemplate, const char* name) {
  if (featureTemplate == nullptr) return false;
  const std::unique_ptr<uint8_t[]> work(new (std::nothrow) uint8_t[kFeatureWorkBytes]());
  if (!work) return false;
  if (name == nullptr) {
    const quenfel::ScannerLock lock;
    if (!lock.Held()) return false;  // a call that may not wait for the lock
    const quenfel::DefinedFloatingPointModes modes;
    quenfel::ReadSensorImage(work.get());
  } else {
    char path[quenfel::kPathBufferBytes];
    if (!quenfel::ComposeFeatureImagePathHere(name, path)) return false;
    if (QFLoadFingerFromFile(path, work.get()) == 0) return false;
  }
  return QFExtract(work.get(), featureTemplate) != 0;
}
