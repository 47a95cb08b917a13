// TEMPORARY link stubs for the frame callback and the image capture until their real
// implementation lands; their owner deletes this file.
#include "capture/capture_engine.h"
#include "capture/frame_grabber_callback.h"
#include "image/capture_finger_image.h"

namespace quenfel {

ISampleGrabberCB* FrameGrabberCallbackInstance() { return nullptr; }
void CaptureEngine::GrabFrame(uint8_t*) {}
int32_t CaptureFingerImage(uint8_t*) { return 1; }

}  // namespace quenfel
