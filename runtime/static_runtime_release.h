// Release of what the statically linked GCC runtime of a shipped DLL keeps (see
// static_runtime_release_win.cpp). The DLL's detach notification of a FreeLibrary asks for it, never
// the one of process exit; the DLL's entry point does it once the runtime's own teardown is over.
// Loader thread.
#pragma once

namespace quenfel {

// Asks the entry point to give back, at the end of this detach, what the static runtime keeps.
void ReleaseStaticRuntimeAfterTeardown();

}  // namespace quenfel
