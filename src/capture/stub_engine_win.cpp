// TEMPORARY link stubs for the capture engine until its real implementation lands; the engine's
// owner deletes this file.
#include "api/scanner_session.h"
#include "capture/capture_engine.h"

namespace quenfel {

HiddenWindow::~HiddenWindow() = default;
void HiddenWindow::Hide() const {}
CaptureEngine::CaptureEngine() = default;
CaptureEngine::~CaptureEngine() = default;
bool CaptureEngine::Open(HWND) { return false; }
void CaptureEngine::Close() {}
void CaptureEngine::FindCaptureDevice(IBaseFilter**) {}
HRESULT CaptureEngine::BuildCaptureGraph(HWND) { return E_FAIL; }
void CaptureEngine::TearDownCaptureGraph() {}
void CaptureEngine::FindStreamConfig(IBaseFilter*, ICaptureGraphBuilder2*) {}
void CaptureEngine::ConfigureCaptureFormat() {}
void CaptureEngine::ApplyFingerProfile(int32_t) {}
int32_t CaptureEngine::ShowDeviceProperties(HWND) { return 0; }
CaptureEngine& Engine() {
  static CaptureEngine engine;
  return engine;
}
int32_t DeviceIndex = 1;
void ReportCaptureError(const char*) {}
int32_t OpenScanner(HWND) { return 0; }
int32_t CloseScanner() { return 1; }

}  // namespace quenfel
