// The public fingerprint sample sets under ../shared/data that the accuracy benchmark, the score fit,
// the template hashes and the algorithm's tests read: folder names, in the order figures are listed.
// Each holds fingers 101..110 with impressions 1..8 as FINGER_IMPRESSION.bmp. Every tool and test
// takes the sets from this list (never a count or a list of its own). Portable.
#pragma once

#include <cstddef>

namespace quenfel::support {

inline constexpr size_t kSampleSetCount = 9;
inline constexpr const char* kSampleSets[kSampleSetCount] = {
    "FVC2000_DB1_B", "FVC2000_DB2_B", "FVC2000_DB3_B", "FVC2000_DB4_B", "FVC2002_DB1_B",
    "FVC2002_DB2_B", "FVC2002_DB3_B", "FVC2002_DB4_B", "FVC2004_DB1_B"};

}  // namespace quenfel::support
