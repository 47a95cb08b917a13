// Replaces the program's nothrow operator new forms with malloc plus the controls of
// nothrow_allocation_failure.h. The C++ runtime's own operator new takes its memory from malloc and
// its delete gives it back with free, so the replaced forms pair with the usual deletes.
#include "nothrow_allocation_failure.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace quenfel::testing {
namespace {

std::atomic<bool> failNextArray{false};
std::atomic<bool> failNextObject{false};

}  // namespace

void FailNextNothrowArrayAllocation() { failNextArray.store(true); }
void FailNextNothrowObjectAllocation() { failNextObject.store(true); }
void ResetNothrowAllocationFailures() {
  failNextArray.store(false);
  failNextObject.store(false);
}

}  // namespace quenfel::testing

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (quenfel::testing::failNextArray.exchange(false)) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (quenfel::testing::failNextObject.exchange(false)) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}
