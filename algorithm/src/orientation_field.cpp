// Stage: ridge orientation field from Sobel gradient moments. Integer moments, single-precision
// vector averaging, own atan2: identical on both builds. Pure, any thread.
#include "orientation_field.h"

#include <cmath>
#include <vector>

#include "fixed_math.h"

namespace vek {

namespace {

// Sobel moments of a grid of grey levels or filter responses, summed per block, on the blocks set in
// `blocks` (every block when null). Edge pixels read their clamped neighbours.
template <typename T>
Grid<GradientMoments> SumGradientMoments(const Grid<T>& image, int b, const Grid<uint8_t>* blocks) {
  Grid<GradientMoments> out(image.width / b, image.height / b);
  for (int y = 0; y < out.height * b; ++y) {
    const int up = y > 0 ? y - 1 : 0, down = y + 1 < image.height ? y + 1 : image.height - 1;
    const T* above = &image.at(0, up);
    const T* row = &image.at(0, y);
    const T* below = &image.at(0, down);
    for (int bx = 0; bx < out.width; ++bx) {
      if (blocks && !blocks->at(bx, y / b)) continue;
      GradientMoments& m = out.at(bx, y / b);
      for (int x = bx * b; x < (bx + 1) * b; ++x) {
        const int l = x > 0 ? x - 1 : 0, r = x + 1 < image.width ? x + 1 : image.width - 1;
        const int64_t gx = (int64_t{above[r]} + 2 * int64_t{row[r]} + below[r]) -
                           (int64_t{above[l]} + 2 * int64_t{row[l]} + below[l]);
        const int64_t gy = (int64_t{below[l]} + 2 * int64_t{below[x]} + below[r]) -
                           (int64_t{above[l]} + 2 * int64_t{above[x]} + above[r]);
        m.xx += gx * gx - gy * gy;
        m.xy += 2 * gx * gy;
        m.mag += gx * gx + gy * gy;
      }
    }
  }
  return out;
}

}  // namespace

Grid<GradientMoments> ComputeGradientMoments(const GreyImage& image, const Parameters& p) {
  return SumGradientMoments(image, p.blockSize, nullptr);
}

Grid<GradientMoments> ComputeResponseMoments(const Grid<int32_t>& response, const Grid<uint8_t>& mask,
                                             const Parameters& p) {
  return SumGradientMoments(response, p.blockSize, &mask);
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
  std::vector<int> columnBlock(static_cast<size_t>(width)), columnWeight(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x) {
    const int fx = x - b / 2;
    columnBlock[static_cast<size_t>(x)] = fx < 0 ? -1 : fx / b;
    columnWeight[static_cast<size_t>(x)] = fx - columnBlock[static_cast<size_t>(x)] * b;
  }
  for (int y = 0; y < height; ++y) {
    // Position relative to block centres, in 1/b steps.
    const int fy = y - b / 2;
    const int y0 = fy < 0 ? -1 : fy / b;
    const int wy = fy - y0 * b;  // 0..b-1 weight of the lower row
    for (int x = 0; x < width; ++x) {
      const int x0 = columnBlock[static_cast<size_t>(x)];
      const int wx = columnWeight[static_cast<size_t>(x)];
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
