// The process-wide FrameGrabberCallback: the ISampleGrabberCB whose BufferCB hands frames to the
// frame hand-over. Ready from library load, never destroyed, no reference count. Streaming thread.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <qedit.h>

namespace quenfel {

ISampleGrabberCB* FrameGrabberCallbackInstance();

}  // namespace quenfel
