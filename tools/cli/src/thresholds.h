// The default decision threshold of the commands that compare prints: the algorithm library's score
// at which 1 in 1,000 pairs of different fingers match (from its public header). Main thread.
#pragma once

#include "vek_algorithm.h"

namespace quenfel::cli {

// While the library's header carries no measured value (0, which every pair reaches), the tool uses
// a score that separates the synthetic fingers of the virtual scanner well: same finger 500 and more,
// different fingers below 150.
inline constexpr int kProvisionalThreshold = 250;
inline constexpr int kDefaultThreshold =
    VEK_THRESHOLD_FMR_0_1_PERCENT > 0 ? VEK_THRESHOLD_FMR_0_1_PERCENT : kProvisionalThreshold;

}  // namespace quenfel::cli
