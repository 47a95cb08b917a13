// Frame hand-over between the platform's streaming thread (DeliverFrame, the body of the frame
// callback's BufferCB) and the host's thread (RequestFrame, the body of CaptureEngine::GrabFrame).
// Portable: the event is behind frame_ready_event.h, so the native build can stress it under TSan.
#pragma once

#include <cstdint>

namespace quenfel {

constexpr int32_t kFrameBufferBytes = 307'200;  // the largest RawFrame, 640 x 480 at one byte a pixel
constexpr uint32_t kFrameWaitMs = 10'000;

// Streaming thread: one delivered RGB24 buffer of `length` bytes. Returns S_OK (0), E_POINTER or
// E_OUTOFMEMORY as 32-bit HRESULT values.
int32_t DeliverFrame(const uint8_t* buffer, int32_t length);

// Host thread: arms one request, waits up to kFrameWaitMs for the RawFrame to land in `target`
// (kFrameBufferBytes long), then points the resting target back at `restingBuffer`. The outcome is
// in FrameTimedOut() afterwards. Once it returns, nothing writes into `target` any more.
void RequestFrame(uint8_t* target, uint8_t* restingBuffer);

// True when the last request ended without a frame.
bool FrameTimedOut();

// Host thread, while no graph runs: frees the callback's scratch buffer.
void FreeFrameScratch();

// Where the callback writes when no request is armed (set at engine construction).
void SetRestingFrameTarget(uint8_t* restingBuffer);

}  // namespace quenfel
