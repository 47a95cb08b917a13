// Stage: the foreground mask, in blocks: where a finger lies on the plate. A block is finger when it
// has contrast (relative to the print's own), parallel ridges (coherence) and is not the white
// padding; the mask is then smoothed by majority vote, cleared of small islands and its holes filled.
// After enhancement it is narrowed to the blocks where the ridge band-pass responds. Pure, any thread.
#pragma once

#include "block_statistics.h"
#include "grid.h"
#include "orientation_field.h"
#include "parameters.h"

namespace vek {

using BlockMask = Grid<uint8_t>;  // 1 foreground, 0 background, one cell per block

// Blocks in the white padding around a smaller capture (whole white rows or columns at the image's
// edge) are judged on their plate pixels only.
BlockMask SegmentForeground(const GreyImage& image, const Grid<BlockStatistic>& stats,
                            const Grid<BlockOrientation>& orientation, const Parameters& p);

// The mask narrowed to where the band-pass across the ridges responds: background texture and
// smudges have contrast but no ridge-period pattern. `response` is the per-pixel band-pass output.
BlockMask RefineForeground(const BlockMask& mask, const Grid<int32_t>& response, const Parameters& p);

int CountForeground(const BlockMask& mask);

}  // namespace vek
