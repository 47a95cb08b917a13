// The process-wide CaptureEngine: construction at library load, destruction at unload, DeviceIndex,
// the hidden preview window, and opening and closing the scanner. Host thread (load and unload run
// on whichever thread the loader uses).
#include <new>

#include "capture/capture_engine.h"
#include "capture/frame_delivery.h"
#include "capture/frame_ready_event.h"

namespace quenfel {

namespace {

// Constructed while the library loads, destroyed while it unloads.
CaptureEngine g_engine;

}  // namespace

int32_t DeviceIndex = 1;

CaptureEngine& Engine() { return g_engine; }

HiddenWindow::~HiddenWindow() {
  if (handle_ != nullptr) DestroyWindow(handle_);
}

void HiddenWindow::Hide() const { ShowWindow(handle_, SW_HIDE); }

// Only memory: no device, COM or configuration work happens at load, and nothing here throws. The
// pattern fits the string's own storage; a frame buffer that cannot be had leaves the library
// loaded, with every open failing (Open).
CaptureEngine::CaptureEngine()
    : FrameBuffer(new (std::nothrow) uint8_t[kFrameBufferBytes]), FriendlyNamePattern("Talvora") {
  SetRestingFrameTarget(FrameBuffer.get());
}

CaptureEngine::~CaptureEngine() {
  // A host that unloads the library while the scanner is open would otherwise leave the streaming
  // thread calling into an unloaded module: stop the graph first, and release CaptureFilter with
  // the rest (the teardown empties every interface member).
  TearDownCaptureGraph();
  FrameBuffer.reset();
  FriendlyNamePattern.clear();
}

bool CaptureEngine::Open(HWND window) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // an already initialised thread goes on
  // A second Open without Close: stop the earlier graph and release its event and
  // hidden window first, so that nothing of it leaks. On a closed engine this does nothing.
  Close();
  if (!FrameBuffer) return false;  // memory was short at load: no request could rest anywhere
  CreateFrameReadyEvent();
  if (BuildCaptureGraph(window) == E_FAIL) {
    TearDownCaptureGraph();  // no part of the half-built graph stays alive
    return false;
  }
  return true;
}

void CaptureEngine::Close() {
  TearDownCaptureGraph();  // the graph stops first: no callback signals the event after
  CloseFrameReadyEvent();
  HiddenWindow.reset();
}

}  // namespace quenfel
