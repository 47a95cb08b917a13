// The finger-presence exports QFDetectFinger and FPIsFingerOn. Any host thread: FPIsFingerOn holds
// the scanner lock for its capture, QFDetectFinger (an algorithm call) needs none.
#include <memory>
#include <new>

#include "api/exports.h"
#include "api/floating_point_modes.h"
#include "api/scanner_lock.h"
#include "capture/frame_delivery.h"
#include "image/capture_finger_image.h"
#include "image/sensor_read.h"

extern "C" int32_t WINAPI QFDetectFinger(uint8_t* image) {
  const quenfel::DefinedFloatingPointModes modes;
  if (image == nullptr) return 0;
  return quenfel::DetectFinger(image);
}

// One plain capture: no Adjust, no classification, no profile change. Without memory for the work
// buffer no capture can be made, which the host sees as a timeout. The library's floating-point
// modes are set only once the lock is held (its wait may run the host's window procedures); the
// presence test sets them again for itself.
extern "C" int WINAPI FPIsFingerOn() {
  const std::unique_ptr<uint8_t[]> work(new (std::nothrow) uint8_t[quenfel::kPresenceWorkBytes]);
  if (!work) return ScanTimeoutCode;
  {
    const quenfel::ScannerLock lock;  // a call that may not wait answers as on a closed scanner
    if (!lock.Held()) return ScanTimeoutCode;
    const quenfel::DefinedFloatingPointModes modes;
    quenfel::CaptureFingerImage(work.get());
    if (quenfel::ProcessHandOver.FrameTimedOut()) return ScanTimeoutCode;
  }
  return QFDetectFinger(work.get());
}
