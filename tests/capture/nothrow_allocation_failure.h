// Test control over the program's nothrow allocations (the driver's own memory is taken with
// new (std::nothrow)): make the next one fail. Any thread.
#pragma once

namespace quenfel::testing {

void FailNextNothrowArrayAllocation();   // new (std::nothrow) T[n]
void FailNextNothrowObjectAllocation();  // new (std::nothrow) T
void ResetNothrowAllocationFailures();

}  // namespace quenfel::testing
