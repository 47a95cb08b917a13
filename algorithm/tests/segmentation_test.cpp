// The foreground mask's edge cases on generated images: the white padding around a smaller capture
// is not finger, and blocks without a ridge-period response leave the mask where they reach its
// edge but stay where finger surrounds them.
#include "segmentation.h"

#include <gtest/gtest.h>

#include <cmath>

#include "image_analysis.h"

namespace vek {
namespace {

// Straight ridges of period 9 px over rows [0, ridgeRows), flat grey below, white padding rows last.
GreyImage RidgesAbovePadding(int ridgeRows, int paddingRows) {
  GreyImage image(kImageWidth, kImageHeight, 200);
  for (int y = 0; y < ridgeRows; ++y) {
    for (int x = 0; x < kImageWidth; ++x) {
      const float phase = 6.2831853f * static_cast<float>(x + y / 3) / 9.0f;
      image.at(x, y) = static_cast<uint8_t>(130 + 70 * std::cos(phase));
    }
  }
  for (int y = kImageHeight - paddingRows; y < kImageHeight; ++y) {
    for (int x = 0; x < kImageWidth; ++x) image.at(x, y) = 255;
  }
  return image;
}

int ForegroundInRows(const BlockMask& mask, int firstRow) {
  int n = 0;
  for (int by = firstRow; by < mask.height; ++by) {
    for (int bx = 0; bx < mask.width; ++bx) n += mask.at(bx, by);
  }
  return n;
}

TEST(Segmentation, WhitePaddingEdgeIsNotFinger) {
  // Ridges end at row 280; the blocks below hold flat plate, the last one also 4 rows of padding,
  // whose white step would pass for contrast and coherence all along the edge.
  const ImageAnalysis a = AnalyseImage(RidgesAbovePadding(280, 4), kParameters);
  EXPECT_EQ(ForegroundInRows(a.mask, 35), 0);
  EXPECT_EQ(ForegroundInRows(a.mask, 0), 35 * a.mask.width);
}

TEST(Segmentation, RefinementDropsSilentEdgeBlocksAndKeepsEnclosedOnes) {
  const int b = kParameters.blockSize;
  BlockMask mask(kImageWidth / b, kImageHeight / b, 1);
  Grid<int32_t> response(kImageWidth, kImageHeight);
  for (int y = 0; y < kImageHeight; ++y) {
    for (int x = 0; x < kImageWidth; ++x) {
      const int bx = x / b, by = y / b;
      const bool silentEdge = bx >= 24;                                  // reaches the mask's edge
      const bool silentHole = bx >= 8 && bx < 12 && by >= 8 && by < 12;  // surrounded by finger
      response.at(x, y) = silentEdge || silentHole ? 0 : ((x + y) % 2 ? 300 : -300);
    }
  }
  const BlockMask refined = RefineForeground(mask, response, kParameters);
  for (int by = 0; by < mask.height; ++by) {
    for (int bx = 0; bx < mask.width; ++bx) EXPECT_EQ(refined.at(bx, by), bx < 24 ? 1 : 0) << bx << "," << by;
  }
}

}  // namespace
}  // namespace vek
