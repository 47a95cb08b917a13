// Stage: oriented smoothing and band-pass binarisation. Integer taps and weights, so the ridge map
// is identical on both builds. Pure, any thread.
#include "ridge_enhancement.h"

#include <algorithm>
#include <array>
#include <vector>

#include "fixed_math.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Offsets of the taps of a 1-D kernel laid along orientation step q (across: a quarter turn further).
void LayTaps(Kernel& k, bool across) {
  for (int q = 0; q < kOrientationSteps; ++q) {
    float angle = kPi * static_cast<float>(q) / kOrientationSteps + (across ? kPi / 2 : 0.0f);
    const float c = SeriesCos(angle), s = SeriesCos(angle - kPi / 2);
    // Point-symmetric about the centre tap (AcrossResponse and the along pass fold mirrored taps).
    for (int t = 0; t <= k.radius; ++t) {
      const int16_t x = static_cast<int16_t>(RoundToInt(c * static_cast<float>(t)));
      const int16_t y = static_cast<int16_t>(RoundToInt(s * static_cast<float>(t)));
      k.dx[q][k.radius + t] = x;
      k.dy[q][k.radius + t] = y;
      k.dx[q][k.radius - t] = static_cast<int16_t>(-x);
      k.dy[q][k.radius - t] = static_cast<int16_t>(-y);
    }
  }
}

Kernel AlongKernel(int radius, float sigma) {
  Kernel k;
  // The kernel tables hold kMaxRadius taps each side: a longer smoothing would write past them.
  k.radius = std::min(kMaxRadius, radius);
  for (int t = -k.radius; t <= k.radius; ++t) {
    // Even in t (t * t), as the folded sum in the along pass needs.
    const float w = SeriesExp(-static_cast<float>(t * t) / (2 * sigma * sigma));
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
    // Mirrored from the right half: the weights are even in t, and the folded sums rely on it.
    k.weights[t] = RoundToInt(64.0f * w[t < k.radius ? 2 * k.radius - t : t] / gain);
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

// The draft's smoothing is shorter: it only feeds the orientation measurement, which averages
// over whole blocks anyway.
Kernels MakeKernels(const Parameters& p, bool draft) {
  Kernels r;
  r.along = draft ? AlongKernel(p.draftSmoothRadius, p.draftSmoothSigma)
                  : AlongKernel(p.ridgeSmoothRadius, p.ridgeSmoothSigma);
  for (float period : p.ridgePeriods) r.across.push_back(AcrossKernel(p, period));
  return r;
}

// The library's own parameters get kernels built once; any other set (experiments) per call.
const Kernels& GetKernels(const Parameters& p, bool draft, Kernels& own) {
  static const Kernels library = MakeKernels(kParameters, false);
  static const Kernels libraryDraft = MakeKernels(kParameters, true);
  if (&p == &kParameters) return draft ? libraryDraft : library;
  own = MakeKernels(p, draft);
  return own;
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
      const T* row = &g.clamped(0, y);
      T* to = &cells[Index(0, y)];
      for (int x = -kPad; x < 0; ++x) to[x] = row[0];
      std::copy(row, row + g.width, to);
      for (int x = g.width; x < g.width + kPad; ++x) to[x] = row[g.width - 1];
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

// The kernels are symmetric (equal weights at equal distances each side, taps laid point-symmetric
// about the centre), so each pair of mirrored taps shares one multiply.
int32_t AcrossResponse(const Kernel& k, const TapOffsets& taps, const int32_t* centre, int q) {
  const int32_t* offset = taps.offset[q].data();
  const int r = k.radius;
  int64_t sum = static_cast<int64_t>(k.weights[r]) * centre[0];
  for (int t = 0; t < r; ++t)
    sum += static_cast<int64_t>(k.weights[t]) * (int64_t{centre[offset[t]]} + centre[offset[2 * r - t]]);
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

// The median of the bank indices over the foreground blocks within `radius` blocks: the ridge
// period changes slowly across a finger, while a wet blotch, a crease or a patch of pores can make
// a single block answer best at a wrong period (most often a finer one, where merged or broken
// ridges and pores read as a fine pattern).
Grid<uint8_t> MedianPeriods(const Grid<uint8_t>& period, const BlockMask& mask, int periods, int radius) {
  Grid<uint8_t> out = period;
  for (int by = 0; by < mask.height; ++by) {
    for (int bx = 0; bx < mask.width; ++bx) {
      if (!mask.at(bx, by)) continue;
      std::array<int, kMaxPeriods> count{};
      int all = 0;
      for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
          if (!mask.contains(bx + dx, by + dy) || !mask.at(bx + dx, by + dy)) continue;
          ++count[period.at(bx + dx, by + dy)];
          ++all;
        }
      }
      int k = 0, below = count[0];
      while (2 * below <= all && k + 1 < periods) below += count[++k];
      out.at(bx, by) = static_cast<uint8_t>(k);
    }
  }
  return out;
}

// Ridge period per block: the bank's period with the strongest response over the block and its
// neighbours (sampled every `step` pixels each way, from step / 4 in), since the period varies
// across a print and between fingers and sensors; then the median over `medianRadius` blocks.
Grid<uint8_t> ChoosePeriods(const Kernels& kernels, const std::vector<TapOffsets>& acrossTaps,
                            const Padded<int32_t>& smooth, const Grid<uint8_t>& pixelOrientation,
                            const BlockMask& mask, int bs, int step, int medianRadius) {
  const int periods = static_cast<int>(kernels.across.size());
  Grid<std::array<int64_t, kMaxPeriods>> energy(mask.width, mask.height);
  for (int by = 0; by < mask.height; ++by) {
    for (int bx = 0; bx < mask.width; ++bx) {
      if (!mask.at(bx, by)) continue;
      auto& e = energy.at(bx, by);
      for (int y = by * bs + step / 4; y < (by + 1) * bs; y += step) {
        for (int x = bx * bs + step / 4; x < (bx + 1) * bs; x += step) {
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
  return MedianPeriods(period, mask, periods, medianRadius);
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

namespace {

// Eight neighbouring pixels of a row that share one orientation step read their taps from eight
// neighbouring columns: one vector operation serves them all.
constexpr int kRun = 8;

bool SameStepRun(const uint8_t* orientation, const uint8_t* grownRow, const int* blockX, int left) {
  if (left < kRun) return false;
  const int q = orientation[0] * kOrientationSteps / 256;
  for (int i = 1; i < kRun; ++i) {
    if (orientation[i] * kOrientationSteps / 256 != q || !grownRow[blockX[i]]) return false;
  }
  return true;
}

// The folded along-ridge sum for kRun pixels from `centre` on, exactly as the scalar loop: the
// weights are at most 64 and a mirrored pair of grey levels at most 510, so each product fits 16
// bits before the sums widen to 32.
void SmoothRun(const Kernel& along, const int32_t* offsets, const uint8_t* centre, int32_t* out) {
  const int r = along.radius;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  auto load = [&](const uint8_t* at) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)), zero);
  };
  __m128i product = _mm_mullo_epi16(load(centre), _mm_set1_epi16(static_cast<int16_t>(along.weights[r])));
  __m128i low = _mm_unpacklo_epi16(product, zero), high = _mm_unpackhi_epi16(product, zero);
  for (int t = 0; t < r; ++t) {
    const __m128i pair = _mm_add_epi16(load(centre + offsets[t]), load(centre + offsets[2 * r - t]));
    product = _mm_mullo_epi16(pair, _mm_set1_epi16(static_cast<int16_t>(along.weights[t])));
    low = _mm_add_epi32(low, _mm_unpacklo_epi16(product, zero));
    high = _mm_add_epi32(high, _mm_unpackhi_epi16(product, zero));
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), low);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), high);
#else
  for (int i = 0; i < kRun; ++i) {
    const uint8_t* c = centre + i;
    int32_t sum = along.weights[r] * c[0];
    for (int t = 0; t < r; ++t) sum += along.weights[t] * (c[offsets[t]] + c[offsets[2 * r - t]]);
    out[i] = sum;
  }
#endif
}

// Pass 1, smoothing along the ridge, on the foreground grown by one block: pass 2 reaches up to
// one kernel radius beyond the foreground.
Grid<int32_t> SmoothAlongRidges(const GreyImage& image, const Grid<uint8_t>& pixelOrientation,
                                const BlockMask& mask, const Kernel& along, const std::vector<int>& blockX,
                                const std::vector<int>& blockY) {
  const int w = image.width, h = image.height;
  const BlockMask grown = GrowMask(mask);
  const Padded<uint8_t> padded(image);
  const TapOffsets alongTaps = OffsetsFor(along, padded.stride);
  const int r = along.radius;
  Grid<int32_t> smooth(w, h);
  for (int y = 0; y < h; ++y) {
    const uint8_t* grownRow = &grown.at(0, blockY[static_cast<size_t>(y)]);
    const uint8_t* orientationRow = &pixelOrientation.at(0, y);
    int32_t* out = &smooth.at(0, y);
    for (int x = 0; x < w;) {
      if (!grownRow[blockX[static_cast<size_t>(x)]]) {
        ++x;
        continue;
      }
      const int q = orientationRow[x] * kOrientationSteps / 256;
      const uint8_t* centre = &padded.cells[padded.Index(x, y)];
      const int32_t* offsets = alongTaps.offset[q].data();
      if (SameStepRun(orientationRow + x, grownRow, blockX.data() + x, w - x)) {
        SmoothRun(along, offsets, centre, out + x);
        x += kRun;
        continue;
      }
      int32_t sum = along.weights[r] * centre[0];
      for (int t = 0; t < r; ++t) sum += along.weights[t] * (centre[offsets[t]] + centre[offsets[2 * r - t]]);
      out[x] = sum;
      ++x;
    }
  }
  return smooth;
}

RidgeResponse FilterRidges(const GreyImage& image, const Grid<uint8_t>& pixelOrientation,
                           const BlockMask& mask, const Parameters& p, bool draft) {
  Kernels own;
  const Kernels& kernels = GetKernels(p, draft, own);
  const int w = image.width, h = image.height, bs = p.blockSize;
  const std::vector<int> blockX = BlockIndexOf(w, mask.width, bs), blockY = BlockIndexOf(h, mask.height, bs);

  const Padded<int32_t> smooth(
      SmoothAlongRidges(image, pixelOrientation, mask, kernels.along, blockX, blockY));
  std::vector<TapOffsets> acrossTaps;
  for (const Kernel& k : kernels.across) acrossTaps.push_back(OffsetsFor(k, smooth.stride));

  RidgeResponse out{BinaryImage(w, h), Grid<int32_t>(w, h),
                    ChoosePeriods(kernels, acrossTaps, smooth, pixelOrientation, mask, bs, p.periodSampleStep,
                                  p.periodMedianRadius)};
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
  if (draft) return out;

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

}  // namespace

RidgeResponse DraftRidgeResponse(const GreyImage& image, const Grid<uint8_t>& pixelOrientation,
                                 const BlockMask& mask, const Parameters& p) {
  return FilterRidges(image, pixelOrientation, mask, p, true);
}

RidgeResponse EnhanceRidges(const GreyImage& image, const Grid<uint8_t>& pixelOrientation,
                            const BlockMask& mask, const Parameters& p) {
  return FilterRidges(image, pixelOrientation, mask, p, false);
}

}  // namespace vek
