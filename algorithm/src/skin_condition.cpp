// Stage: skin condition from the ridge duty cycle. Integer box means: deterministic. Pure, any thread.
#include "skin_condition.h"

#include <vector>

namespace vek {

SkinStatistics MeasureSkin(const GreyImage& image, const BlockMask& mask, const Parameters& p) {
  const int w = image.width, h = image.height, r = p.skinMeanRadius;
  // Integral image for box means.
  std::vector<int32_t> sum(static_cast<size_t>(w + 1) * (h + 1), 0);
  for (int y = 0; y < h; ++y) {
    int32_t row = 0;
    for (int x = 0; x < w; ++x) {
      row += image.at(x, y);
      sum[static_cast<size_t>(y + 1) * (w + 1) + x + 1] = sum[static_cast<size_t>(y) * (w + 1) + x + 1] + row;
    }
  }
  SkinStatistics s;
  int64_t dark = 0, total = 0;
  for (int y = 0; y < h; ++y) {
    const int y0 = y - r < 0 ? 0 : y - r, y1 = y + r + 1 > h ? h : y + r + 1;
    for (int x = 0; x < w; ++x) {
      if (!mask.clamped(x / p.blockSize, y / p.blockSize)) continue;
      const int x0 = x - r < 0 ? 0 : x - r, x1 = x + r + 1 > w ? w : x + r + 1;
      const int32_t box = sum[static_cast<size_t>(y1) * (w + 1) + x1] - sum[static_cast<size_t>(y0) * (w + 1) + x1] -
                          sum[static_cast<size_t>(y1) * (w + 1) + x0] + sum[static_cast<size_t>(y0) * (w + 1) + x0];
      const int32_t area = (x1 - x0) * (y1 - y0);
      // pixel < mean  <=>  pixel * area < box
      dark += static_cast<int32_t>(image.at(x, y)) * area < box ? 1 : 0;
      ++total;
    }
  }
  s.pixels = static_cast<int>(total);
  if (total > 0) s.ridgePermille = static_cast<int>(dark * 1000 / total);
  return s;
}

SkinType ClassifySkin(const GreyImage& image, const BlockMask& mask, const Parameters& p) {
  const SkinStatistics s = MeasureSkin(image, mask, p);
  if (s.pixels == 0) return SkinType::kNormal;
  if (s.ridgePermille < p.dryRidgePermille) return SkinType::kDry;
  if (s.ridgePermille > p.wetRidgePermille) return SkinType::kWet;
  return SkinType::kNormal;
}

}  // namespace vek
