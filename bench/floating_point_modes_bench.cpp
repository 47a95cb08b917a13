// Cost of the floating-point mode guard that every computing export takes: saving the caller's x87
// environment and MXCSR, setting the defined modes, restoring both. Native; benchmark thread.
#include <benchmark/benchmark.h>

#include "api/floating_point_modes.h"

namespace {

void BM_DefinedFloatingPointModesGuard(benchmark::State& state) {
  for (auto _ : state) {
    const quenfel::DefinedFloatingPointModes modes;
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DefinedFloatingPointModesGuard);

}  // namespace
