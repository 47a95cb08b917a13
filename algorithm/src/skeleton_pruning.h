// Stage: skeleton clean-up before minutiae are read off it. Small skeleton pieces (dots and short
// islands left by blobs in the ridge map) are erased, and so are spurs: line ends that reach a fork
// within a few pixels, where a bump on a ridge's edge thinned into a twig. Pure, any thread.
#pragma once

#include "grid.h"
#include "parameters.h"

namespace vek {

BinaryImage PruneSkeleton(const BinaryImage& skeleton, const Parameters& p);

}  // namespace vek
