// False-minutiae filter: the lengths that tell a spur from a real ending follow the local ridge
// period when the blocks' periods are given, and stay in pixels without them.
#include "minutiae_filter.h"

#include <gtest/gtest.h>

namespace vek {
namespace {

constexpr int kWidth = 256, kHeight = 304;

// One ending in the middle of a full foreground whose only branch meets a fork after `steps`.
MinutiaCandidate EndingWithSpur(int steps) {
  MinutiaCandidate c;
  c.minutia.x = 128;
  c.minutia.y = 152;
  c.minutia.type = MinutiaType::kEnding;
  c.branchCount = 1;
  c.branches[0].stop = TraceStop::kFork;
  c.branches[0].steps = steps;
  c.branches[0].endX = 128;
  c.branches[0].endY = static_cast<int16_t>(152 + steps);
  return c;
}

TEST(MinutiaeFilter, SpurLengthFollowsTheLocalRidgePeriod) {
  Parameters p;
  p.spurLength = 10;
  p.filterReferencePeriod = 10.0f;
  p.ridgePeriods = {6.5f, 7.5f, 8.6f, 10.0f, 11.6f};
  struct Case {
    const char* name;
    int steps;
    int periodIndex;  // -1: no period grid
    bool kept;
  };
  const Case cases[] = {
      {"11 px branch, no periods: longer than the spur length", 11, -1, true},
      {"11 px branch at the reference period", 11, 3, true},
      {"11 px branch between wide ridges (11.6 px): a spur", 11, 4, false},
      {"8 px branch at the reference period: a spur", 8, 3, false},
      {"8 px branch between fine ridges (6.5 px): an ending", 8, 0, true},
  };
  const BinaryImage foreground(kWidth, kHeight, 1);
  for (const Case& c : cases) {
    const Grid<uint8_t> period((kWidth + p.blockSize - 1) / p.blockSize,
                               (kHeight + p.blockSize - 1) / p.blockSize,
                               static_cast<uint8_t>(c.periodIndex < 0 ? 0 : c.periodIndex));
    const std::vector<Minutia> kept =
        FilterMinutiae({EndingWithSpur(c.steps)}, foreground, p, c.periodIndex < 0 ? nullptr : &period);
    EXPECT_EQ(kept.size(), c.kept ? 1u : 0u) << c.name;
  }
}

}  // namespace
}  // namespace vek
