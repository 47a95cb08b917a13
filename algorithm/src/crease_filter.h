// Stage: the sides of creases. A crease is a narrow bright line across the ridges; every ridge it
// crosses ends on one side and starts again on the other, so the skeleton shows a pair of facing
// endings per crossed ridge, further apart than a broken ridge's and with nothing but valley
// between them. Both endings of such a pair are false and leave the candidates together; endings
// without a facing partner across clear valley stay. Pure, any thread.
#pragma once

#include <vector>

#include "grid.h"
#include "minutiae_detection.h"
#include "parameters.h"

namespace vek {

// The candidates without the crease pairs, in their order. `ridges` is the ridge map the skeleton
// was thinned from; `period`, when given, holds each block's index into Parameters::ridgePeriods,
// and the gap and offset then scale with the local ridge period (in pixels without it).
std::vector<MinutiaCandidate> WithoutCreaseSides(const std::vector<MinutiaCandidate>& candidates,
                                                 const BinaryImage& ridges, const Parameters& p,
                                                 const Grid<uint8_t>* period = nullptr);

}  // namespace vek
