// Stage: ridge orientation field from Sobel gradient moments. Integer moments, single-precision
// vector averaging, own atan2: identical on both builds. Pure, any thread.
#include "orientation_field.h"

#include <cmath>

#include "fixed_math.h"

namespace vek {

Grid<GradientMoments> ComputeGradientMoments(const GreyImage& image, const Parameters& p) {
  const int b = p.blockSize;
  Grid<GradientMoments> out(image.width / b, image.height / b);
  for (int y = 0; y < out.height * b; ++y) {
    for (int x = 0; x < out.width * b; ++x) {
      auto v = [&](int dx, int dy) { return static_cast<int>(image.clamped(x + dx, y + dy)); };
      const int64_t gx = (v(1, -1) + 2 * v(1, 0) + v(1, 1)) - (v(-1, -1) + 2 * v(-1, 0) + v(-1, 1));
      const int64_t gy = (v(-1, 1) + 2 * v(0, 1) + v(1, 1)) - (v(-1, -1) + 2 * v(0, -1) + v(1, -1));
      GradientMoments& m = out.at(x / b, y / b);
      m.xx += gx * gx - gy * gy;
      m.xy += 2 * gx * gy;
      m.mag += gx * gx + gy * gy;
    }
  }
  return out;
}

Grid<BlockOrientation> ComputeBlockOrientation(const Grid<GradientMoments>& moments, int radius,
                                               const Grid<uint8_t>* mask) {
  Grid<BlockOrientation> out(moments.width, moments.height);
  for (int by = 0; by < moments.height; ++by) {
    for (int bx = 0; bx < moments.width; ++bx) {
      int64_t xx = 0, xy = 0, mag = 0;
      for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
          const int x = bx + dx, y = by + dy;
          if (!moments.contains(x, y) || (mask && !mask->at(x, y))) continue;
          // Centre weighted: blocks nearer the centre count more.
          const int w = (radius + 1 - (dx < 0 ? -dx : dx)) * (radius + 1 - (dy < 0 ? -dy : dy));
          const GradientMoments& m = moments.at(x, y);
          xx += w * m.xx;
          xy += w * m.xy;
          mag += w * m.mag;
        }
      }
      BlockOrientation& o = out.at(bx, by);
      // The ridge runs across the gradient: its doubled angle is the gradient's plus a half turn.
      const float rx = -static_cast<float>(xx), ry = -static_cast<float>(xy);
      const float len2 = rx * rx + ry * ry;
      if (mag <= 0 || len2 <= 0) {
        o = BlockOrientation{};
        continue;
      }
      // sqrt is exactly rounded by IEEE-754, so it is as deterministic as the basic operations.
      const float len = std::sqrt(len2);
      o.vx = rx / len;
      o.vy = ry / len;
      o.coherence = static_cast<int>(1000.0f * len / static_cast<float>(mag));
      if (o.coherence > 1000) o.coherence = 1000;
      // Doubled angle in turns -> orientation byte over the half turn.
      o.orientation = static_cast<uint8_t>((Atan2Turn16(ry, rx) + 128) >> 8);
    }
  }
  return out;
}

Grid<uint8_t> ComputePixelOrientation(const Grid<BlockOrientation>& blocks, const Parameters& p, int width,
                                      int height) {
  Grid<uint8_t> out(width, height);
  const int b = p.blockSize;
  for (int y = 0; y < height; ++y) {
    // Position relative to block centres, in 1/b steps.
    const int fy = y - b / 2;
    const int y0 = fy < 0 ? -1 : fy / b;
    const int wy = fy - y0 * b;  // 0..b-1 weight of the lower row
    for (int x = 0; x < width; ++x) {
      const int fx = x - b / 2;
      const int x0 = fx < 0 ? -1 : fx / b;
      const int wx = fx - x0 * b;
      float vx = 0, vy = 0;
      for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 2; ++i) {
          const BlockOrientation& o = blocks.clamped(x0 + i, y0 + j);
          const float w = static_cast<float>((i ? wx : b - wx) * (j ? wy : b - wy));
          vx += w * o.vx;
          vy += w * o.vy;
        }
      }
      out.at(x, y) = static_cast<uint8_t>((Atan2Turn16(vy, vx) + 128) >> 8);
    }
  }
  return out;
}

}  // namespace vek
