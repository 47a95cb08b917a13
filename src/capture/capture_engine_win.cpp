// The process-wide CaptureEngine: construction at library load, destruction at unload, DeviceIndex,
// the hidden preview window, and opening and closing the scanner. Host thread, under the scanner
// lock (load and unload run on whichever thread the loader uses).
#include <new>

#include "capture/capture_engine.h"
#include "capture/capture_messages.h"
#include "capture/frame_delivery.h"
#include "capture/frame_ready_event.h"
#include "capture/owner_hand_over.h"

namespace quenfel {

namespace {

// The engine lives in storage of its own, built while the library loads, so that no destructor
// registered with the C runtime runs at unload: at process exit the streaming thread may have been
// cut off mid-frame and DirectShow's own libraries may be gone, so nothing of the engine may run
// then. DestroyEngine ends it when a plain unload allows it.
alignas(CaptureEngine) unsigned char EngineStorage[sizeof(CaptureEngine)];
CaptureEngine* const ProcessEngine = new (EngineStorage) CaptureEngine;

}  // namespace

int32_t DeviceIndex = 1;

CaptureEngine& Engine() { return *ProcessEngine; }

void DestroyEngine() { ProcessEngine->~CaptureEngine(); }

HiddenWindow::~HiddenWindow() {
  if (handle_ != nullptr) DestroyWindow(handle_);
}

void HiddenWindow::Hide() const { ShowWindow(handle_, SW_HIDE); }

bool MakeHiddenWindow(std::unique_ptr<HiddenWindow>& out) {
  out.reset();
  // The class is the host's to register; without it there is no window and the preview is hidden.
  const HWND handle =
      CreateWindowExA(0, "MainWClass", "Sample", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                      CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
  if (handle == nullptr) return true;
  out.reset(new (std::nothrow) HiddenWindow(handle));
  if (!out) {
    DestroyWindow(handle);  // a window nothing could own would outlive the scanner
    return false;
  }
  out->Hide();
  return true;
}

// Only memory: no device, COM or configuration work happens at load, and nothing here throws. The
// pattern fits the string's own storage; a frame buffer that cannot be had leaves the library
// loaded, with every open failing (Open).
CaptureEngine::CaptureEngine()
    : FrameBuffer(new (std::nothrow) uint8_t[kFrameBufferBytes]), FriendlyNamePattern("Talvora") {
  ProcessHandOver.SetRestingFrameTarget(FrameBuffer.get());
}

CaptureEngine::~CaptureEngine() {
  // A host that unloads the library while the scanner is open would otherwise leave the streaming
  // thread calling into an unloaded module: stop the graph first, and release CaptureFilter with
  // the rest (the teardown empties every interface member).
  TearDownCaptureGraph();
  FrameBuffer.reset();
  FriendlyNamePattern.clear();
}

bool CaptureEngine::Open(HWND window, std::unique_ptr<quenfel::HiddenWindow> prepared) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // an already initialised thread goes on
  // A second Open without Close: stop the earlier graph and release its event and
  // hidden window first, so that nothing of it leaks. On a closed engine this does nothing.
  Close();
  Builder = GetCurrentThreadId();  // the build's windows are this thread's
  // Taken now: once the thread has ended its id may name another thread.
  BuilderThread = OpenThread(SYNCHRONIZE, FALSE, Builder);
  HiddenWindow = std::move(prepared);  // adopted by the build's preview step
  if (!FrameBuffer) return false;      // memory was short at load: no request could rest anywhere
  CreateFrameReadyEvent();
  if (BuildCaptureGraph(window) == E_FAIL) {
    // Closed again: no part of the half-built graph stays alive, and without the event a capture
    // on the closed scanner ends at once instead of waiting for a frame that cannot come.
    TearDownCaptureGraph();
    CloseFrameReadyEvent();
    return false;
  }
  return true;
}

std::unique_ptr<quenfel::HiddenWindow> CaptureEngine::Close() {
  if (Builder != 0 && Builder != GetCurrentThreadId()) {
    HandOverToBuilder();
    return nullptr;
  }
  TearDownCaptureGraph();  // the graph stops first: no callback signals the event after
  CloseFrameReadyEvent();
  if (HandOverWindow != nullptr) DestroyWindow(HandOverWindow);
  HandOverWindow = nullptr;
  if (BuilderThread != nullptr) CloseHandle(BuilderThread);
  BuilderThread = nullptr;
  Builder = 0;
  return std::move(HiddenWindow);
}

// The scanner is closed when this returns, as after a close on the builder: the graph has stopped
// and the event is gone. What only the builder may do waits for it.
void CaptureEngine::HandOverToBuilder() {
  DetachedGraph* detached = new (std::nothrow) DetachedGraph;
  if (detached == nullptr) {
    // Nothing to keep the stopped graph in: it stays referenced until the process ends, and the
    // windows stay with their thread, rather than waiting for a thread that may never answer.
    ReportCaptureError(capture_messages::kKeepDetachedGraph, E_OUTOFMEMORY);
    DetachedGraph stopped;
    StopAndDetachGraph(stopped);
    stopped.Abandon();
    CloseFrameReadyEvent();
    if (HiddenWindow) HiddenWindow->Forget();
    if (BuilderThread != nullptr) CloseHandle(BuilderThread);
  } else {
    StopAndDetachGraph(*detached);
    CloseFrameReadyEvent();
    detached->Window = std::move(HiddenWindow);
    detached->Builder = Builder;
    detached->BuilderThread = BuilderThread;
    detached->HandOverWindow = HandOverWindow;
    HandToBuilder(detached);
  }
  HiddenWindow.reset();
  HandOverWindow = nullptr;
  BuilderThread = nullptr;
  Builder = 0;
}

}  // namespace quenfel
