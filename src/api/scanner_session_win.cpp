// OpenScanner and CloseScanner: open the engine and apply the normal-finger profile; close it. Both
// run under the scanner lock, and both make or destroy the hidden window only outside it: that
// runs the host's window procedure (the window is of the host's class). Before the lock, both
// finish what closes on other threads handed to this thread.
// Host thread, any thread of the host.
#include <memory>

#include "algo/vek_dll_dorve.h"
#include "api/module_pin.h"
#include "api/scanner_lock.h"
#include "api/scanner_session.h"
#include "capture/capture_engine.h"
#include "capture/capture_messages.h"
#include "capture/owner_hand_over.h"

namespace quenfel {

int32_t OpenScanner(HWND window, std::optional<int32_t> deviceIndex) {
  FinishHandedOverGraphs();  // earlier graphs of this thread that another closed
  // Destroyed after the lock (declared before it): the window of an earlier open that was never
  // closed, and the one a failed open leaves.
  std::unique_ptr<HiddenWindow> earlier;
  std::unique_ptr<HiddenWindow> failed;
  // Without a host window the library's hidden window is made before the lock is taken, since its
  // creation runs the host's window procedure; an open that then fails destroys it again.
  std::unique_ptr<HiddenWindow> prepared;
  if (window == nullptr && !MakeHiddenWindow(prepared)) {
    ReportCaptureError(capture_messages::kKeepHiddenWindow, E_OUTOFMEMORY);  // no memory for its owner
    return 0;
  }
  const ScannerLock lock(ScannerCall::kOpen);
  if (!lock.Held()) return 0;
  if (deviceIndex) DeviceIndex = *deviceIndex;
  earlier = Engine().Close();
  if (!Engine().Open(window, std::move(prepared))) {  // a failed open applies no profile
    failed = Engine().Close();
    return 0;
  }
  // From now on the streaming thread runs this module's callback: keep it mapped.
  PinModule();
  Engine().HandOverWindow = MakeHandOverWindow();  // needs the pinned module
  Engine().ApplyFingerProfile(kNormalFinger);
  return 1;
}

// A close on a thread other than the opener's hands the graph's windows to the opener and does not
// wait for it (owner_hand_over.h).
int32_t CloseScanner() {
  FinishHandedOverGraphs();
  {
    std::unique_ptr<HiddenWindow> window;  // destroyed after the lock
    const ScannerLock lock(ScannerCall::kClose);
    if (lock.Held()) window = Engine().Close();
  }
  FinishHandedOverGraphs();  // one this close handed to a builder that has already ended
  return 1;
}

}  // namespace quenfel
