// DllMain of Quenfel.dll. It runs under the loader lock, so it makes no COM call, waits for no
// thread and destroys no window. Attach has nothing to do beyond the C runtime's construction of
// the engine (memory only). At detach:
// - process exit (reserved non-null): nothing. Other threads are already gone, the streaming
//   thread perhaps in the middle of a frame, and DirectShow's libraries may be unloaded; the
//   process's end frees everything the library holds.
// - FreeLibrary: only reached while the module is not pinned, i.e. no scanner was ever opened, so
//   the engine holds no graph, no event and no window: destroying it frees its memory and nothing
//   else. Then what the static C++ runtime keeps goes too, once the runtime's own teardown is over
//   (static_runtime_release.h).
// In a test program that links the driver's objects statically this function is never called.
#include <windows.h>

#include "api/module_pin.h"
#include "capture/capture_engine.h"
#include "static_runtime_release.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr && !quenfel::ModulePinned()) {
    quenfel::DestroyEngine();
    quenfel::ReleaseStaticRuntimeAfterTeardown();
  }
  return TRUE;
}
