// The process-wide FrameGrabberCallback: the ISampleGrabberCB whose BufferCB hands frames to the
// frame hand-over. Ready from library load, never destroyed, no reference count. Streaming thread.
#pragma once

#include <dshow.h>
#include <qedit.h>
#include <windows.h>

namespace quenfel {

ISampleGrabberCB* FrameGrabberCallbackInstance();

}  // namespace quenfel
