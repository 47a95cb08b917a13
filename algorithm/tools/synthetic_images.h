// Generated test images, integer arithmetic only so that both builds make the same pixels: blank,
// noise, gradient and a synthetic print of concentric ridges with breaks and forks. Test and tool
// use only; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fixed_math.h"

namespace vek::synthetic {

inline constexpr int kWidth = 256, kHeight = 304;
using Image = std::vector<uint8_t>;

inline uint32_t Hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return x;
}

inline Image Uniform(uint8_t grey) { return Image(kWidth * kHeight, grey); }

inline Image Noise(uint32_t seed) {
  Image img(kWidth * kHeight);
  for (std::size_t i = 0; i < img.size(); ++i) img[i] = static_cast<uint8_t>(Hash(seed * 2654435761u + static_cast<uint32_t>(i)));
  return img;
}

inline Image Gradient() {
  Image img(kWidth * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) img[y * kWidth + x] = static_cast<uint8_t>((x + y) * 255 / (kWidth + kHeight - 2));
  }
  return img;
}

// Concentric ridges of `period16` / 16 px around (cx, cy) inside an ellipse; in sectors chosen by
// `seed` a ridge is interrupted, and blotches
// break and join ridges, which gives endings and bifurcations.
inline Image Print(int cx, int cy, int period16, uint32_t seed) {
  Image img(kWidth * kHeight, 255);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int dx = x - cx, dy = y - cy;
      // Ellipse of half-axes 100 x 130 px around the image centre.
      const int ex = x - kWidth / 2, ey = y - kHeight / 2;
      if (ex * ex * 169 + ey * ey * 100 > 100 * 100 * 169) continue;
      const int r16 = static_cast<int>(IntegerSqrt(static_cast<uint32_t>((dx * dx + dy * dy) * 256)));
      const int ring = r16 / period16, phase = r16 % period16;  // phase 0..period16-1
      // Eight sectors of 45 degrees; in some a ring is missing, so that ridges end on either side.
      const int sector = DirectionOf(static_cast<float>(dx), static_cast<float>(dy)) / 32;
      const bool broken = ring > 2 && (Hash(seed ^ static_cast<uint32_t>(ring * 64 + sector)) & 7) == 0;
      // Triangle profile: darkest (40) at the ridge centre, light (220) in the valley.
      const int tri = phase < period16 / 2 ? phase : period16 - phase;  // 0..period16/2
      int grey = 40 + 180 * (period16 / 2 - tri) / (period16 / 2);
      grey = 260 - grey;  // ridge centre dark
      if (broken) grey = 220;
      // Blotches of 5 x 5 px darken or lighten the skin: ridges break and merge there.
      const int blotch = static_cast<int>(Hash(seed * 7919u + static_cast<uint32_t>((y / 5) * 64 + x / 5)) % 241) - 120;
      grey += blotch * 3 / 4;
      img[y * kWidth + x] = static_cast<uint8_t>(grey < 0 ? 0 : (grey > 255 ? 255 : grey));
    }
  }
  return img;
}

}  // namespace vek::synthetic
