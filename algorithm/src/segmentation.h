// Stage: the foreground mask, in blocks: where a finger lies on the plate. A block is finger when it
// has contrast (relative to the print's own), parallel ridges (coherence) and is not the white
// padding; the mask is then smoothed by majority vote, cleared of small islands and its holes filled.
// Pure, any thread.
#pragma once

#include "block_statistics.h"
#include "grid.h"
#include "orientation_field.h"
#include "parameters.h"

namespace vek {

using BlockMask = Grid<uint8_t>;  // 1 foreground, 0 background, one cell per block

BlockMask SegmentForeground(const Grid<BlockStatistic>& stats, const Grid<BlockOrientation>& orientation,
                            const Parameters& p);

int CountForeground(const BlockMask& mask);

}  // namespace vek
