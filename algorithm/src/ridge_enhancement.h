// Stage: ridge enhancement and binarisation. The image is first smoothed along the local ridge
// orientation (bridging pores and breaks), then band-passed across it with a zero-mean
// cosine-Gaussian of the block's ridge period (the period of a small bank
// that responds most strongly there); the sign of that response says ridge (dark) or
// valley. Both passes are 1-D, which keeps the cost near 26 taps a pixel. Pure, any thread.
#pragma once

#include "grid.h"
#include "parameters.h"
#include "segmentation.h"

namespace vek {

struct RidgeResponse {
  BinaryImage ridges;      // 1 where a ridge runs, inside the foreground only
  Grid<int32_t> response;  // band-pass response (negative on ridges), 0 outside the foreground
  Grid<uint8_t> period;    // per block: index into Parameters::ridgePeriods
};

// `periods`, when given, are the blocks' bank indices to use instead of choosing them anew (a
// second pass over the same print with a refined orientation field).
RidgeResponse EnhanceRidges(const GreyImage& image, const Grid<uint8_t>& pixelOrientation,
                            const BlockMask& mask, const Parameters& p, const Grid<uint8_t>* periods = nullptr);

// Pixel mask of a block mask.
BinaryImage ExpandMask(const BlockMask& mask, const Parameters& p, int width, int height);

}  // namespace vek
