// Stage: oriented smoothing and band-pass binarisation. Integer taps and weights, so the ridge map
// is identical on both builds. Pure, any thread.
#include "ridge_enhancement.h"

#include <algorithm>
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
  // The kernel tables hold kMaxRadius taps each side: a longer smoothing would write past them.
  k.radius = std::min(kMaxRadius, p.ridgeSmoothRadius);
  for (int t = -k.radius; t <= k.radius; ++t) {
    const float w = SeriesExp(-static_cast<float>(t * t) / (2 * p.ridgeSmoothSigma * p.ridgeSmoothSigma));
    k.weights[t + k.radius] = RoundToInt(64.0f * w);
  }
  LayTaps(k, false);
  return k;
}

// Band-pass across the ridge for one ridge period: a zero-mean cosine-Gaussian, scaled so that a
// ridge pattern of exactly that period gives the same response for every period of the bank.
Kernel AcrossKernel(const Parameters& p, float period) {
  Kernel k;
  k.radius = std::min(kMaxRadius, RoundToInt(p.crossRadiusPerPeriod * period));
  const float sigma = p.crossSigmaPerPeriod * period;
  float w[2 * kMaxRadius + 1] = {};
  float mean = 0;
  for (int t = -k.radius; t <= k.radius; ++t) {
    const float g = SeriesExp(-static_cast<float>(t * t) / (2 * sigma * sigma));
    w[t + k.radius] = g * SeriesCos(2 * kPi * static_cast<float>(t) / period);
    mean += w[t + k.radius];
  }
  mean /= static_cast<float>(2 * k.radius + 1);
  float gain = 0;
  for (int t = -k.radius; t <= k.radius; ++t) {
    // Zero mean: uniform brightness must give no response, so the sign depends on ridges alone.
    w[t + k.radius] -= mean;
    gain += w[t + k.radius] * SeriesCos(2 * kPi * static_cast<float>(t) / period);
  }
  int32_t sum = 0;
  for (int t = 0; t <= 2 * k.radius; ++t) {
    k.weights[t] = RoundToInt(64.0f * w[t] / gain);
    sum += k.weights[t];
  }
  k.weights[k.radius] -= sum;  // exact zero sum after rounding
  LayTaps(k, true);
  return k;
}

struct Kernels {
  Kernel along;
  std::vector<Kernel> across;  // one per period of the bank
};

Kernels MakeKernels(const Parameters& p) {
  Kernels r;
  r.along = AlongKernel(p);
  for (float period : p.ridgePeriods) r.across.push_back(AcrossKernel(p, period));
  return r;
}

// The library's own parameters get kernels built once; any other set (experiments) per call.
Kernels GetKernels(const Parameters& p) {
  static const Kernels library = MakeKernels(kParameters);
  return &p == &kParameters ? library : MakeKernels(p);
}

// A copy of a grid with kPad cells on every side repeating its edge, so that kernel taps need no
// bounds checks: reading the copy at (x + dx, y + dy) equals a clamped read of the grid.
constexpr int kPad = kMaxRadius + 1;

template <typename T>
struct Padded {
  int stride = 0;
  std::vector<T> cells;
  explicit Padded(const Grid<T>& g)
      : stride(g.width + 2 * kPad), cells(static_cast<size_t>(stride) * (g.height + 2 * kPad)) {
    for (int y = -kPad; y < g.height + kPad; ++y) {
      for (int x = -kPad; x < g.width + kPad; ++x) cells[Index(x, y)] = g.clamped(x, y);
    }
  }
  size_t Index(int x, int y) const { return static_cast<size_t>(y + kPad) * stride + (x + kPad); }
};

// Linear offsets of a kernel's taps in a padded grid, per quantised orientation.
struct TapOffsets {
  std::array<std::array<int32_t, 2 * kMaxRadius + 1>, kOrientationSteps> offset{};
};

TapOffsets OffsetsFor(const Kernel& k, int stride) {
  TapOffsets o;
  for (int q = 0; q < kOrientationSteps; ++q) {
    for (int t = 0; t <= 2 * k.radius; ++t) o.offset[q][t] = k.dy[q][t] * stride + k.dx[q][t];
  }
  return o;
}

int32_t AcrossResponse(const Kernel& k, const TapOffsets& taps, const int32_t* centre, int q) {
  int64_t sum = 0;
  for (int t = 0; t <= 2 * k.radius; ++t)
    sum += static_cast<int64_t>(k.weights[t]) * centre[taps.offset[q][t]];
  return static_cast<int32_t>(sum >> 8);
}

}  // namespace

namespace {

// Block column (row) of every pixel column (row), as Grid::clamped(x / blockSize, ...) reads it:
// table lookups instead of a division per pixel.
std::vector<int> BlockIndexOf(int pixels, int blocks, int blockSize) {
  std::vector<int> out(static_cast<size_t>(pixels));
  for (int i = 0; i < pixels; ++i) out[static_cast<size_t>(i)] = std::min(i / blockSize, blocks - 1);
  return out;
}

// The mask grown by one block in every direction.
BlockMask GrowMask(const BlockMask& mask) {
  BlockMask grown(mask.width, mask.height);
  for (int by = 0; by < mask.height; ++by) {
    for (int bx = 0; bx < mask.width; ++bx) {
      uint8_t any = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx)
          any |= mask.contains(bx + dx, by + dy) ? mask.at(bx + dx, by + dy) : 0;
      }
      grown.at(bx, by) = any;
    }
  }
  return grown;
}

// Ridge period per block: the bank's period with the strongest response over the block and its
// neighbours (sampled on every other pixel), since the period varies across a print and between
// fingers and sensors.
Grid<uint8_t> ChoosePeriods(const Kernels& kernels, const std::vector<TapOffsets>& acrossTaps,
                            const Padded<int32_t>& smooth, const Grid<uint8_t>& pixelOrientation,
                            const BlockMask& mask, int bs) {
  const int periods = static_cast<int>(kernels.across.size());
  Grid<std::array<int64_t, kMaxPeriods>> energy(mask.width, mask.height);
  for (int by = 0; by < mask.height; ++by) {
    for (int bx = 0; bx < mask.width; ++bx) {
      if (!mask.at(bx, by)) continue;
      auto& e = energy.at(bx, by);
      for (int y = by * bs; y < (by + 1) * bs; y += 2) {
        for (int x = bx * bs; x < (bx + 1) * bs; x += 2) {
          const int q = pixelOrientation.at(x, y) * kOrientationSteps / 256;
          for (int k = 0; k < periods; ++k) {
            const int32_t r =
                AcrossResponse(kernels.across[k], acrossTaps[k], &smooth.cells[smooth.Index(x, y)], q);
            e[k] += r < 0 ? -r : r;
          }
        }
      }
    }
  }
  Grid<uint8_t> period(mask.width, mask.height);
  for (int by = 0; by < mask.height; ++by) {
    for (int bx = 0; bx < mask.width; ++bx) {
      if (!mask.at(bx, by)) continue;
      std::array<int64_t, kMaxPeriods> total{};
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          if (!mask.contains(bx + dx, by + dy) || !mask.at(bx + dx, by + dy)) continue;
          for (int k = 0; k < periods; ++k) total[k] += energy.at(bx + dx, by + dy)[k];
        }
      }
      int best = 0;
      for (int k = 1; k < periods; ++k) best = total[k] > total[best] ? k : best;
      period.at(bx, by) = static_cast<uint8_t>(best);
    }
  }
  return period;
}

}  // namespace

BinaryImage ExpandMask(const BlockMask& mask, const Parameters& p, int width, int height) {
  BinaryImage out(width, height);
  const std::vector<int> blockX = BlockIndexOf(width, mask.width, p.blockSize);
  for (int y = 0; y < height; ++y) {
    const uint8_t* maskRow = &mask.at(0, std::min(y / p.blockSize, mask.height - 1));
    for (int x = 0; x < width; ++x) out.at(x, y) = maskRow[blockX[static_cast<size_t>(x)]];
  }
  return out;
}

RidgeResponse EnhanceRidges(const GreyImage& image, const Grid<uint8_t>& pixelOrientation,
                            const BlockMask& mask, const Parameters& p, const Grid<uint8_t>* periods) {
  const Kernels kernels = GetKernels(p);
  const Kernel& along = kernels.along;
  const int w = image.width, h = image.height, bs = p.blockSize;
  const std::vector<int> blockX = BlockIndexOf(w, mask.width, bs), blockY = BlockIndexOf(h, mask.height, bs);

  // Pass 1, smoothing along the ridge, on the foreground grown by one block: pass 2 reaches up to
  // one kernel radius beyond the foreground.
  const BlockMask grown = GrowMask(mask);
  const Padded<uint8_t> padded(image);
  const TapOffsets alongTaps = OffsetsFor(along, padded.stride);
  Grid<int32_t> smoothGrid(w, h);
  for (int y = 0; y < h; ++y) {
    const uint8_t* grownRow = &grown.at(0, blockY[static_cast<size_t>(y)]);
    for (int x = 0; x < w; ++x) {
      if (!grownRow[blockX[static_cast<size_t>(x)]]) continue;
      const int q = pixelOrientation.at(x, y) * kOrientationSteps / 256;
      const uint8_t* centre = &padded.cells[padded.Index(x, y)];
      const int32_t* offsets = alongTaps.offset[q].data();
      int32_t sum = 0;
      for (int t = 0; t <= 2 * along.radius; ++t) sum += along.weights[t] * centre[offsets[t]];
      smoothGrid.at(x, y) = sum;
    }
  }
  const Padded<int32_t> smooth(smoothGrid);
  std::vector<TapOffsets> acrossTaps;
  for (const Kernel& k : kernels.across) acrossTaps.push_back(OffsetsFor(k, smooth.stride));

  RidgeResponse out{BinaryImage(w, h), Grid<int32_t>(w, h),
                    periods ? *periods : ChoosePeriods(kernels, acrossTaps, smooth, pixelOrientation, mask, bs)};
  const Grid<uint8_t>& period = out.period;

  // Pass 2, the band-pass across the ridge at the block's period.
  for (int y = 0; y < h; ++y) {
    const int by = blockY[static_cast<size_t>(y)];
    const uint8_t* maskRow = &mask.at(0, by);
    const uint8_t* periodRow = &period.at(0, by);
    for (int x = 0; x < w; ++x) {
      const int bx = blockX[static_cast<size_t>(x)];
      if (!maskRow[bx]) continue;
      const int q = pixelOrientation.at(x, y) * kOrientationSteps / 256;
      const int k = periodRow[bx];
      out.response.at(x, y) =
          AcrossResponse(kernels.across[k], acrossTaps[k], &smooth.cells[smooth.Index(x, y)], q);
    }
  }

  // A response too weak to tell ridge from valley (the gap after a ridge ends, smudged skin) counts
  // as valley: the threshold is a share of the block's mean response at its period, sampled on
  // every other pixel.
  Grid<int32_t> threshold(mask.width, mask.height);
  const int samples = (bs / 2) * (bs / 2);
  for (int by = 0; by < mask.height; ++by) {
    for (int bx = 0; bx < mask.width; ++bx) {
      if (!mask.at(bx, by)) continue;
      int64_t energy = 0;
      for (int y = by * bs; y < (by + 1) * bs; y += 2) {
        for (int x = bx * bs; x < (bx + 1) * bs; x += 2) {
          const int32_t r = out.response.at(x, y);
          energy += r < 0 ? -r : r;
        }
      }
      threshold.at(bx, by) = static_cast<int32_t>(energy * p.ridgeThresholdPercent / (100 * samples));
    }
  }
  for (int y = 0; y < h; ++y) {
    const int by = blockY[static_cast<size_t>(y)];
    const uint8_t* maskRow = &mask.at(0, by);
    const int32_t* thresholdRow = &threshold.at(0, by);
    for (int x = 0; x < w; ++x) {
      const int bx = blockX[static_cast<size_t>(x)];
      if (!maskRow[bx]) continue;
      out.ridges.at(x, y) = out.response.at(x, y) < -thresholdRow[bx] ? 1 : 0;
    }
  }
  return out;
}

}  // namespace vek
