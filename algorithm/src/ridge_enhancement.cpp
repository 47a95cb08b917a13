// Stage: oriented smoothing and band-pass binarisation. Integer taps and weights, so the ridge map
// is identical on both builds. Pure, any thread.
#include "ridge_enhancement.h"

#include <array>
#include <vector>

#include "fixed_math.h"

namespace vek {
namespace {

constexpr int kOrientationSteps = 32;  // quantised orientations over the half turn
constexpr int kMaxRadius = 12;
constexpr float kPi = 3.14159265358979f;

struct Kernel {
  int radius = 0;
  std::array<int32_t, 2 * kMaxRadius + 1> weights{};
  // Tap offsets per quantised orientation: along the line at that orientation.
  std::array<std::array<int16_t, 2 * kMaxRadius + 1>, kOrientationSteps> dx{}, dy{};
};

int RoundToInt(float v) { return static_cast<int>(v < 0 ? v - 0.5f : v + 0.5f); }

// Offsets of the taps of a 1-D kernel laid along orientation step q (plus `quarter` quarter turns).
void LayTaps(Kernel& k, bool across) {
  for (int q = 0; q < kOrientationSteps; ++q) {
    float angle = kPi * static_cast<float>(q) / kOrientationSteps + (across ? kPi / 2 : 0.0f);
    const float c = SeriesCos(angle), s = SeriesCos(angle - kPi / 2);
    for (int t = -k.radius; t <= k.radius; ++t) {
      k.dx[q][t + k.radius] = static_cast<int16_t>(RoundToInt(c * static_cast<float>(t)));
      k.dy[q][t + k.radius] = static_cast<int16_t>(RoundToInt(s * static_cast<float>(t)));
    }
  }
}

Kernel AlongKernel(const Parameters& p) {
  Kernel k;
  k.radius = p.ridgeSmoothRadius;
  for (int t = -k.radius; t <= k.radius; ++t) {
    const float w = SeriesExp(-static_cast<float>(t * t) / (2 * p.ridgeSmoothSigma * p.ridgeSmoothSigma));
    k.weights[t + k.radius] = RoundToInt(64.0f * w);
  }
  LayTaps(k, false);
  return k;
}

Kernel AcrossKernel(const Parameters& p) {
  Kernel k;
  k.radius = p.crossRadius;
  int32_t sum = 0;
  for (int t = -k.radius; t <= k.radius; ++t) {
    const float g = SeriesExp(-static_cast<float>(t * t) / (2 * p.crossSigma * p.crossSigma));
    const float w = g * SeriesCos(2 * kPi * static_cast<float>(t) / p.crossPeriod);
    k.weights[t + k.radius] = RoundToInt(64.0f * w);
    sum += k.weights[t + k.radius];
  }
  // Zero mean: uniform brightness must give no response, so the sign depends on ridges alone.
  k.weights[k.radius] -= sum;
  LayTaps(k, true);
  return k;
}

}  // namespace

BinaryImage ExpandMask(const BlockMask& mask, const Parameters& p, int width, int height) {
  BinaryImage out(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) out.at(x, y) = mask.clamped(x / p.blockSize, y / p.blockSize);
  }
  return out;
}

RidgeResponse EnhanceRidges(const GreyImage& image, const Grid<uint8_t>& pixelOrientation,
                            const BlockMask& mask, const Parameters& p) {
  const Kernel along = AlongKernel(p);
  const Kernel across = AcrossKernel(p);
  const int w = image.width, h = image.height;
  const BinaryImage fg = ExpandMask(mask, p, w, h);

  // Pass 1, smoothing along the ridge, on the foreground grown by one block: pass 2 reaches up to
  // crossRadius (< one block) beyond the foreground.
  BlockMask grown(mask.width, mask.height);
  for (int by = 0; by < mask.height; ++by) {
    for (int bx = 0; bx < mask.width; ++bx) {
      uint8_t any = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) any |= mask.contains(bx + dx, by + dy) ? mask.at(bx + dx, by + dy) : 0;
      }
      grown.at(bx, by) = any;
    }
  }
  Grid<int32_t> smooth(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (!grown.clamped(x / p.blockSize, y / p.blockSize)) continue;
      const int q = pixelOrientation.at(x, y) * kOrientationSteps / 256;
      int32_t sum = 0;
      for (int t = 0; t <= 2 * along.radius; ++t) {
        sum += along.weights[t] * image.clamped(x + along.dx[q][t], y + along.dy[q][t]);
      }
      smooth.at(x, y) = sum;
    }
  }

  RidgeResponse out{BinaryImage(w, h), Grid<int32_t>(w, h)};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (!fg.at(x, y)) continue;
      const int q = pixelOrientation.at(x, y) * kOrientationSteps / 256;
      int64_t sum = 0;
      for (int t = 0; t <= 2 * across.radius; ++t) {
        sum += static_cast<int64_t>(across.weights[t]) * smooth.clamped(x + across.dx[q][t], y + across.dy[q][t]);
      }
      const int32_t r = static_cast<int32_t>(sum >> 8);
      out.response.at(x, y) = r;
      out.ridges.at(x, y) = r < 0 ? 1 : 0;
    }
  }
  return out;
}

}  // namespace vek
