// Ridge map clean-up: pores and specks inside the print are flipped to their surroundings, while
// pieces at or above the size limit, and pieces that reach beyond the foreground, stay as they are.
#include "ridge_cleanup.h"

#include <gtest/gtest.h>

namespace vek {
namespace {

constexpr int kSize = 40;

// A ridge map of one value with one square piece of the other value at (8, 8).
BinaryImage WithSquare(uint8_t background, int side) {
  BinaryImage img(kSize, kSize, background);
  for (int y = 8; y < 8 + side; ++y) {
    for (int x = 8; x < 8 + side; ++x) img.at(x, y) = static_cast<uint8_t>(1 - background);
  }
  return img;
}

TEST(RidgeCleanup, FlipsOnlySmallPiecesInsideTheForeground) {
  Parameters p;
  p.minHolePixels = 16;
  p.minIslandPixels = 9;
  struct Case {
    const char* name;
    uint8_t background;  // 1: a hole in a ridge, 0: an island in a valley
    int side;
    bool flipped;
  };
  const Case cases[] = {
      {"pore below the hole limit", 1, 3, true},     // 9 px
      {"hole at the limit", 1, 4, false},            // 16 px
      {"speck below the island limit", 0, 2, true},  // 4 px
      {"island at the limit", 0, 3, false},          // 9 px
  };
  const BinaryImage foreground(kSize, kSize, 1);
  for (const Case& c : cases) {
    const BinaryImage cleaned = CleanRidges(WithSquare(c.background, c.side), foreground, p);
    const uint8_t expected = c.flipped ? c.background : static_cast<uint8_t>(1 - c.background);
    EXPECT_EQ(cleaned.at(9, 9), expected) << c.name;
    EXPECT_EQ(cleaned.at(30, 30), c.background) << c.name;
  }
}

TEST(RidgeCleanup, KeepsPiecesReachingOutsideTheForeground) {
  Parameters p;
  p.minHolePixels = 16;
  p.minIslandPixels = 16;
  // A 3 x 3 hole whose corner pixel lies outside the foreground: it may be where the print ends.
  BinaryImage foreground(kSize, kSize, 1);
  foreground.at(10, 10) = 0;
  const BinaryImage cleaned = CleanRidges(WithSquare(1, 3), foreground, p);
  EXPECT_EQ(cleaned.at(8, 8), 0);
  EXPECT_EQ(cleaned.at(9, 9), 0);
}

}  // namespace
}  // namespace vek
