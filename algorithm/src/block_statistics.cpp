// Stage: block mean and contrast, integer sums over each block. Pure, any thread.
#include "block_statistics.h"

#include "fixed_math.h"

namespace vek {

Grid<BlockStatistic> ComputeBlockStatistics(const GreyImage& image, const Parameters& p) {
  const int b = p.blockSize;
  Grid<BlockStatistic> out(image.width / b, image.height / b);
  for (int by = 0; by < out.height; ++by) {
    for (int bx = 0; bx < out.width; ++bx) {
      uint32_t sum = 0, sum2 = 0;
      for (int y = by * b; y < (by + 1) * b; ++y) {
        for (int x = bx * b; x < (bx + 1) * b; ++x) {
          uint32_t v = image.at(x, y);
          sum += v;
          sum2 += v * v;
        }
      }
      const uint32_t n = static_cast<uint32_t>(b * b);
      // n * variance = sum2 - sum^2 / n, kept in integers.
      const uint32_t nvar = sum2 - (sum * sum) / n;
      out.at(bx, by) = {static_cast<int>(sum / n), static_cast<int>(IntegerSqrt(nvar / n))};
    }
  }
  return out;
}

}  // namespace vek
