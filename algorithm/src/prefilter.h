// Stage: the prefilter signature, a 1024-bit set of the edge shapes a template holds (one bit per
// shape bucket). A 1:N search compares the probe's widened signature (every bucket within the
// matcher's tolerances) against each stored one with a few AND/popcount operations, then runs the
// full comparison on the best-ranked candidates only. Pure, any thread.
#pragma once

#include <array>
#include <cstdint>

#include "edge_table.h"
#include "fingerprint_template.h"
#include "parameters.h"

namespace vek {

using Signature = std::array<uint64_t, kSignatureBits / 64>;

Signature ComputeSignature(const EdgeTable& table);
Signature WidenedSignature(const EdgeTable& table, const Parameters& p);

// Higher is more alike; only comparable across candidates of one probe.
uint32_t PrefilterScore(const Signature& probeWidened, const Signature& candidate);

}  // namespace vek
