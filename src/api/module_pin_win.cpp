// PinModule through GetModuleHandleExW with GET_MODULE_HANDLE_EX_FLAG_PIN on an address inside this
// module. Host thread, under the scanner lock.
#include <windows.h>

#include <atomic>

#include "api/module_pin.h"

namespace quenfel {
namespace {

std::atomic<bool> Pinned{false};

}  // namespace

void PinModule() {
  if (Pinned.load(std::memory_order_relaxed)) return;
  HMODULE module = nullptr;
  const DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN;
  if (GetModuleHandleExW(flags, reinterpret_cast<LPCWSTR>(&PinModule), &module)) {
    Pinned.store(true, std::memory_order_relaxed);
  }
}

bool ModulePinned() { return Pinned.load(std::memory_order_relaxed); }

}  // namespace quenfel
