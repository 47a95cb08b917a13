// OpenScanner and CloseScanner: open the engine and apply the normal-finger profile; close it.
// Host thread.
#include "api/scanner_session.h"
#include "capture/capture_engine.h"

namespace quenfel {

namespace {
constexpr int32_t kNormalFinger = 1;
}

int32_t OpenScanner(HWND window) {
  if (!Engine().Open(window)) return 0;  // a failed open applies no profile
  Engine().ApplyFingerProfile(kNormalFinger);
  return 1;
}

int32_t CloseScanner() {
  Engine().Close();
  return 1;
}

}  // namespace quenfel
