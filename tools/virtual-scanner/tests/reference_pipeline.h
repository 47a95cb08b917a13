// The capture host's image arithmetic written out plainly, to check what the virtual scanner's
// frames turn into: inverted red byte per pixel, 2:1 reduction of a 640 x 480 frame (or a plain
// copy of 320 x 240), turn-over, the 272 x 236 window at column 24 and row 4, and bilinear
// resampling to 256 x 304 with 32-bit float steps and double arithmetic. Test thread only.
#pragma once

#include <cstdint>
#include <vector>

namespace vscan_test {

// `frame` is bottom-up RGB24 of width x height (no row padding at these widths); the result is
// the 256 x 304 image, top row first.
inline std::vector<uint8_t> FingerImageFromFrame(const uint8_t* frame, int width, int height) {
  std::vector<uint8_t> raw(size_t(width) * height);
  for (size_t k = 0; k < raw.size(); ++k) raw[k] = uint8_t(255 - frame[3 * k + 2]);
  const bool qvga = width == 320;
  std::vector<uint8_t> reduced(320 * 240);
  for (int r = 0; r < 240; ++r)
    for (int k = 0; k < 320; ++k) reduced[320 * r + k] = qvga ? raw[320 * r + k] : raw[1280 * r + 2 * k];
  std::vector<uint8_t> crop(272 * 236);
  for (int r = 0; r < 236; ++r)
    for (int k = 0; k < 272; ++k) crop[272 * r + k] = reduced[320 * (239 - (r + 4)) + 24 + k];
  const float sx = 272.0f / 256.0f, sy = 236.0f / 304.0f;
  std::vector<uint8_t> out(256 * 304);
  for (int i = 0; i < 304; ++i)
    for (int j = 0; j < 256; ++j) {
      const double py = i * double(sy);
      const int yi = int(py);
      const float fy = float(py - yi);
      const double px = j * double(sx);
      const int xi = int(px);
      const float fx = float(px - xi);
      const int dx = xi + 1 <= 271 ? 1 : 0, dy = yi + 1 <= 235 ? 1 : 0;
      const uint8_t* p = &crop[272 * yi + xi];
      const double v = (p[0] * (1 - double(fy)) + p[272 * dy] * double(fy)) * (1 - double(fx)) +
                       (p[dx] * (1 - double(fy)) + p[272 * dy + dx] * double(fy)) * double(fx);
      out[256 * i + j] = v < 0 || v != v ? 0 : v > 255 ? 255 : uint8_t(v);
    }
  return out;
}

}  // namespace vscan_test
