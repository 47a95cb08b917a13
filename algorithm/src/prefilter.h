// Stage: the prefilter signature, a 1024-bit set of the edge shapes a template holds (one bit per
// shape bucket). A 1:N search ranks every stored template by the overlap of its signature with the
// probe's (shared bits over bits in either, a few AND/OR/popcount operations), then runs the full
// comparison on the best-ranked candidates only. Pure, any thread.
#pragma once

#include <array>
#include <cstdint>

#include "edge_table.h"
#include "fingerprint_template.h"

namespace vek {

using Signature = std::array<uint64_t, kSignatureBits / 64>;

Signature ComputeSignature(const EdgeTable& table);

// Shared bits over bits set in either, in 1/65536: higher is more alike.
uint32_t PrefilterScore(const Signature& probe, const Signature& candidate);

}  // namespace vek
