// Stage: dry / normal / wet classification from the ridge and valley statistics of the foreground.
// Each foreground pixel is called ridge when it is darker than the midpoint between its
// neighbourhood's ridge and valley levels; the share of
// ridge pixels is the ridges' duty cycle: low for the thin, broken ridges of dry skin, high for the
// thick, merged ridges of wet skin. Dry ridges are also light and wet ones dark, so the ridge level
// adds to the verdict, and so do the block contrast and the darkest and lightest levels of the whole
// foreground (light plate for dry skin, dark filled valleys for wet skin). Never changes
// the image. Pure, any thread.
#pragma once

#include "grid.h"
#include "parameters.h"
#include "segmentation.h"

namespace vek {

enum class SkinType : int { kDry = 0, kNormal = 1, kWet = 2 };

struct SkinStatistics {
  int ridgePermille = 500;  // share of foreground pixels darker than their ridge/valley midpoint
  int ridgeDarkness = 0;    // mean 255 - ridge level over the foreground blocks
  int contrast = 0;         // mean valley level - ridge level
  int pixels = 0;           // foreground pixels measured
  int thinBlocks = 0;       // permille of the blocks whose ridge share is below 30%
  int thickBlocks = 0;      // permille of the blocks whose ridge share is above 60%
  int darkLevel = 0;        // grey level of the darkest 2% of the foreground pixels
  int lightLevel = 255;     // grey level of the lightest 2% of the foreground pixels
};

// The blocks to measure: the foreground, or where that is empty (faint prints of very dry skin
// fall below the segmentation's relative contrast) every block with ridge-like contrast and
// coherence.
BlockMask SkinMask(const GreyImage& image, const Parameters& p);

SkinStatistics MeasureSkin(const GreyImage& image, const BlockMask& mask, const Parameters& p);
SkinType ClassifySkin(const GreyImage& image, const BlockMask& mask, const Parameters& p);

}  // namespace vek
