// RGB24 media types and stream capabilities of the capture pin; any thread (pure functions).
#pragma once

#include "com_support_win.h"
#include "stream_formats.h"

namespace vscan {

REFERENCE_TIME FrameInterval(uint32_t frame_rate);  // 100 ns units

// The pin's own media type for a frame size: bottom-up RGB24, image size and rectangles filled in.
MediaType Rgb24Type(FrameSize size, uint32_t frame_rate);

// The index in kFrameSizes of the format `mt` asks for, or -1 when the pin cannot deliver it.
// Fields that a host may leave stale or empty (image size, rectangles, frame time, sample size)
// are not looked at.
int AcceptedSizeIndex(const AM_MEDIA_TYPE& mt);

// Whether `mt` (possibly partly filled in, as a peer's Connect hint) allows `ours`.
bool MatchesPartialType(const AM_MEDIA_TYPE& mt, const AM_MEDIA_TYPE& ours);

void FillStreamCaps(FrameSize size, uint32_t frame_rate, VIDEO_STREAM_CONFIG_CAPS* caps);

}  // namespace vscan
