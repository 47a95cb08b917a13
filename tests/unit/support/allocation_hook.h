// Test control over the program's array allocations (the driver's working buffers use
// new (std::nothrow) T[n]): make the next one fail, or make it slow. Any thread.
#pragma once

#include <atomic>
#include <cstdint>

namespace quenfel::testing {

// The next nothrow array allocation returns null.
void FailNextNothrowArrayAllocation();
// The next nothrow array allocation sleeps this long before it succeeds.
void DelayNextNothrowArrayAllocation(uint32_t milliseconds);
// Drops whatever is still set up.
void ResetAllocationHook();

}  // namespace quenfel::testing
