// Stage: grey-level mean and contrast (standard deviation) of every 8 x 8 block. Pure, any thread.
#pragma once

#include "grid.h"
#include "parameters.h"

namespace vek {

struct BlockStatistic {
  int mean = 0;      // grey level
  int contrast = 0;  // standard deviation, grey levels
};

Grid<BlockStatistic> ComputeBlockStatistics(const GreyImage& image, const Parameters& p);

}  // namespace vek
