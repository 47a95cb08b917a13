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

// How common each edge shape is in a gallery. A shape that most templates hold (short edges across
// parallel ridges) is shared by chance; a rare one says more: each bit weighs 1, plus 1 for each
// halving of the share of templates holding it, up to 4 (held by at most an eighth). Measured on
// the gallery being searched, so the weights follow whatever sensor and population it holds.
struct ShapeRarity {
  // rarer[k]: the bits held by at most 1 / 2^(k + 1) of the templates (ahead of the +1 rounding).
  std::array<Signature, 3> rarer{};
};

// Counts the bits over `signatures` (a bit-sliced counter: a few word operations per template).
class ShapeCounter {
 public:
  // 24 bit planes count up to 2^24 - 1 = 16,777,215 templates holding one shape, more than the
  // largest gallery a host searches (10 million); beyond that a count stays at the top.
  static constexpr int kPlanes = 24;
  static constexpr uint32_t kMaxCount = (1u << kPlanes) - 1;

  void Add(const Signature& s);
  ShapeRarity Rarity() const;
  // How many of the templates added hold shape `bit` (0 .. kSignatureBits - 1), up to kMaxCount.
  uint32_t Count(int bit) const;
  uint32_t Templates() const { return templates_; }

 private:
  std::array<Signature, kPlanes> plane_{};
  uint32_t templates_ = 0;  // saturates at 2^32 - 1, far beyond any gallery a 32-bit count can name
};

// The probe's side of the weighted score, computed once per search.
struct WeightedProbe {
  std::array<Signature, 4> masks{};  // the probe's bits, then those of them that are rarer (1, 2, 3)
  uint32_t weight = 0;               // its own weighted bit count
};
WeightedProbe WeighProbe(const Signature& probe, const ShapeRarity& rarity);

// Weighted shared bits over weighted bits set in either, in 1/65536.
uint32_t WeightedPrefilterScore(const WeightedProbe& probe, const Signature& candidate,
                                const ShapeRarity& rarity);

}  // namespace vek
