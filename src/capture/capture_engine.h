// The CaptureEngine: the library's one process-wide object. It holds the capture graph's interfaces,
// the hidden preview window, the resting frame buffer and the friendly-name pattern by which the
// scanner is recognised. Every operation runs on the host's thread; the streaming thread reaches only
// the frame hand-over (frame_delivery.h), never these members.
#pragma once

#include <dshow.h>
#include <qedit.h>
#include <windows.h>
#include <wrl/client.h>

#include <cstdint>
#include <memory>
#include <string>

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

 private:
  HWND handle_;
};

class CaptureEngine {
 public:
  CaptureEngine();
  ~CaptureEngine();
  CaptureEngine(const CaptureEngine&) = delete;
  CaptureEngine& operator=(const CaptureEngine&) = delete;

  // Open and close the scanner.
  bool Open(HWND window);
  void Close();

  // Device selection, graph assembly and teardown.
  void FindCaptureDevice(IBaseFilter** filterSlot);
  HRESULT BuildCaptureGraph(HWND window);  // 1 or E_FAIL, never another value
  void TearDownCaptureGraph();
  void FindStreamConfig(IBaseFilter* captureFilter, ICaptureGraphBuilder2* builder);
  void ConfigureCaptureFormat();

  // Camera profiles and the property dialog.
  void ApplyFingerProfile(int32_t fingerType);
  int32_t ShowDeviceProperties(HWND owner);

  // One synchronous frame request into `target` (kFrameBufferBytes); outcome in FrameTimedOut().
  void GrabFrame(uint8_t* target);

  // Members, in the order of the data model.
  HWND HiddenWindowHandle = nullptr;
  std::unique_ptr<quenfel::HiddenWindow> HiddenWindow;
  std::unique_ptr<uint8_t[]> FrameBuffer;
  Microsoft::WRL::ComPtr<IGraphBuilder> Graph;
  Microsoft::WRL::ComPtr<ISampleGrabber> Grabber;
  Microsoft::WRL::ComPtr<IAMVideoProcAmp> ProcAmp;
  Microsoft::WRL::ComPtr<IAMCameraControl> CameraControl;
  IBaseFilter* CaptureFilter = nullptr;  // plain pointer: released by TearDownCaptureGraph only
  Microsoft::WRL::ComPtr<IAMStreamConfig> StreamConfig;
  std::string FriendlyNamePattern;
};

// The process-wide engine, constructed at library load and destroyed at unload.
CaptureEngine& Engine();

// Process-wide DeviceIndex: 1-based ordinal of the scanner among matching devices; 1 at load.
extern int32_t DeviceIndex;

// Diagnostic sink of the capture code: takes one message and discards it.
void ReportCaptureError(const char* message);

}  // namespace quenfel
