// False-minutiae filter: each kind of artefact is removed (both ends of a short branch, both
// endings of a broken ridge, branches across the flow, ridges cut by the image's edge, minutiae at
// the print's edge, dense clusters) while the look-alikes that are skin stay; the most reliable
// fill the template's room, in row order; the lengths that tell a spur from a real ending follow
// the local ridge period when the blocks' periods are given, and stay in pixels without them.
#include "minutiae_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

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

MinutiaCandidate Candidate(int x, int y, MinutiaType type, uint8_t direction) {
  MinutiaCandidate c;
  c.minutia.x = static_cast<int16_t>(x);
  c.minutia.y = static_cast<int16_t>(y);
  c.minutia.type = type;
  c.minutia.direction = direction;
  c.minutia.reliability = 40;
  c.branchCount = type == MinutiaType::kEnding ? 1 : 3;  // traced on without meeting anything
  return c;
}

// c's first branch reaches `to` after `steps` px, where the trace stopped as `stop`.
MinutiaCandidate Leading(MinutiaCandidate c, const MinutiaCandidate& to, TraceStop stop, int steps) {
  c.branches[0] = {stop, steps, to.minutia.x, to.minutia.y, to.minutia.x, to.minutia.y};
  return c;
}

TEST(MinutiaeFilter, RemovesEachKindOfArtefactKeepsSkin) {
  constexpr MinutiaType kEnd = MinutiaType::kEnding, kFork = MinutiaType::kBifurcation;
  const Parameters& p = kParameters;
  const MinutiaCandidate left = Candidate(100, 150, kEnd, 0), right = Candidate(110, 150, kEnd, 128);
  const MinutiaCandidate forkA = Candidate(100, 150, kFork, 64), forkB = Candidate(106, 150, kFork, 192);
  MinutiaCandidate acrossFlow = Candidate(100, 150, kEnd, 0);
  acrossFlow.flowOffset = p.maxFlowOffset + 8;
  struct Case {
    const char* name;
    std::vector<MinutiaCandidate> candidates;
    std::vector<int> kept;       // indices into candidates
    int foregroundEnd = kWidth;  // columns from here rightwards are background
  };
  const Case cases[] = {
      {"two endings facing across a gap: a broken ridge", {left, right}, {}},
      {"two endings side by side pointing the same way", {left, Candidate(110, 150, kEnd, 0)}, {0, 1}},
      {"facing endings further apart than a broken ridge's gap",
       {left, Candidate(130, 150, kEnd, 128)},
       {0, 1}},
      {"two forks joined by a short branch: a bridge",
       {Leading(forkA, forkB, TraceStop::kFork, 6), Leading(forkB, forkA, TraceStop::kFork, 6)},
       {}},
      {"two forks joined by a long branch",
       {Leading(forkA, forkB, TraceStop::kFork, 30), Leading(forkB, forkA, TraceStop::kFork, 30)},
       {0, 1}},
      {"a spur removes the fork it leaves too", {Leading(left, forkB, TraceStop::kFork, 6), forkB}, {}},
      {"a branch across the ridge flow", {acrossFlow}, {}},
      {"an ending pointing at the image's edge near it", {Candidate(10, 150, kEnd, 128)}, {}},
      {"an ending near the image's edge pointing inwards", {Candidate(10, 150, kEnd, 0)}, {0}},
      {"a minutia where the print ends", {Candidate(190, 150, kFork, 0)}, {}, 200},
      {"a minutia further inside", {Candidate(180, 150, kFork, 0)}, {0}, 200},
      {"a dense cluster",
       {Candidate(100, 150, kFork, 0), Candidate(106, 150, kFork, 64), Candidate(100, 156, kFork, 128),
        Candidate(106, 156, kFork, 192)},
       {}},
      {"three close together",
       {Candidate(100, 150, kFork, 0), Candidate(106, 150, kFork, 64), Candidate(100, 156, kFork, 128)},
       {0, 1, 2}},
  };
  for (const Case& c : cases) {
    BinaryImage foreground(kWidth, kHeight, 1);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = c.foregroundEnd; x < kWidth; ++x) foreground.at(x, y) = 0;
    }
    const std::vector<Minutia> kept = FilterMinutiae(c.candidates, foreground, p);
    std::vector<Minutia> expected;
    for (int i : c.kept) expected.push_back(c.candidates[static_cast<size_t>(i)].minutia);
    std::sort(expected.begin(), expected.end(),
              [](const Minutia& a, const Minutia& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    EXPECT_EQ(kept, expected) << c.name;
  }
}

TEST(MinutiaeFilter, KeepsTheMostReliableInRowOrder) {
  // More well-spaced minutiae than the template holds, reliability rising down the rows and, within
  // a row, falling to the right.
  const Parameters& p = kParameters;
  std::vector<MinutiaCandidate> candidates;
  for (int row = 0; row < 10; ++row) {
    for (int column = 0; column < 8; ++column) {
      MinutiaCandidate c = Candidate(40 + 24 * column, 30 + 24 * row, MinutiaType::kBifurcation, 0);
      c.minutia.reliability = static_cast<uint8_t>(row * 6 + (7 - column) % 6);
      candidates.push_back(c);
    }
  }
  const std::vector<Minutia> kept = FilterMinutiae(candidates, BinaryImage(kWidth, kHeight, 1), p);
  ASSERT_EQ(static_cast<int>(kept.size()), p.maxMinutiae);
  std::vector<int> reliabilities;
  for (const MinutiaCandidate& c : candidates) reliabilities.push_back(c.minutia.reliability);
  std::sort(reliabilities.rbegin(), reliabilities.rend());
  const int weakestKept = reliabilities[static_cast<size_t>(p.maxMinutiae - 1)];
  for (size_t i = 0; i < kept.size(); ++i) {
    EXPECT_GE(kept[i].reliability, weakestKept) << i;
    if (i > 0) {
      EXPECT_TRUE(kept[i - 1].y < kept[i].y || (kept[i - 1].y == kept[i].y && kept[i - 1].x < kept[i].x))
          << i;
    }
  }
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
