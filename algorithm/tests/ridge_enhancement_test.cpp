// Ridge enhancement on straight ridges: the period chosen per block is the bank's nearest to the
// true one, the ridge map is set on the dark ridges and clear in the valleys, and nothing is
// written outside the foreground.
#include "ridge_enhancement.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "image_analysis.h"
#include "test_images.h"

namespace vek {
namespace {

// Every block away from the image's edge and the mask's edge (at block `maskEnd`).
template <typename F>
void ForInteriorBlocks(const BlockMask& mask, int maskEnd, F f) {
  for (int by = 3; by < mask.height - 3; ++by) {
    for (int bx = 3; bx < maskEnd - 3; ++bx) f(bx, by);
  }
}

// The mask of the left three quarters of the plate.
BlockMask LeftMask(int maskEnd) {
  BlockMask mask(kImageWidth / kParameters.blockSize, kImageHeight / kParameters.blockSize, 1);
  for (int by = 0; by < mask.height; ++by) {
    for (int bx = maskEnd; bx < mask.width; ++bx) mask.at(bx, by) = 0;
  }
  return mask;
}

RidgeResponse Enhance(const GreyImage& image, int orientation, const BlockMask& mask) {
  const Grid<uint8_t> pixelOrientation(kImageWidth, kImageHeight, static_cast<uint8_t>(orientation));
  return EnhanceRidges(image, pixelOrientation, mask, kParameters);
}

TEST(RidgeEnhancement, FindsRidgesAndTheirPeriod) {
  // Bank 6.5, 7.5, 8.6, 10, 11.6 px; along the rows, the columns and the diagonals the filter's
  // taps lie on whole pixels, so the nearest period of the bank must win.
  struct Case {
    float period;
    int orientation;              // half turn
    std::set<int> periodIndices;  // acceptable bank indices
  };
  const Case cases[] = {
      {6.5f, 0, {0}},  {7.5f, 64, {1}},     {8.6f, 128, {2}},   {10.0f, 192, {3}},
      {11.6f, 0, {4}}, {7.0f, 128, {0, 1}}, {9.3f, 64, {2, 3}}, {11.0f, 192, {4}},
  };
  const int b = kParameters.blockSize, maskEnd = 24;
  const BlockMask mask = LeftMask(maskEnd);
  for (const Case& c : cases) {
    const GreyImage image = ImageFromBytes(testing::StraightRidges(c.orientation, c.period).data());
    const RidgeResponse r = Enhance(image, c.orientation, mask);
    ForInteriorBlocks(mask, maskEnd, [&](int bx, int by) {
      EXPECT_TRUE(c.periodIndices.count(r.period.at(bx, by)))
          << "period " << c.period << " block " << bx << "," << by << " chose " << int{r.period.at(bx, by)};
    });
    // Ridge centres (darkest) must be ridge, valley centres (lightest) valley.
    int centres = 0, wrong = 0;
    for (int y = 24; y < kImageHeight - 24; ++y) {
      for (int x = 24; x < (maskEnd - 3) * b; ++x) {
        const int grey = image.at(x, y);
        if (grey > 60 && grey < 200) continue;
        ++centres;
        wrong += r.ridges.at(x, y) != (grey <= 60 ? 1 : 0);
      }
    }
    EXPECT_LT(wrong * 100, centres) << "period " << c.period << ": " << wrong << " of " << centres;
    int outside = 0;
    for (int y = 0; y < kImageHeight; ++y) {
      for (int x = maskEnd * b; x < kImageWidth; ++x)
        outside += r.ridges.at(x, y) != 0 || r.response.at(x, y) != 0;
    }
    EXPECT_EQ(outside, 0) << "period " << c.period << ": written outside the foreground";
  }
}

TEST(RidgeEnhancement, PeriodWithinOneBankStepAtEveryOrientation) {
  // Between the axes and the diagonals the taps, rounded to whole pixels, lie further across the
  // ridges than their index says, so the bank's next finer period may win there.
  const int maskEnd = 24;
  const BlockMask mask = LeftMask(maskEnd);
  const auto& bank = kParameters.ridgePeriods;
  for (int k = 0; k < static_cast<int>(bank.size()); ++k) {
    for (int orientation = 0; orientation < 256; orientation += 16) {
      const RidgeResponse r =
          Enhance(ImageFromBytes(testing::StraightRidges(orientation, bank[k]).data()), orientation, mask);
      ForInteriorBlocks(mask, maskEnd, [&](int bx, int by) {
        EXPECT_LE(std::abs(r.period.at(bx, by) - k), 1)
            << "period " << bank[k] << " orientation " << orientation << " block " << bx << "," << by;
      });
    }
  }
}

}  // namespace
}  // namespace vek
