// Stage: skin condition from the ridge duty cycle. Integer histograms: deterministic. Pure, any thread.
#include "skin_condition.h"

#include <array>

#include "image_analysis.h"

namespace vek {
namespace {

// Grey level below which `share` permille of the histogram's `total` pixels lie.
int Percentile(const std::array<uint16_t, 256>& histogram, int total, int share) {
  const int target = total * share / 1000;
  int seen = 0;
  for (int v = 0; v < 256; ++v) {
    seen += histogram[v];
    if (seen > target) return v;
  }
  return 255;
}

}  // namespace

BlockMask SkinMask(const GreyImage& image, const Parameters& p) {
  const ImageAnalysis a = AnalyseImage(image, p);
  if (a.foregroundBlocks > 0) return a.mask;
  BlockMask mask(a.mask.width, a.mask.height);
  for (size_t i = 0; i < mask.cells.size(); ++i) {
    mask.cells[i] = a.stats.cells[i].contrast >= p.minBlockContrast &&
                            a.stats.cells[i].mean <= p.maxForegroundMean &&
                            a.localOrientation.cells[i].coherence >= p.minCoherencePermille
                        ? 1
                        : 0;
  }
  return mask;
}

SkinStatistics MeasureSkin(const GreyImage& image, const BlockMask& mask, const Parameters& p) {
  const int bs = p.blockSize, margin = p.skinWindowMargin;
  SkinStatistics s;
  int64_t dark = 0, total = 0, thin = 0, thick = 0, darkness = 0, contrast = 0;
  int blocks = 0;
  std::array<uint16_t, 256> histogram;
  std::array<int, 256> levels{};  // grey histogram of every measured pixel
  for (int by = 0; by < mask.height; ++by) {
    for (int bx = 0; bx < mask.width; ++bx) {
      if (!mask.at(bx, by)) continue;
      // Ridge and valley levels from the block and a margin around it: the darkest and lightest
      // tenths. Pixels darker than their midpoint are ridge.
      histogram.fill(0);
      int n = 0;
      for (int y = by * bs - margin; y < (by + 1) * bs + margin; ++y) {
        for (int x = bx * bs - margin; x < (bx + 1) * bs + margin; ++x) {
          if (!image.contains(x, y)) continue;
          ++histogram[image.at(x, y)];
          ++n;
        }
      }
      const int ridge = Percentile(histogram, n, 100), valley = Percentile(histogram, n, 900);
      const int mid = (ridge + valley + 1) / 2;
      int blockDark = 0;
      for (int y = by * bs; y < (by + 1) * bs; ++y) {
        for (int x = bx * bs; x < (bx + 1) * bs; ++x) {
          const int v = image.at(x, y);
          blockDark += v < mid ? 1 : 0;
          ++levels[v];
        }
      }
      dark += blockDark;
      thin += blockDark * 10 < bs * bs * 3 ? 1 : 0;
      thick += blockDark * 10 > bs * bs * 6 ? 1 : 0;
      total += bs * bs;
      darkness += 255 - ridge;
      contrast += valley - ridge;
      ++blocks;
    }
  }
  s.pixels = static_cast<int>(total);
  if (total > 0) {
    s.ridgePermille = static_cast<int>(dark * 1000 / total);
    s.ridgeDarkness = static_cast<int>(darkness / blocks);
    s.contrast = static_cast<int>(contrast / blocks);
    s.thinBlocks = static_cast<int>(thin * 1000 / blocks);
    s.thickBlocks = static_cast<int>(thick * 1000 / blocks);
    const int64_t low = total * 2 / 100, high = total * 98 / 100;
    int64_t seen = 0;
    s.darkLevel = -1;
    for (int v = 0; v < 256; ++v) {
      seen += levels[v];
      if (s.darkLevel < 0 && seen > low) s.darkLevel = v;
      if (seen > high) {
        s.lightLevel = v;
        break;
      }
    }
  }
  return s;
}

SkinType ClassifySkin(const GreyImage& image, const BlockMask& mask, const Parameters& p) {
  const SkinStatistics s = MeasureSkin(image, mask, p);
  if (s.pixels == 0) return SkinType::kNormal;
  // Dry skin leaves faint ridges (low contrast, light ridge level) that break into many thin blocks.
  const int* d = p.dryWeights;
  const int dryness = d[0] * s.ridgeDarkness + d[1] * s.contrast + d[2] * s.lightLevel + d[3] * s.thinBlocks;
  if (dryness < p.dryBelow) return SkinType::kDry;
  // Wet skin fills the valleys: little contrast, dark levels, and blotches where whole blocks turn
  // to ridge while the rest keeps its pattern (many thick blocks for the mean ridge share).
  const int* w = p.wetWeights;
  const int wetness = w[0] * s.ridgePermille + w[1] * s.ridgeDarkness + w[2] * s.contrast +
                      w[3] * s.darkLevel + w[4] * s.thinBlocks + w[5] * s.thickBlocks;
  if (wetness > p.wetAbove) return SkinType::kWet;
  return SkinType::kNormal;
}

}  // namespace vek
