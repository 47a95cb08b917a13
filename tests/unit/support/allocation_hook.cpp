// Replaces the program's array new/delete with malloc/free plus the controls of allocation_hook.h.
// Every array form is replaced together, so sanitizers see matching pairs.
#include "support/allocation_hook.h"

#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>

namespace quenfel::testing {
namespace {

std::atomic<bool> failNext{false};
std::atomic<uint32_t> delayNextMs{0};

}  // namespace

void FailNextNothrowArrayAllocation() { failNext.store(true); }
void DelayNextNothrowArrayAllocation(uint32_t milliseconds) { delayNextMs.store(milliseconds); }
void ResetAllocationHook() {
  failNext.store(false);
  delayNextMs.store(0);
}

}  // namespace quenfel::testing

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  using namespace quenfel::testing;
  if (failNext.exchange(false)) return nullptr;
  if (const uint32_t ms = delayNextMs.exchange(0)) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return std::malloc(size == 0 ? 1 : size);
}

void* operator new[](std::size_t size) {
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
