// Stage: ridge enhancement and binarisation. The image is first smoothed along the local ridge
// orientation (bridging pores and breaks), then band-passed across it with a zero-mean
// cosine-Gaussian of the block's ridge period (the period of a small bank
// that responds most strongly there); the sign of that response says ridge (dark) or
// valley. Both passes are 1-D and their kernels symmetric, so a pixel costs about 20 multiplies;
// a shorter draft of the same filtering feeds the second orientation measurement. Pure, any thread.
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

// A quicker first pass for measuring the orientation field again: shorter smoothing along the
// ridges (Parameters::draftSmoothRadius), periods chosen as EnhanceRidges does, the response only
// (`ridges` stays empty).
RidgeResponse DraftRidgeResponse(const GreyImage& image, const Grid<uint8_t>& pixelOrientation,
                                 const BlockMask& mask, const Parameters& p);

RidgeResponse EnhanceRidges(const GreyImage& image, const Grid<uint8_t>& pixelOrientation,
                            const BlockMask& mask, const Parameters& p);

// Pixel mask of a block mask.
BinaryImage ExpandMask(const BlockMask& mask, const Parameters& p, int width, int height);

}  // namespace vek
