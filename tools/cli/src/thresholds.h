// The default decision threshold of the commands that compare prints: the algorithm library's score
// at which 1 in 1,000 pairs of different fingers match (from its public header). Main thread.
#pragma once

#include "vek_algorithm.h"

namespace quenfel::cli {

inline constexpr int kDefaultThreshold = VEK_THRESHOLD_FMR_0_1_PERCENT;
static_assert(kDefaultThreshold > 0 && kDefaultThreshold <= 1000, "a measured score on the 0..1000 scale");

}  // namespace quenfel::cli
