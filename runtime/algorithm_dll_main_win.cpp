// DllMain of VEK_DLL_DORVE.dll: at a FreeLibrary it asks for the release of what the static runtime
// keeps (done by the entry point after the runtime's own teardown), so that loading and unloading
// the library leaves nothing behind; at process exit it does nothing. Under
// the loader lock: no waits, no COM, no windows. Loader thread.
#include <windows.h>

#include "static_runtime_release.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) quenfel::ReleaseStaticRuntimeAfterTeardown();
  return TRUE;
}
