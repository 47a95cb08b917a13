// The CaptureEngine: the library's one process-wide object. It holds the capture graph's interfaces,
// the hidden preview window, the resting frame buffer and the friendly-name pattern by which the
// scanner is recognised. Every operation runs on a host thread that holds the scanner lock
// (api/scanner_lock.h); the streaming thread reaches only the frame hand-over (frame_delivery.h),
// never these members.
#pragma once

#include <dshow.h>
#include <qedit.h>
#include <windows.h>
#include <wrl/client.h>

#include <cstdint>
#include <memory>
#include <string>

#include "capture/com_holders.h"

namespace quenfel {

// Owns a window made by the library and destroys it with itself.
class HiddenWindow {
 public:
  explicit HiddenWindow(HWND handle) : handle_(handle) {}
  ~HiddenWindow();
  HiddenWindow(const HiddenWindow&) = delete;
  HiddenWindow& operator=(const HiddenWindow&) = delete;
  HWND Handle() const { return handle_; }
  void Hide() const;
  // For a window whose thread has ended: the system destroyed it with the thread, and its handle
  // may already name another window.
  void Forget() { handle_ = nullptr; }

 private:
  HWND handle_;
};

// The capture device's property pages, taken while the scanner is open so that the dialog can be
// shown after the scanner lock is let go. The device reference is the dialog's own: a close while
// the dialog is open releases the engine's reference, not this one. Released in the order page
// array, property-page interface, device.
struct DevicePropertyPages {
  Microsoft::WRL::ComPtr<IBaseFilter> Device;
  Microsoft::WRL::ComPtr<ISpecifyPropertyPages> PropertyPages;
  ULONG Count = 0;
  CoTaskMemBlock<GUID> Pages;
};

// The interfaces of a stopped graph, moved out of the engine: released by ReleaseInterfaces in the
// teardown's order (video window hidden and given up, then the members, the video window and the
// media control). A graph closed on a thread other than the one that built it waits here, with
// that build's hidden window, for its builder: the platform's video window belongs to the building
// thread, and giving it up sends that thread messages (owner_hand_over.h).
struct DetachedGraph {
  DetachedGraph() = default;
  ~DetachedGraph() { ReleaseInterfaces(); }
  DetachedGraph(const DetachedGraph&) = delete;
  DetachedGraph& operator=(const DetachedGraph&) = delete;
  void ReleaseInterfaces();
  void Abandon();  // lets go of every interface without releasing it

  Microsoft::WRL::ComPtr<IMediaControl> MediaControl;  // the one that stopped the graph
  Microsoft::WRL::ComPtr<IGraphBuilder> Graph;
  IBaseFilter* CaptureFilter = nullptr;
  Microsoft::WRL::ComPtr<ISampleGrabber> Grabber;
  Microsoft::WRL::ComPtr<IAMVideoProcAmp> ProcAmp;
  Microsoft::WRL::ComPtr<IAMCameraControl> CameraControl;
  Microsoft::WRL::ComPtr<IAMStreamConfig> StreamConfig;
  // Filled when the graph waits for its builder.
  std::unique_ptr<quenfel::HiddenWindow> Window;
  DWORD Builder = 0;               // thread id of the building thread
  HANDLE BuilderThread = nullptr;  // that thread, to see whether it has ended (SYNCHRONIZE only)
  HWND HandOverWindow = nullptr;   // the builder's window that is told to finish the graph
  DetachedGraph* Next = nullptr;   // in the list of graphs waiting for their builders
};

// The library's own preview owner, of the host's window class "MainWClass" (title "Sample"), made
// hidden into `out`; `out` is null when the host registered no such class. False when the window
// was made but no memory could be had to own it: it is destroyed again, and the open must fail.
bool MakeHiddenWindow(std::unique_ptr<HiddenWindow>& out);

// What a device search met, for the reason behind a failed open: the status of a listing that
// failed, how many devices matched the name pattern, and the first scanners that were asked for and
// could not be bound. Fixed sizes: it is filled while memory may have run out.
struct DeviceSearch {
  static constexpr int kKeptBindFailures = 4;
  static constexpr size_t kNameBytes = 96;  // a longer name is cut at a character boundary
  struct BindFailure {
    int32_t scanner = 0;  // 1-based among the matching devices
    HRESULT status = S_OK;
    char name[kNameBytes] = {};
  };
  HRESULT enumeratorStatus = S_OK;  // CoCreateInstance of the system device enumerator
  HRESULT listStatus = S_OK;        // CreateClassEnumerator of the video-input category
  int32_t scanners = 0;             // matching devices, counted to the end of the list when none bound
  int32_t bindFailures = 0;         // all of them; the first kKeptBindFailures are in `failures`
  BindFailure failures[kKeptBindFailures];
};

// Reports, after the driver's "no capture device" text, why no scanner was bound: the listing that
// failed, no scanner at `deviceIndex` with the number attached, or each scanner that could not be
// bound with its status. One line each, through ReportCaptureError.
void ReportDeviceSearch(const DeviceSearch& search, int32_t deviceIndex, const char* pattern);

class CaptureEngine {
 public:
  CaptureEngine();
  ~CaptureEngine();
  CaptureEngine(const CaptureEngine&) = delete;
  CaptureEngine& operator=(const CaptureEngine&) = delete;

  // Open and close the scanner. A failed Open leaves the scanner closed but for the hidden window,
  // which the next Close hands over. Close returns the hidden window (null when there is none) for
  // the caller to destroy: destroying it calls the host's window procedure, which the scanner exports
  // do only after they have let go of the scanner lock. Discarding the result destroys it at once.
  // `prepared`: for an open without a host window, the hidden window made beforehand with
  // MakeHiddenWindow (so that the host's window procedure ran before the scanner lock was taken);
  // the build adopts it instead of making one. Without it the build makes the window itself.
  //
  // Only the thread that built the graph (the opening thread, `Builder`) owns its windows. A Close
  // on another thread stops the graph (no callback runs after it) and closes the event, so the
  // scanner is closed when it returns, and hands the rest to the builder, without waiting for it:
  // it returns null, and the builder releases the graph and destroys the hidden window when it next
  // dispatches its messages or opens or closes (owner_hand_over.h).
  bool Open(HWND window, std::unique_ptr<quenfel::HiddenWindow> prepared = nullptr);
  std::unique_ptr<quenfel::HiddenWindow> Close();

  // Device selection, graph assembly and teardown.
  void FindCaptureDevice(IBaseFilter** filterSlot, DeviceSearch* search = nullptr);
  HRESULT BuildCaptureGraph(HWND window);        // 1 or E_FAIL, never another value
  void TearDownCaptureGraph();                   // StopAndDetachGraph, then ReleaseInterfaces on this thread
  void StopAndDetachGraph(DetachedGraph& into);  // stops the graph, moves every interface member
  void FindStreamConfig(IBaseFilter* captureFilter, ICaptureGraphBuilder2* builder);
  void ConfigureCaptureFormat();

  // Camera profiles and the property dialog.
  void ApplyFingerProfile(int32_t fingerType);
  int32_t ShowDeviceProperties(HWND owner);                  // TakeDevicePropertyPages, then the dialog
  bool TakeDevicePropertyPages(DevicePropertyPages& taken);  // false: not open, or the device has none

  // One synchronous frame request into `target` (kFrameBufferBytes); outcome in
  // ProcessHandOver.FrameTimedOut().
  void GrabFrame(uint8_t* target);

  // Members, in the order of the data model.
  HWND HiddenWindowHandle = nullptr;
  std::unique_ptr<quenfel::HiddenWindow> HiddenWindow;
  std::unique_ptr<uint8_t[]> FrameBuffer;
  Microsoft::WRL::ComPtr<IGraphBuilder> Graph;
  Microsoft::WRL::ComPtr<ISampleGrabber> Grabber;
  Microsoft::WRL::ComPtr<IAMVideoProcAmp> ProcAmp;
  Microsoft::WRL::ComPtr<IAMCameraControl> CameraControl;
  IBaseFilter* CaptureFilter = nullptr;  // plain pointer: released by the teardown only (or its hand-over)
  Microsoft::WRL::ComPtr<IAMStreamConfig> StreamConfig;
  std::string FriendlyNamePattern;
  // The thread that opened the scanner and owns its windows, 0 while closed; and its message-only
  // window through which a close elsewhere tells it to finish (null when none could be made).
  DWORD Builder = 0;
  HANDLE BuilderThread = nullptr;  // that thread (SYNCHRONIZE only), to see later whether it ended
  HWND HandOverWindow = nullptr;

 private:
  void HandOverToBuilder();
};

// The process-wide engine, constructed at library load. The C runtime never destroys it: the DLL's
// detach notification does, through DestroyEngine, and only when the library is unloaded without a
// scanner ever having been opened (after a successful open the module is pinned, see module_pin.h).
CaptureEngine& Engine();
void DestroyEngine();

// Process-wide NativeQvgaMode: 1 when the capture format was forced to 320 x 240 (frames are
// copied), 0 when the device's own 640 x 480 format was kept (frames are decimated). Written by
// ConfigureCaptureFormat only (capture_graph_win.cpp); 0 at load.
extern int32_t NativeQvgaMode;

// Process-wide DeviceIndex: 1-based ordinal of the scanner among matching devices; 1 at load.
extern int32_t DeviceIndex;

// Diagnostic sink of the capture code: one message naming a failure point, and the failing status
// where there is one (S_OK: none). It goes to the debugger output and, when quenfel.ini names one, to
// the diagnostics log (report_capture_error_win.cpp); it never changes a result.
void ReportCaptureError(const char* message, HRESULT status = S_OK);

}  // namespace quenfel
