// The image the driver must make from one delivered frame, computed plainly and independently of the
// driver's code: red inverted, reduced to 320 x 240, turned over, the 272 x 236 window cut out and
// resampled bilinearly to 256 x 304 (float steps, double arithmetic, truncation). Any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "e2e_support.h"

namespace quenfel::e2e {

// `frame` as the device delivers it, 640 x 480 or 320 x 240, rows in delivered order.
FingerImage ExpectedFingerImage(const BgrImage& frame);

}  // namespace quenfel::e2e
