// Skeleton pruning: twigs reaching a fork within the spur length and islands shorter than a short
// ridge are erased; longer branches, long islands and the line a twig grew from stay whole.
#include "skeleton_pruning.h"

#include <gtest/gtest.h>

#include "test_images.h"

namespace vek {
namespace {

using testing::DrawSegment;

constexpr int kWidth = 240, kHeight = 100;

TEST(SkeletonPruning, ErasesSpursAndIslandsKeepsBranches) {
  const Parameters& p = kParameters;
  const int spur = p.spurLength, island = p.shortRidgeLength;
  struct Case {
    const char* name;
    int length;  // px of the twig (up from the junction at (120, 49)) or of the island (at row 80)
    bool twig;
    bool erased;
  };
  const Case cases[] = {
      {"twig of 3 px", 3, true, true},
      {"twig of the spur length", spur, true, true},
      {"branch of twice the spur length", 2 * spur, true, false},
      {"branch of 40 px", 40, true, false},
      {"island of 3 px", 3, false, true},
      {"island a pixel short of a short ridge", island - 1, false, true},
      {"island of a short ridge's length", island, false, false},
  };
  for (const Case& c : cases) {
    // The line along row 50 with the junction a twig leaves as thinning does: the line steps up
    // one pixel there, so the junction's three neighbours do not touch.
    BinaryImage skeleton(kWidth, kHeight);
    DrawSegment(skeleton, 20, 50, 220, 50);
    skeleton.at(120, 50) = 0;
    skeleton.at(120, 49) = 1;
    if (c.twig) {
      DrawSegment(skeleton, 120, 48, 120, 49 - c.length);
    } else {
      DrawSegment(skeleton, 60, 80, 60 + c.length - 1, 80);
    }
    const BinaryImage pruned = PruneSkeleton(skeleton, p);
    int line = pruned.at(120, 49);
    for (int x = 20; x <= 220; ++x) line += x != 120 && pruned.at(x, 50);
    EXPECT_EQ(line, 201) << c.name << ": the line must stay whole";
    int piece = 0;
    for (int i = 0; i < c.length; ++i) piece += c.twig ? pruned.at(120, 48 - i) : pruned.at(60 + i, 80);
    EXPECT_EQ(piece, c.erased ? 0 : c.length) << c.name;
  }
}

}  // namespace
}  // namespace vek
