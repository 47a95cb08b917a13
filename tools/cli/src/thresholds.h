// The default decision threshold of the commands that compare prints: the algorithm library's score
// at which 1 in 1,000 pairs of different fingers match (from its public header). Main thread.
#pragma once

#include "vek_algorithm.h"

namespace quenfel::cli {

// While the library's header carries no measured value (0, which every pair reaches), the tool uses
// the middle of the 0..1000 score scale, where the library's evidence for one finger and for two
// different fingers weigh the same.
inline constexpr int kProvisionalThreshold = 500;
inline constexpr int kDefaultThreshold =
    VEK_THRESHOLD_FMR_0_1_PERCENT > 0 ? VEK_THRESHOLD_FMR_0_1_PERCENT : kProvisionalThreshold;

}  // namespace quenfel::cli
