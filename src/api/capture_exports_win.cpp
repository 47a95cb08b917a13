// Exports that capture an image: QFReadFingerFromSensor, FPGetImage, FPGetImagetoFile. Each needs an
// open scanner; while it is closed the capture ends at once as a timeout. Any host thread: each
// holds the scanner lock for its whole call, so its frame requests, profile switches and the
// TimedOut it reads are its own.
#include <cstring>

#include "api/exports.h"
#include "api/floating_point_modes.h"
#include "api/scanner_lock.h"
#include "capture/frame_delivery.h"
#include "files/feature_image_path.h"
#include "image/capture_finger_image.h"
#include "image/sensor_read.h"

namespace {

// The image that FPGetImagetoFile captures and writes; kept until its next call. Under the scanner
// lock.
uint8_t FileCaptureImage[quenfel::kFingerImageBytes];

// QFReadFingerFromSensor's work, for a caller that holds the scanner lock.
int32_t ReadFingerHoldingLock(uint8_t* image) {
  const int32_t result = quenfel::ReadSensorImage(image);
  return quenfel::ProcessHandOver.FrameTimedOut() ? ScanTimeoutCode : result;
}

}  // namespace

// A call that may not wait for the lock (nested inside another scanner export on the same thread,
// or made from a message an opening or closing thread sent) cannot capture: it answers as a capture
// on a closed scanner does, with the timeout result. The lock comes before the library's
// floating-point modes: its wait may run the host's window procedures, under the host's own modes.
extern "C" int32_t WINAPI QFReadFingerFromSensor(uint8_t* image) {
  if (image == nullptr) return 0;
  const quenfel::ScannerLock lock;
  if (!lock.Held()) return ScanTimeoutCode;
  const quenfel::DefinedFloatingPointModes modes;
  return ReadFingerHoldingLock(image);
}

// True also after a timeout: ScanTimeoutCode is non-zero. QFReadFingerFromSensor tells them apart.
// It computes nothing itself, so it sets no modes around the lock's wait.
extern "C" bool WINAPI FPGetImage(uint8_t* image) {
  if (image == nullptr) return false;
  return QFReadFingerFromSensor(image) != 0;
}

// The path is taken before the capture. A path too long for the platform still gets its capture, as
// every call does, and then false; after a timeout the file is written from what the read left.
extern "C" bool WINAPI FPGetImagetoFile(uint8_t* path) {
  if (path == nullptr) return false;
  const char* given = reinterpret_cast<const char*>(path);
  char taken[quenfel::kPathBufferBytes];
  const size_t length = strnlen(given, sizeof taken);
  const bool fits = length < sizeof taken;
  if (fits) std::memcpy(taken, given, length + 1);
  // The save stays under the lock too: the buffer is process-wide.
  const quenfel::ScannerLock lock;
  if (!lock.Held()) return false;
  const quenfel::DefinedFloatingPointModes modes;  // after the lock's wait, as in QFReadFingerFromSensor
  ReadFingerHoldingLock(FileCaptureImage);
  if (!fits) return false;
  return QFSaveFingerToFile(FileCaptureImage, taken) != 0;
}
