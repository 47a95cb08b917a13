// Stage group: the analysis every image function starts from (block statistics, gradient moments,
// raw orientation and the foreground mask), and the quality figure derived from it. Pure, any thread.
#pragma once

#include <cstdint>

#include "block_statistics.h"
#include "grid.h"
#include "orientation_field.h"
#include "parameters.h"
#include "segmentation.h"

namespace vek {

struct ImageAnalysis {
  Grid<BlockStatistic> stats;
  Grid<GradientMoments> moments;
  Grid<BlockOrientation> localOrientation;  // over 3 x 3 blocks, unmasked: for segmentation
  BlockMask mask;
  int foregroundBlocks = 0;
};

GreyImage ImageFromBytes(const uint8_t* bytes);
ImageAnalysis AnalyseImage(const GreyImage& image, const Parameters& p);

// 0..100 from the coherence of the foreground's ridges and the size of the foreground.
uint8_t ImageQuality(const BlockMask& mask, const Grid<BlockOrientation>& orientation);

}  // namespace vek
