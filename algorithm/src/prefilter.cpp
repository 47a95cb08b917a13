// Stage: prefilter signatures and their cheap comparison. Pure, any thread.
#include "prefilter.h"

#include <bit>

namespace vek {

Signature ComputeSignature(const EdgeTable& table) {
  Signature s{};
  for (const Edge& e : table.edges) {
    const int k = ShapeBucket(e.length, e.fromAngle, e.toAngle);
    s[k / 64] |= uint64_t{1} << (k % 64);
  }
  return s;
}

uint32_t PrefilterScore(const Signature& probe, const Signature& candidate) {
  uint32_t shared = 0, either = 0;
  for (std::size_t i = 0; i < probe.size(); ++i) {
    shared += static_cast<uint32_t>(std::popcount(probe[i] & candidate[i]));
    either += static_cast<uint32_t>(std::popcount(probe[i] | candidate[i]));
  }
  return either == 0 ? 0 : shared * 65536 / either;
}

}  // namespace vek
