// The sensor read with adaptive re-capture by finger type, and the finger-presence test. A host
// thread; the sensor read holds the scanner lock, and the outcome of its last frame request is in
// ProcessHandOver.FrameTimedOut() afterwards.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quenfel {

// Captures one image into `image` (77,824 bytes). When [Adjust] Adjust is non-zero and the algorithm
// does not classify the image as normal, captures again under the matching camera profile and then
// restores the normal profile. Always 1.
int32_t ReadSensorImage(uint8_t* image);

// The work buffer of a presence check's capture: room for one FingerImage.
constexpr size_t kPresenceWorkBytes = 84'000;

// 1 when the algorithm finds a finger in `image` (77,824 bytes, not null), else 0. The image is
// given back as it came, whatever the algorithm did to it; only bytes the algorithm changed are
// written back, so an image in read-only memory that the algorithm only reads is never written.
int32_t DetectFinger(uint8_t* image);

}  // namespace quenfel
