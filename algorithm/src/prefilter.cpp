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

namespace {

// Set bits of a word without a popcount instruction (not in the baseline of either build).
inline uint32_t Bits(uint64_t v) {
  v = v - ((v >> 1) & 0x5555555555555555ull);
  v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
  v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<uint32_t>((v * 0x0101010101010101ull) >> 56);
}

}  // namespace

void ShapeCounter::Add(const Signature& s) {
  for (size_t w = 0; w < s.size(); ++w) {
    uint64_t carry = s[w];
    for (int p = 0; p < kPlanes && carry != 0; ++p) {
      const uint64_t next = plane_[p][w] & carry;
      plane_[p][w] ^= carry;
      carry = next;
    }
    if (carry != 0) {  // beyond the counter's range: hold those bits at the top
      for (int p = 0; p < kPlanes; ++p) plane_[p][w] |= carry;
    }
  }
  if (templates_ != UINT32_MAX) ++templates_;
}

uint32_t ShapeCounter::Count(int bit) const {
  const size_t w = static_cast<size_t>(bit / 64);
  uint32_t count = 0;
  for (int p = 0; p < kPlanes; ++p) count |= static_cast<uint32_t>((plane_[p][w] >> (bit % 64)) & 1) << p;
  return count;
}

ShapeRarity ShapeCounter::Rarity() const {
  ShapeRarity r;
  for (int b = 0; b < kSignatureBits; ++b) {
    const size_t w = static_cast<size_t>(b / 64);
    const int bit = b % 64;
    const uint64_t count = Count(b);
    // Held by at most 1 / 2^(k + 1) of the templates, counted as (count + 1) / (templates + 1).
    for (int k = 0; k < 3; ++k) {
      if ((count + 1) << (k + 1) <= static_cast<uint64_t>(templates_) + 1)
        r.rarer[k][w] |= uint64_t{1} << bit;
    }
  }
  return r;
}

WeightedProbe WeighProbe(const Signature& probe, const ShapeRarity& rarity) {
  WeightedProbe p;
  p.masks[0] = probe;
  for (size_t w = 0; w < probe.size(); ++w) {
    for (int k = 0; k < 3; ++k) p.masks[k + 1][w] = probe[w] & rarity.rarer[k][w];
    for (int k = 0; k < 4; ++k) p.weight += Bits(p.masks[k][w]);
  }
  return p;
}

uint32_t WeightedPrefilterScore(const WeightedProbe& probe, const Signature& candidate,
                                const ShapeRarity& rarity) {
  uint32_t shared = 0, own = 0;
  for (size_t w = 0; w < candidate.size(); ++w) {
    const uint64_t c = candidate[w];
    shared += Bits(probe.masks[0][w] & c) + Bits(probe.masks[1][w] & c) + Bits(probe.masks[2][w] & c) +
              Bits(probe.masks[3][w] & c);
    own +=
        Bits(c) + Bits(c & rarity.rarer[0][w]) + Bits(c & rarity.rarer[1][w]) + Bits(c & rarity.rarer[2][w]);
  }
  const uint32_t either = probe.weight + own - shared;
  return either == 0 ? 0 : static_cast<uint32_t>(static_cast<uint64_t>(shared) * 65536 / either);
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
