// Stage: clean-up of the binary ridge map before thinning. Pores and sweat drops leave small holes in
// wet ridges, which thin into little loops (two false forks each); specks of dirt or broken dry skin
// leave small ridge islands (two false endings each). Holes and islands smaller than a few ridge
// widths are flipped to their surroundings. Pure, any thread.
#pragma once

#include "grid.h"
#include "parameters.h"

namespace vek {

BinaryImage CleanRidges(const BinaryImage& ridges, const BinaryImage& foreground, const Parameters& p);

}  // namespace vek
