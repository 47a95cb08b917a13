// Release of what the statically linked GCC runtime keeps, for a shipped DLL that a host unloads
// with FreeLibrary. The runtime never gives these back by itself, so every load/unload cycle of a
// DLL would leave them behind in the host:
// - the C++ runtime's emergency exception pool, allocated at load (freed by __gnu_cxx::__freeres);
// - the semaphores behind the runtime's mutexes (the unwinder's frame list, thread-local storage,
//   the C++ library's own locks), created with CreateSemaphoreW. The DLLs are linked with --wrap on
//   that import, so every one of them is created through TrackedSemaphore and recorded here.
// Some of those mutexes are static objects whose destructors close their semaphore themselves (the
// exception pool's, function-local statics), from the DLL's atexit list, which the C runtime runs
// after DllMain's detach notification. So the release runs last, in the DLL's entry point
// (QuenfelDllEntry, linked as the entry in place of the C runtime's DllMainCRTStartup, which it
// calls first), and closes only the semaphores that nobody closed before: the import of
// CloseHandle is wrapped too, and a tracked semaphore leaves the record when the runtime closes it.
// Each handle is thus closed exactly once; a second close would take whatever handle another host
// thread had been given the same value in between.
// Nothing runs in the DLL after the entry point's detach, so the runtime's mutexes are not contended
// then. Loader thread; TrackedSemaphore and TrackedCloseHandle on whichever thread makes or closes
// a handle.
#include <windows.h>

#include "static_runtime_release.h"

namespace __gnu_cxx {
void __freeres() noexcept;
}

namespace {

// Far more than the runtime makes (a few); any beyond would merely stay open as before.
constexpr LONG kTrackedSemaphores = 64;
HANDLE volatile Semaphores[kTrackedSemaphores];
volatile LONG SemaphoresMade = 0;
volatile LONG ReleaseAsked = 0;

using CreateSemaphoreFunction = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, LONG, LONG, LPCWSTR);
using CloseHandleFunction = BOOL(WINAPI*)(HANDLE);

// The linker's names of the import pointers as --wrap renames them (i686 symbols carry a leading
// underscore and the stdcall suffix).
#if defined(__i386__)
#define QUENFEL_REAL_SEMAPHORE_IMPORT "___real__imp__CreateSemaphoreW@16"
#define QUENFEL_WRAPPED_SEMAPHORE_IMPORT "___wrap__imp__CreateSemaphoreW@16"
#define QUENFEL_REAL_CLOSE_IMPORT "___real__imp__CloseHandle@4"
#define QUENFEL_WRAPPED_CLOSE_IMPORT "___wrap__imp__CloseHandle@4"
#else
#define QUENFEL_REAL_SEMAPHORE_IMPORT "__real___imp_CreateSemaphoreW"
#define QUENFEL_WRAPPED_SEMAPHORE_IMPORT "__wrap___imp_CreateSemaphoreW"
#define QUENFEL_REAL_CLOSE_IMPORT "__real___imp_CloseHandle"
#define QUENFEL_WRAPPED_CLOSE_IMPORT "__wrap___imp_CloseHandle"
#endif

}  // namespace

extern "C" CreateSemaphoreFunction RealCreateSemaphoreW __asm__(QUENFEL_REAL_SEMAPHORE_IMPORT);
extern "C" CloseHandleFunction RealCloseHandle __asm__(QUENFEL_REAL_CLOSE_IMPORT);
// The C runtime's entry point of a DLL, which constructs the statics, calls DllMain and, at detach,
// runs the atexit list after it.
extern "C" BOOL WINAPI DllMainCRTStartup(HANDLE module, DWORD reason, LPVOID reserved);

namespace {

LONG TrackedCount() { return SemaphoresMade < kTrackedSemaphores ? SemaphoresMade : kTrackedSemaphores; }

HANDLE WINAPI TrackedSemaphore(LPSECURITY_ATTRIBUTES security, LONG initial, LONG maximum, LPCWSTR name) {
  const HANDLE made = RealCreateSemaphoreW(security, initial, maximum, name);
  if (made != nullptr) {
    const LONG slot = InterlockedIncrement(&SemaphoresMade) - 1;
    if (slot < kTrackedSemaphores) Semaphores[slot] = made;
  }
  return made;
}

// A tracked semaphore that the DLL closes itself leaves the record before it is closed, while its
// value cannot yet be given to another handle.
BOOL WINAPI TrackedCloseHandle(HANDLE handle) {
  if (handle != nullptr) {
    const LONG made = TrackedCount();
    for (LONG slot = 0; slot < made; ++slot)
      if (Semaphores[slot] == handle)
        InterlockedCompareExchangePointer(const_cast<PVOID volatile*>(&Semaphores[slot]), nullptr, handle);
  }
  return RealCloseHandle(handle);
}

void ReleaseStaticRuntime() {
  __gnu_cxx::__freeres();
  const LONG made = TrackedCount();
  for (LONG slot = 0; slot < made; ++slot) {
    const HANDLE left = InterlockedExchangePointer(const_cast<PVOID volatile*>(&Semaphores[slot]), nullptr);
    if (left != nullptr) RealCloseHandle(left);
  }
  SemaphoresMade = 0;
}

}  // namespace

extern "C" CreateSemaphoreFunction WrappedCreateSemaphoreW __asm__(QUENFEL_WRAPPED_SEMAPHORE_IMPORT);
CreateSemaphoreFunction WrappedCreateSemaphoreW = TrackedSemaphore;
extern "C" CloseHandleFunction WrappedCloseHandle __asm__(QUENFEL_WRAPPED_CLOSE_IMPORT);
CloseHandleFunction WrappedCloseHandle = TrackedCloseHandle;

// The DLL's entry point: the C runtime's, then, at the detach of a FreeLibrary that asked for it, the
// release, after the atexit list.
extern "C" BOOL WINAPI QuenfelDllEntry(HANDLE module, DWORD reason, LPVOID reserved) {
  const BOOL result = DllMainCRTStartup(module, reason, reserved);
  if (reason == DLL_PROCESS_DETACH && InterlockedExchange(&ReleaseAsked, 0) != 0) ReleaseStaticRuntime();
  return result;
}

namespace quenfel {

void ReleaseStaticRuntimeAfterTeardown() { InterlockedExchange(&ReleaseAsked, 1); }

}  // namespace quenfel
