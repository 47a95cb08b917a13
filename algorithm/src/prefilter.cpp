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

Signature WidenedSignature(const EdgeTable& table, const Parameters& p) {
  Signature s{};
  for (const Edge& e : table.edges) {
    const int tol = p.edgeLengthTolerance + e.length * p.edgeLengthTolerancePercent / 100;
    const int lo = e.length > tol ? e.length - tol : 0;
    for (int l = lo / 8; l <= (e.length + tol) / 8 && l < 16; ++l) {
      for (int da = -p.edgeAngleTolerance; da <= p.edgeAngleTolerance; da += p.edgeAngleTolerance) {
        for (int db = -p.edgeAngleTolerance; db <= p.edgeAngleTolerance; db += p.edgeAngleTolerance) {
          const int k = ShapeBucket(l * 8, static_cast<uint8_t>(e.fromAngle + da), static_cast<uint8_t>(e.toAngle + db));
          s[k / 64] |= uint64_t{1} << (k % 64);
        }
      }
    }
  }
  return s;
}

uint32_t PrefilterScore(const Signature& probe, const Signature& candidate) {
  uint32_t hits = 0, bits = 0;
  for (std::size_t i = 0; i < probe.size(); ++i) {
    hits += static_cast<uint32_t>(std::popcount(probe[i] & candidate[i]));
    bits += static_cast<uint32_t>(std::popcount(candidate[i]));
  }
  // Hits count, weighted against candidates that set many bits and so hit by chance.
  return bits == 0 ? 0 : hits * hits * 256 / bits;
}

}  // namespace vek
