// DllMain of VEK_DLL_DORVE.dll: at a FreeLibrary it gives back what the static runtime keeps, so that
// loading and unloading the library leaves nothing behind; at process exit it does nothing. Under
// the loader lock: no waits, no COM, no windows. Loader thread.
#include <windows.h>

#include "static_runtime_release.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) quenfel::ReleaseStaticRuntime();
  return TRUE;
}
