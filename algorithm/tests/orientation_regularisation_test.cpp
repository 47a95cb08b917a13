// Orientation regularisation: coherent blocks keep their own estimate, incoherent ones take the
// wide neighbourhood's, in proportion between; a patch of noise inside straight ridges gets the
// ridges' angle back.
#include "orientation_regularisation.h"

#include <gtest/gtest.h>

#include "fixed_math.h"
#include "image_analysis.h"
#include "test_images.h"

namespace vek {
namespace {

BlockOrientation At(uint8_t orientation, int coherence) {
  BlockOrientation o;
  o.orientation = orientation;
  o.coherence = coherence;
  // The doubled angle of a half-turn byte is the same byte read over the full turn.
  o.vx = static_cast<float>(CosQ14(orientation)) / 16384.0f;
  o.vy = static_cast<float>(SinQ14(orientation)) / 16384.0f;
  return o;
}

TEST(OrientationRegularisation, BlendFollowsTheLocalCoherence) {
  const Parameters& p = kParameters;
  const int mid = (p.regularFullCoherence + p.regularWideCoherence) / 2;
  const struct {
    int coherence;
    bool inside;
    int expected;  // orientation byte: local 0, wide 64 (45 degrees), halfway 32
  } cases[] = {
      {p.regularFullCoherence, true, 0},  // reliable: its own estimate
      {950, true, 0},
      {p.regularWideCoherence, true, 64},  // unreliable: the wide field's
      {20, true, 64},
      {mid, true, 32},  // between: the doubled-angle mean
      {20, false, 0},   // outside the mask: untouched
  };
  for (const auto& c : cases) {
    Grid<BlockOrientation> local(1, 1, At(0, c.coherence)), wide(1, 1, At(64, 900));
    const Grid<uint8_t> mask(1, 1, c.inside ? 1 : 0);
    const BlockOrientation o = BlendByCoherence(local, wide, mask, p).at(0, 0);
    EXPECT_LE(DirectionDistance(o.orientation, static_cast<uint8_t>(c.expected)), 1)
        << "coherence " << c.coherence << " inside " << c.inside << " gave " << int{o.orientation};
  }
}

TEST(OrientationRegularisation, NoisePatchTakesTheSurroundingRidgesAngle) {
  const Parameters& p = kParameters;
  constexpr int kAngle = 40;
  testing::Image image = testing::StraightRidges(kAngle, 9.0f);
  const testing::Image noise = testing::Noise(7);
  // A 3 x 3-block patch of noise in the middle: the local estimate there sees nothing but noise.
  const int x0 = 13 * p.blockSize, y0 = 17 * p.blockSize;
  for (int y = y0; y < y0 + 3 * p.blockSize; ++y) {
    for (int x = x0; x < x0 + 3 * p.blockSize; ++x) image[y * 256 + x] = noise[y * 256 + x];
  }
  const GreyImage grey = ImageFromBytes(image.data());
  const Grid<GradientMoments> moments = ComputeGradientMoments(grey, p);
  const Grid<uint8_t> mask(moments.width, moments.height, 1);
  const BlockOrientation local =
      ComputeBlockOrientation(moments, p.refinedOrientationRadius, &mask).at(14, 18);
  const BlockOrientation regular = RegularisedOrientation(moments, mask, p).at(14, 18);
  ASSERT_LT(local.coherence, p.regularFullCoherence) << "the patch should make the local estimate unreliable";
  EXPECT_LE(DirectionDistance(regular.orientation, kAngle), 6) << "gave " << int{regular.orientation};
  EXPECT_GT(regular.coherence, local.coherence);
}

}  // namespace
}  // namespace vek
