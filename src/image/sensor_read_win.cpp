// The sensor read (ReadSensorImage) and the finger-presence test (DetectFinger). Host thread:
// ReadSensorImage runs under the scanner lock its caller holds; DetectFinger (an algorithm call)
// needs none.
#include <cstring>
#include <memory>
#include <new>

#include "algo/vek_dll_dorve.h"
#include "capture/capture_engine.h"
#include "config/config_file.h"
#include "image/capture_finger_image.h"
#include "image/sensor_read.h"

namespace quenfel {

// Adjust is read after the first capture, on every read. The classification sees the first image even
// when its request timed out, and decides on it whether a second capture follows.
int32_t ReadSensorImage(uint8_t* image) {
  CaptureFingerImage(image);
  if (ReadConfigInt("Adjust", "Adjust") == 0) return 1;
  const int32_t type = FingerImageType(image);
  if (type == kNormalFinger) return 1;
  Engine().ApplyFingerProfile(type);  // dry, wet, or normal for a type it does not know
  CaptureFingerImage(image);
  Engine().ApplyFingerProfile(kNormalFinger);
  return 1;
}

namespace {

// Puts back the bytes of `image` that differ from `saved`, and writes no other: a host may hold its
// image in memory it cannot write (read-only pages), which an algorithm that only reads it leaves
// untouched, so there is then nothing to write.
void RestoreChangedBytes(uint8_t* image, const uint8_t* saved, size_t bytes) {
  if (std::memcmp(image, saved, bytes) == 0) return;
  for (size_t i = 0; i < bytes; ++i)
    if (image[i] != saved[i]) image[i] = saved[i];
}

}  // namespace

// IsValidFinger may change the image it looks at; the caller gets its own bytes back. Without memory
// for the copy the image cannot be protected, and the answer is 0.
int32_t DetectFinger(uint8_t* image) {
  const std::unique_ptr<uint8_t[]> saved(new (std::nothrow) uint8_t[kFingerImageBytes]);
  if (!saved) return 0;
  std::memcpy(saved.get(), image, kFingerImageBytes);
  const int32_t code = IsValidFinger(image);
  RestoreChangedBytes(image, saved.get(), kFingerImageBytes);
  return code == kFingerUsable || code == kFingerLowQuality ? 1 : 0;
}

}  // namespace quenfel
