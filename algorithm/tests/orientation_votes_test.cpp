// Block-vote orientation: straight ridges give their angle as the summed moments do, and a bright
// crease across them, whose edges outweigh the ridges in the summed moments, no longer turns the
// field of the blocks beside it.
#include "orientation_votes.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "fixed_math.h"
#include "image_analysis.h"
#include "test_images.h"

namespace vek {
namespace {

constexpr int kAngle = 20;  // half-turn byte: ridges running nearly along the rows

// Faint straight ridges (grey 120 to 180, as on a dry finger) with, when `crease`, a 4 px white line
// down column 128, across them.
Grid<GradientMoments> Moments(bool crease) {
  testing::Image image = testing::StraightRidges(kAngle, 9.0f);
  for (uint8_t& g : image) g = static_cast<uint8_t>(150 + (g - 130) / 3);
  if (crease) {
    for (int y = 0; y < 304; ++y) {
      for (int x = 126; x < 130; ++x) image[y * 256 + x] = 255;
    }
  }
  return ComputeGradientMoments(ImageFromBytes(image.data()), kParameters);
}

// The largest orientation error over the interior blocks one and two blocks beside the two that
// the crease runs through (columns 15 and 16).
int WorstErrorBesideTheCrease(const Grid<BlockOrientation>& field) {
  int worst = 0;
  for (int by = 4; by < field.height - 4; ++by) {
    for (int bx : {13, 14, 17, 18})
      worst = std::max(worst, DirectionDistance(field.at(bx, by).orientation, static_cast<uint8_t>(kAngle)));
  }
  return worst;
}

TEST(OrientationVotes, StraightRidgesGiveTheirAngle) {
  const Grid<GradientMoments> moments = Moments(false);
  const Grid<uint8_t> mask(moments.width, moments.height, 1);
  const Grid<BlockOrientation> field =
      VotedOrientation(moments, kParameters.orientationSmoothRadius, mask, kParameters);
  EXPECT_LE(WorstErrorBesideTheCrease(field), 3);
  EXPECT_GT(field.at(16, 19).coherence, 900);
}

TEST(OrientationVotes, ACreaseDoesNotTurnTheFieldBesideIt) {
  const Parameters& p = kParameters;
  const Grid<GradientMoments> moments = Moments(true);
  const Grid<uint8_t> mask(moments.width, moments.height, 1);
  const int summed =
      WorstErrorBesideTheCrease(ComputeBlockOrientation(moments, p.orientationSmoothRadius, &mask));
  const int voted = WorstErrorBesideTheCrease(VotedOrientation(moments, p.orientationSmoothRadius, mask, p));
  EXPECT_GT(summed, 48) << "the crease should turn the summed field (else the fixture shows nothing)";
  EXPECT_LE(voted, summed / 2) << "summed " << summed << ", voted " << voted;
}

}  // namespace
}  // namespace vek
