// Small picture fixtures shared by the virtual scanner's tests; test thread only.
#pragma once

#include <cmath>
#include <numbers>

#include "bmp_codec.h"
#include "images.h"

namespace vscan_test {

// Ridge-like waves of period 9 inside an ellipse on a light background, 256 x 304.
inline vscan::GreyImage WavesFixture() {
  vscan::GreyImage image(vscan::kFingerWidth, vscan::kFingerHeight, 240);
  for (int y = 0; y < vscan::kFingerHeight; ++y)
    for (int x = 0; x < vscan::kFingerWidth; ++x) {
      const double ex = (x - 128) / 110.0, ey = (y - 160) / 140.0;
      if (ex * ex + ey * ey > 1) continue;
      const double phase = 2 * std::numbers::pi * (0.8 * x + 0.6 * y + 0.002 * (x - 128) * (x - 128)) / 9.0;
      image.at(x, y) = uint8_t(130 + 100 * std::sin(phase));
    }
  return image;
}

// A colour picture whose every pixel is distinct: blue = x, green = y, red = x + 3y (mod 256).
inline vscan::BgrImage CodedColourFixture(int width, int height) {
  vscan::BgrImage image(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = image.pixel(x, y);
      p[0] = uint8_t(x);
      p[1] = uint8_t(y);
      p[2] = uint8_t(x + 3 * y);
    }
  return image;
}

}  // namespace vscan_test
