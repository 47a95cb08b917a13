// ReleaseStaticRuntime: gives back what the statically linked GCC runtime of a shipped DLL keeps
// (see static_runtime_release_win.cpp). Called from the DLL's detach notification of a FreeLibrary,
// never at process exit.
#pragma once

namespace quenfel {

void ReleaseStaticRuntime();

}  // namespace quenfel
