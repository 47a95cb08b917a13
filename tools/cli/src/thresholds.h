// The default decision threshold of the commands that compare prints: the algorithm library's score
// at which 1 in 1,000 pairs of different fingers match. Main thread.
#pragma once

#include <cstdint>

#if __has_include("vek_algorithm.h")
#include "vek_algorithm.h"
#define QUENFEL_CLI_DEFAULT_THRESHOLD VEK_THRESHOLD_FMR_0_1_PERCENT
#else
#define QUENFEL_CLI_DEFAULT_THRESHOLD 40
#endif

namespace quenfel::cli {

inline constexpr int kDefaultThreshold = QUENFEL_CLI_DEFAULT_THRESHOLD;

}  // namespace quenfel::cli
