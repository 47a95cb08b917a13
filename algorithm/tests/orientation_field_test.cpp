// Orientation field: straight ridges at a known angle give that angle in every block and pixel,
// with high coherence, while noise gives none; blocks outside the mask do not pull the average.
#include "orientation_field.h"

#include <gtest/gtest.h>

#include "fixed_math.h"
#include "image_analysis.h"
#include "test_images.h"

namespace vek {
namespace {

// Interior blocks only: the Sobel taps at the image's edge read clamped pixels.
template <typename F>
void ForInteriorBlocks(const Grid<BlockOrientation>& field, F f) {
  for (int by = 2; by < field.height - 2; ++by) {
    for (int bx = 2; bx < field.width - 2; ++bx) f(bx, by, field.at(bx, by));
  }
}

TEST(OrientationField, StraightRidgesGiveTheirAngle) {
  const Parameters& p = kParameters;
  // Half-turn bytes: along the rows, then turning clockwise on the screen (y grows downwards).
  for (int angle : {0, 20, 32, 64, 100, 128, 160, 192, 230}) {
    for (float period : {7.0f, 10.0f}) {
      const GreyImage image = ImageFromBytes(testing::StraightRidges(angle, period).data());
      const Grid<BlockOrientation> field =
          ComputeBlockOrientation(ComputeGradientMoments(image, p), 1, nullptr);
      ForInteriorBlocks(field, [&](int bx, int by, const BlockOrientation& o) {
        EXPECT_LE(DirectionDistance(o.orientation, static_cast<uint8_t>(angle)), 3)
            << "angle " << angle << " period " << period << " block " << bx << "," << by;
        EXPECT_GT(o.coherence, 900) << "angle " << angle << " block " << bx << "," << by;
      });
      const Grid<uint8_t> pixels = ComputePixelOrientation(field, p, image.width, image.height);
      for (int y = 24; y < image.height - 24; y += 5) {
        for (int x = 24; x < image.width - 24; x += 5) {
          EXPECT_LE(DirectionDistance(pixels.at(x, y), static_cast<uint8_t>(angle)), 3)
              << "angle " << angle << " pixel " << x << "," << y;
        }
      }
    }
  }
}

TEST(OrientationField, NoiseHasNoCoherence) {
  const GreyImage image = ImageFromBytes(testing::Noise(5).data());
  const Grid<BlockOrientation> field =
      ComputeBlockOrientation(ComputeGradientMoments(image, kParameters), 1, nullptr);
  ForInteriorBlocks(field, [&](int bx, int by, const BlockOrientation& o) {
    EXPECT_LT(o.coherence, 300) << bx << "," << by;  // straight ridges give over 900
  });
}

TEST(OrientationField, BlocksOutsideTheMaskDoNotContribute) {
  const Parameters& p = kParameters;
  // Ridges along the rows on the left half, at 45 degrees on the right; the mask holds the left.
  const testing::Image rows = testing::StraightRidges(0, 9.0f), diagonal = testing::StraightRidges(64, 9.0f);
  testing::Image mixed = rows;
  for (int y = 0; y < kImageHeight; ++y) {
    for (int x = kImageWidth / 2; x < kImageWidth; ++x)
      mixed[y * kImageWidth + x] = diagonal[y * kImageWidth + x];
  }
  const Grid<GradientMoments> moments = ComputeGradientMoments(ImageFromBytes(mixed.data()), p);
  Grid<uint8_t> left(moments.width, moments.height);
  for (int by = 0; by < left.height; ++by) {
    for (int bx = 0; bx < left.width / 2; ++bx) left.at(bx, by) = 1;
  }
  const int edge = moments.width / 2 - 1, middle = moments.height / 2;  // the mask's last column
  const int radius = 3;
  EXPECT_LE(ComputeBlockOrientation(moments, radius, &left).at(edge, middle).orientation, 2);
  // Without the mask the right half turns it: the fixture does reach across.
  EXPECT_GT(
      DirectionDistance(ComputeBlockOrientation(moments, radius, nullptr).at(edge, middle).orientation, 0),
      8);
}

}  // namespace
}  // namespace vek
