// The decoded fingerprint template: what extraction produces, the codec stores in 512 bytes and the
// matcher compares. Pure data.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "minutia.h"

namespace vek {

// The coordinate frame a template's minutiae and cell fields lie in. A template of one impression
// uses the plate's 256 x 304 px; one merged from several impressions covers more of the finger than
// any one of them and lies in a frame half as large again each way, whose cells are half as large
// again too, so that both frames have the same cell grids (and the same 512-byte layout).
struct TemplateFrame {
  int width = 256, height = 304;  // px
  int coarseCell = 16;            // px, side of a coarse foreground cell
  int orientationCell = 32;       // px, side of an orientation cell
};
inline constexpr TemplateFrame kPlateFrame{256, 304, 16, 32};
inline constexpr TemplateFrame kMergedFrame{384, 456, 24, 48};

// Coarse foreground: 16 x 19 cells (of 16 x 16 px in the plate's frame), one bit each.
inline constexpr int kCoarseCell = 16;
inline constexpr int kCoarseWidth = 16;
inline constexpr int kCoarseHeight = 19;
inline constexpr int kSignatureBits = 1024;

// Coarse ridge orientation: 8 x 10 cells (of 32 x 32 px in the plate's frame, the last row 16 px
// high). A cell holds 0
// where the print has no reliable orientation, else 1 + the ridge orientation in 16 steps of
// 11.25 degrees over the half turn. It lets the matcher check that an alignment found from minutiae
// also lays the two prints' ridge flow on top of each other.
inline constexpr int kOrientationCell = 32;
inline constexpr int kOrientationWidth = 8;
inline constexpr int kOrientationHeight = 10;
inline constexpr int kOrientationCells = kOrientationWidth * kOrientationHeight;
inline constexpr int kOrientationLevels = 16;
// Ridge period of each orientation cell in eight steps from fine (0, 6.5 px) to coarse (7, 11.6 px):
// the mean of its blocks' filter-bank periods.
inline constexpr int kPeriodLevels = 8;

struct FingerprintTemplate {
  uint8_t quality = 0;      // 0..100
  uint8_t fingerType = 1;   // 0 dry, 1 normal, 2 wet
  uint16_t areaBlocks = 0;  // foreground, in 8 x 8 blocks
  std::array<uint8_t, (kCoarseWidth * kCoarseHeight + 7) / 8> coarseMask{};
  std::array<uint64_t, kSignatureBits / 64> signature{};  // prefilter bits (see prefilter.h)
  std::array<uint8_t, kOrientationCells> orientation{};   // 0 none, 1..16 (see above)
  std::array<uint8_t, kOrientationCells> period{};        // 0..7; 0 where orientation is 0
  std::vector<Minutia> minutiae;                          // row order
  // Impressions behind the template: 1 for one impression (the plate's frame), 2..5 when merged
  // (the merged frame).
  uint8_t impressions = 1;
  bool wideFrame = false;  // in kMergedFrame rather than kPlateFrame

  const TemplateFrame& Frame() const { return wideFrame ? kMergedFrame : kPlateFrame; }

  // Both frames' cell sizes as constants: the comparison asks for cells in its inner loops, where a
  // division by a stored size would cost more than all the rest.
  bool CoarseForeground(int x, int y) const {
    if (x < 0 || y < 0) return false;
    const int cx = wideFrame ? x / kMergedFrame.coarseCell : x / kPlateFrame.coarseCell;
    const int cy = wideFrame ? y / kMergedFrame.coarseCell : y / kPlateFrame.coarseCell;
    if (cx >= kCoarseWidth || cy >= kCoarseHeight) return false;
    const int i = cy * kCoarseWidth + cx;
    return (coarseMask[i / 8] >> (i % 8)) & 1;
  }

  // The orientation cell holding (x, y), a point inside the frame.
  int OrientationCellOf(int x, int y) const {
    return wideFrame
               ? (y / kMergedFrame.orientationCell) * kOrientationWidth + x / kMergedFrame.orientationCell
               : (y / kPlateFrame.orientationCell) * kOrientationWidth + x / kPlateFrame.orientationCell;
  }
};

}  // namespace vek
