// Cutting away the background: everything outside the print's foreground is painted white, and the
// 256 x 304 image file format the driver writes (78,902 bytes: 1,078-byte header, rows bottom-up) is
// read and written for the file variant. Runs on the caller's thread; the file variant touches only
// the file it is given.
#pragma once

#include <cstdint>

#include "grid.h"
#include "parameters.h"

namespace vek {

// Paints the background of `image` white; returns the foreground area in pixels (0: no print found,
// image unchanged).
int CutBackground(GreyImage& image, const Parameters& p);

// The same on an image file, written back in place. 0 when the file is missing, not in the format,
// cannot be written, or holds no print (then it is left unchanged).
int CutBackgroundInFile(const char* path, const Parameters& p);

}  // namespace vek
