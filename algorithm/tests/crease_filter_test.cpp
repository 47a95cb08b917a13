// Crease filter: a bright line across several ridges leaves facing endings on its two sides, and
// those pairs go; a lone facing pair, endings with a ridge between them, and endings of different
// ridges that happen to point at each other stay.
#include "crease_filter.h"

#include <gtest/gtest.h>

#include <string>

#include "test_images.h"

namespace vek {
namespace {

constexpr int kWidth = 256, kHeight = 304;

MinutiaCandidate Ending(int x, int y, uint8_t direction) {
  MinutiaCandidate c;
  c.minutia.x = static_cast<int16_t>(x);
  c.minutia.y = static_cast<int16_t>(y);
  c.minutia.type = MinutiaType::kEnding;
  c.minutia.direction = direction;
  c.branchCount = 1;
  return c;
}

// Horizontal ridges (rows y0, y0 + 10, ...) cut by a vertical band from x = 120 to 140: the ridge
// on the left ends at x = 118 pointing right (direction 0), the one on the right at x = 142
// pointing left (128).
struct Crease {
  BinaryImage ridges{kWidth, kHeight};
  std::vector<MinutiaCandidate> candidates;
  explicit Crease(int ridgesCrossed, int y0 = 100) {
    for (int r = 0; r < ridgesCrossed; ++r) {
      const int y = y0 + 10 * r;
      testing::DrawSegment(ridges, 60, y, 118, y);
      testing::DrawSegment(ridges, 142, y, 200, y);
      candidates.push_back(Ending(118, y, 0));
      candidates.push_back(Ending(142, y, 128));
    }
  }
};

TEST(CreaseFilter, RemovesThePairsAlongACreaseOnly) {
  const Parameters& p = kParameters;
  struct Case {
    std::string name;
    Crease crease;
    size_t kept;
  };
  std::vector<Case> cases;
  cases.push_back({"three ridges crossed: every side goes", Crease(3), 0});
  cases.push_back({"one ridge crossed: a lone pair stays", Crease(1), 2});
  {
    Crease c(3);
    // A ridge runs through the gap of the middle pair: a real gap between ridge pieces, not valley.
    testing::DrawSegment(c.ridges, 126, 105, 134, 115);
    cases.push_back({"a ridge in one gap: that pair stays", c, 2});
  }
  {
    Crease c(3);
    // The right-hand endings one ridge lower: each points at the next ridge's ending, not its own.
    for (size_t i = 1; i < c.candidates.size(); i += 2) c.candidates[i].minutia.y += 5;
    cases.push_back({"offset by half a period: different ridges stay", c, 6});
  }
  {
    Crease c(3);
    for (size_t i = 1; i < c.candidates.size(); i += 2)
      c.candidates[i].minutia.direction = 64;  // pointing down
    cases.push_back({"not facing: they stay", c, 6});
  }
  for (const Case& c : cases) {
    EXPECT_EQ(WithoutCreaseSides(c.crease.candidates, c.crease.ridges, p).size(), c.kept) << c.name;
  }
}

TEST(CreaseFilter, GapFollowsTheLocalRidgePeriod) {
  const Parameters& p = kParameters;
  const Crease crease(3);  // 24 px gap
  // At the bank's finest period the reach is 34 * 6.5 / 10 = 22 px: the pairs are too far apart.
  const Grid<uint8_t> fine(kWidth / p.blockSize, kHeight / p.blockSize, 0);
  EXPECT_EQ(WithoutCreaseSides(crease.candidates, crease.ridges, p, &fine).size(), crease.candidates.size());
  const Grid<uint8_t> wide(kWidth / p.blockSize, kHeight / p.blockSize, kMaxPeriods - 1);
  EXPECT_TRUE(WithoutCreaseSides(crease.candidates, crease.ridges, p, &wide).empty());
}

}  // namespace
}  // namespace vek
