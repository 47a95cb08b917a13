// The decoded fingerprint template: what extraction produces, the codec stores in 512 bytes and the
// matcher compares. Pure data.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "minutia.h"

namespace vek {

// Coarse foreground: 16 x 19 cells of 16 x 16 px, one bit each.
inline constexpr int kCoarseCell = 16;
inline constexpr int kCoarseWidth = 16;
inline constexpr int kCoarseHeight = 19;
inline constexpr int kSignatureBits = 1024;

struct FingerprintTemplate {
  uint8_t quality = 0;       // 0..100
  uint8_t fingerType = 1;    // 0 dry, 1 normal, 2 wet
  uint16_t areaBlocks = 0;   // foreground, in 8 x 8 blocks
  std::array<uint8_t, (kCoarseWidth * kCoarseHeight + 7) / 8> coarseMask{};
  std::array<uint64_t, kSignatureBits / 64> signature{};  // prefilter bits (see prefilter.h)
  std::vector<Minutia> minutiae;                           // row order

  bool CoarseForeground(int x, int y) const {
    const int cx = x / kCoarseCell, cy = y / kCoarseCell;
    if (x < 0 || y < 0 || cx >= kCoarseWidth || cy >= kCoarseHeight) return false;
    const int i = cy * kCoarseWidth + cx;
    return (coarseMask[i / 8] >> (i % 8)) & 1;
  }
};

}  // namespace vek
