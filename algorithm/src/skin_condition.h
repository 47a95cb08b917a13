// Stage: dry / normal / wet classification from the ridge and valley statistics of the foreground.
// Each foreground pixel is called ridge when it is darker than its neighbourhood's mean; the share of
// ridge pixels is the ridges' duty cycle, near one half for normal skin, well below for the thin,
// broken ridges of dry skin and well above for the thick, merged ridges of wet skin. Never changes
// the image. Pure, any thread.
#pragma once

#include "grid.h"
#include "parameters.h"
#include "segmentation.h"

namespace vek {

enum class SkinType : int { kDry = 0, kNormal = 1, kWet = 2 };

struct SkinStatistics {
  int ridgePermille = 500;  // share of foreground pixels darker than their neighbourhood
  int pixels = 0;           // foreground pixels measured
};

SkinStatistics MeasureSkin(const GreyImage& image, const BlockMask& mask, const Parameters& p);
SkinType ClassifySkin(const GreyImage& image, const BlockMask& mask, const Parameters& p);

}  // namespace vek
