// Block statistics: every 8 x 8 block's mean and contrast are those of its own pixels, the
// contrast the standard deviation rounded down, on the non-square image the library reads.
#include "block_statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace vek {
namespace {

TEST(BlockStatistics, MeanAndContrastOfEachBlock) {
  struct Case {
    const char* name;
    std::function<int(int x, int y)> grey;  // pixel (0..7, 0..7) of a block
  };
  const Case cases[] = {
      {"uniform", [](int, int) { return 77; }},
      {"columns 0 and 200", [](int x, int) { return x % 2 ? 200 : 0; }},
      {"one white pixel on black", [](int x, int y) { return x == 3 && y == 5 ? 255 : 0; }},
      {"white above black", [](int, int y) { return y < 4 ? 255 : 0; }},
      {"ramp", [](int x, int y) { return 30 * x + y; }},
  };
  const Parameters& p = kParameters;
  for (const Case& c : cases) {
    // Each block holds the pattern shifted by a level of its own, so a block read at the wrong
    // place, or rows and columns swapped, shows in its mean.
    GreyImage image(kImageWidth, kImageHeight);
    auto offset = [](int bx, int by) { return (bx * 3 + by * 5) % 40; };
    for (int y = 0; y < kImageHeight; ++y) {
      for (int x = 0; x < kImageWidth; ++x) {
        const int v = c.grey(x % 8, y % 8) + offset(x / 8, y / 8);
        image.at(x, y) = static_cast<uint8_t>(v > 255 ? 255 : v);
      }
    }
    const Grid<BlockStatistic> stats = ComputeBlockStatistics(image, p);
    ASSERT_EQ(stats.width, kImageWidth / 8) << c.name;
    ASSERT_EQ(stats.height, kImageHeight / 8) << c.name;
    for (int by = 0; by < stats.height; ++by) {
      for (int bx = 0; bx < stats.width; ++bx) {
        double sum = 0, sum2 = 0;
        for (int y = 0; y < 8; ++y) {
          for (int x = 0; x < 8; ++x) {
            const double v = image.at(bx * 8 + x, by * 8 + y);
            sum += v;
            sum2 += v * v;
          }
        }
        const double mean = sum / 64, deviation = std::sqrt(sum2 / 64 - mean * mean);
        EXPECT_EQ(stats.at(bx, by).mean, static_cast<int>(mean)) << c.name << " " << bx << "," << by;
        EXPECT_NEAR(stats.at(bx, by).contrast, deviation, 1.0) << c.name << " " << bx << "," << by;
        EXPECT_LE(stats.at(bx, by).contrast, deviation + 1e-9) << c.name << " " << bx << "," << by;
      }
    }
  }
}

}  // namespace
}  // namespace vek
