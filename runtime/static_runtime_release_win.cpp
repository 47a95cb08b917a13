// Release of what the statically linked GCC runtime keeps, for a shipped DLL that a host unloads
// with FreeLibrary. The runtime never gives these back by itself, so every load/unload cycle of a
// DLL would leave them behind in the host:
// - the C++ runtime's emergency exception pool, allocated at load (freed by __gnu_cxx::__freeres);
// - the semaphores behind the runtime's mutexes (the unwinder's frame list, thread-local storage,
//   the C++ library's own locks), created with CreateSemaphoreW and never closed. The DLLs are
//   linked with --wrap on that import, so every one of them is created through TrackedSemaphore
//   and recorded here.
// ReleaseStaticRuntime runs in the detach notification of a FreeLibrary (never at process exit),
// before the runtime's own teardown; nothing else runs in the DLL then, so the runtime's mutexes
// are not contended and an uncontended mutex of this runtime never touches its semaphore. It only
// frees memory and closes handles. Loader thread; TrackedSemaphore on whichever thread makes a mutex.
#include <windows.h>

#include "static_runtime_release.h"

namespace __gnu_cxx {
void __freeres() noexcept;
}

namespace {

// Far more than the runtime makes (a few); any beyond would merely stay open as before.
constexpr LONG kTrackedSemaphores = 64;
HANDLE Semaphores[kTrackedSemaphores];
volatile LONG SemaphoresMade = 0;

using CreateSemaphoreFunction = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, LONG, LONG, LPCWSTR);

// The linker's names of the import pointer of CreateSemaphoreW as --wrap renames it (i686 symbols
// carry a leading underscore and the stdcall suffix).
#if defined(__i386__)
#define QUENFEL_REAL_SEMAPHORE_IMPORT "___real__imp__CreateSemaphoreW@16"
#define QUENFEL_WRAPPED_SEMAPHORE_IMPORT "___wrap__imp__CreateSemaphoreW@16"
#else
#define QUENFEL_REAL_SEMAPHORE_IMPORT "__real___imp_CreateSemaphoreW"
#define QUENFEL_WRAPPED_SEMAPHORE_IMPORT "__wrap___imp_CreateSemaphoreW"
#endif

}  // namespace

extern "C" CreateSemaphoreFunction RealCreateSemaphoreW __asm__(QUENFEL_REAL_SEMAPHORE_IMPORT);

namespace {

HANDLE WINAPI TrackedSemaphore(LPSECURITY_ATTRIBUTES security, LONG initial, LONG maximum, LPCWSTR name) {
  const HANDLE made = RealCreateSemaphoreW(security, initial, maximum, name);
  if (made != nullptr) {
    const LONG slot = InterlockedIncrement(&SemaphoresMade) - 1;
    if (slot < kTrackedSemaphores) Semaphores[slot] = made;
  }
  return made;
}

}  // namespace

extern "C" CreateSemaphoreFunction WrappedCreateSemaphoreW __asm__(QUENFEL_WRAPPED_SEMAPHORE_IMPORT);
CreateSemaphoreFunction WrappedCreateSemaphoreW = TrackedSemaphore;

namespace quenfel {

void ReleaseStaticRuntime() {
  __gnu_cxx::__freeres();
  const LONG made = SemaphoresMade < kTrackedSemaphores ? SemaphoresMade : kTrackedSemaphores;
  for (LONG slot = 0; slot < made; ++slot) CloseHandle(Semaphores[slot]);
  SemaphoresMade = 0;
}

}  // namespace quenfel
