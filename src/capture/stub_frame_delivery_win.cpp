// TEMPORARY link stubs for the frame hand-over and the image capture until their real
// implementation lands; their owner deletes this file.
#include "capture/capture_engine.h"
#include "capture/frame_delivery.h"
#include "capture/frame_grabber_callback.h"
#include "capture/frame_ready_event.h"
#include "image/capture_finger_image.h"

namespace quenfel {

int32_t DeliverFrame(const uint8_t*, int32_t) { return 0; }
void RequestFrame(uint8_t*, uint8_t*) {}
bool FrameTimedOut() { return true; }
void FreeFrameScratch() {}
void SetRestingFrameTarget(uint8_t*) {}
void CreateFrameReadyEvent() {}
void CloseFrameReadyEvent() {}
bool FrameReadyEventExists() { return false; }
void SignalFrameReady() {}
void WaitFrameReady(uint32_t) {}
void ResetFrameReady() {}
ISampleGrabberCB* FrameGrabberCallbackInstance() { return nullptr; }
void CaptureEngine::GrabFrame(uint8_t*) {}
int32_t CaptureFingerImage(uint8_t*) { return 1; }
int32_t NativeQvgaMode = 0;

}  // namespace quenfel
