// Finger presence: whether a usable finger lies on the plate, and if not, why. Pure, any thread.
#pragma once

#include "grid.h"
#include "parameters.h"

namespace vek {

enum class FingerVerdict : int {
  kUsable = 0,       // a finger with a print good enough to extract
  kEmptyPlate = 1,   // nothing on the plate: no contrast anywhere
  kTooSmall = 2,     // some print, but too small an area to use
  kDarkPlate = 3,    // the plate is uniformly dark: covered, or a smudge
  kNoRidges = 4,     // contrast without ridge structure: noise, smear, a non-finger object
  kNoImage = 5,      // no image was given
  kLowQuality = 37,  // a finger, but its print is poor (blurred, faint, few minutiae)
};

FingerVerdict AssessFinger(const GreyImage& image, const Parameters& p);

}  // namespace vek
