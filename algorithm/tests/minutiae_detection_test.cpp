// Minutiae detection on drawn skeletons: endings and forks are found where the lines end and
// split, with their type and direction (an ending out of its ridge, a fork towards its stem), a
// junction spanning two pixels once; each branch's trace says where it leads, which the filter
// relies on; reliability follows the ridge strength and coherence around a minutia.
#include "minutiae_detection.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "fixed_math.h"
#include "test_images.h"

namespace vek {
namespace {

using testing::DrawSegment;

constexpr int kWidth = 240, kHeight = 100;

struct Segment {
  int x0, y0, x1, y1;
};

// What the detector reads besides the skeleton: one ridge orientation everywhere (a half-turn
// byte), fully coherent blocks and an even band-pass response, over a full foreground.
struct Scene {
  BinaryImage skeleton{kWidth, kHeight};
  BinaryImage foreground{kWidth, kHeight, 1};
  Grid<BlockOrientation> blocks;
  Grid<uint8_t> orientation;
  Grid<int32_t> response{kWidth, kHeight, -100};

  explicit Scene(uint8_t ridgeOrientation, int coherence = 1000)
      : blocks(kWidth / 8, kHeight / 8, BlockOrientation{ridgeOrientation, coherence, 1, 0}),
        orientation(kWidth, kHeight, ridgeOrientation) {}

  void Draw(const std::vector<Segment>& lines) {
    for (const Segment& s : lines) DrawSegment(skeleton, s.x0, s.y0, s.x1, s.y1);
  }

  std::vector<MinutiaCandidate> Detect() const {
    return DetectMinutiae(skeleton, foreground, {blocks, orientation, response}, kParameters);
  }
};

const MinutiaCandidate* At(const std::vector<MinutiaCandidate>& found, int x, int y) {
  for (const MinutiaCandidate& c : found) {
    if (c.minutia.x == x && c.minutia.y == y) return &c;
  }
  return nullptr;
}

struct Expected {
  int x, y;
  MinutiaType type;
  uint8_t direction;  // full turn: 0 towards +x, 64 towards +y (down)
};

TEST(MinutiaeDetection, FindsEndingsAndForksWithTheirDirections) {
  constexpr MinutiaType kEnd = MinutiaType::kEnding, kFork = MinutiaType::kBifurcation;
  struct Case {
    const char* name;
    uint8_t orientation;  // of the ridges, half turn
    std::vector<Segment> lines;
    std::vector<Expected> minutiae;
  };
  const Case cases[] = {
      {"a ridge along the rows", 0, {{40, 50, 200, 50}}, {{40, 50, kEnd, 128}, {200, 50, kEnd, 0}}},
      {"a ridge down the columns", 128, {{120, 15, 120, 85}}, {{120, 15, kEnd, 192}, {120, 85, kEnd, 64}}},
      {"a ridge rising to the right", 192, {{60, 85, 130, 15}}, {{60, 85, kEnd, 96}, {130, 15, kEnd, 224}}},
      {"a fork opening to the right",
       0,
       {{30, 50, 80, 50}, {81, 49, 88, 42}, {89, 42, 200, 42}, {81, 51, 88, 58}, {89, 58, 200, 58}},
       {{30, 50, kEnd, 128}, {80, 50, kFork, 128}, {200, 42, kEnd, 0}, {200, 58, kEnd, 0}}},
      {"a fork opening to the left",
       0,
       {{160, 50, 210, 50}, {159, 49, 152, 42}, {151, 42, 40, 42}, {159, 51, 152, 58}, {151, 58, 40, 58}},
       {{210, 50, kEnd, 0}, {160, 50, kFork, 0}, {40, 42, kEnd, 128}, {40, 58, kEnd, 128}}},
  };
  for (const Case& c : cases) {
    Scene scene(c.orientation);
    scene.Draw(c.lines);
    const std::vector<MinutiaCandidate> found = scene.Detect();
    EXPECT_EQ(found.size(), c.minutiae.size()) << c.name;
    for (const Expected& e : c.minutiae) {
      const MinutiaCandidate* m = At(found, e.x, e.y);
      ASSERT_NE(m, nullptr) << c.name << ": nothing at " << e.x << "," << e.y;
      EXPECT_EQ(m->minutia.type, e.type) << c.name << " at " << e.x << "," << e.y;
      EXPECT_EQ(m->branchCount, e.type == kEnd ? 1 : 3) << c.name << " at " << e.x << "," << e.y;
      EXPECT_LE(DirectionDistance(m->minutia.direction, e.direction), 2)
          << c.name << " at " << e.x << "," << e.y << ": " << int{m->minutia.direction};
      EXPECT_EQ(m->flowOffset, 0) << c.name << " at " << e.x << "," << e.y;
    }
  }
}

TEST(MinutiaeDetection, JunctionOfTwoPixelsIsOneFork) {
  // Two ridges crossing thin into two forks on adjacent pixels, (120, 50) and (120, 51): the first
  // in row order stands for the junction.
  Scene scene(128);
  scene.Draw(
      {{119, 49, 90, 20}, {121, 49, 150, 20}, {120, 50, 120, 51}, {119, 52, 90, 81}, {121, 52, 150, 81}});
  const std::vector<MinutiaCandidate> found = scene.Detect();
  int forks = 0;
  for (const MinutiaCandidate& c : found) forks += c.minutia.type == MinutiaType::kBifurcation;
  EXPECT_EQ(forks, 1);
  ASSERT_NE(At(found, 120, 50), nullptr);
  EXPECT_EQ(At(found, 120, 50)->minutia.type, MinutiaType::kBifurcation);
  EXPECT_EQ(found.size(), 5u) << "the fork and the four ends";
}

TEST(MinutiaeDetection, BranchTracesSayWhereTheyLead) {
  // A fork at (80, 50) with a 6 px arm ending at (86, 56), a long arm, and a stem leaving the
  // foreground (which ends left of x = 70).
  Scene scene(0);
  scene.Draw({{30, 50, 80, 50}, {81, 49, 88, 42}, {89, 42, 200, 42}, {81, 51, 86, 56}});
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < 70; ++x) scene.foreground.at(x, y) = 0;
  }
  const std::vector<MinutiaCandidate> found = scene.Detect();
  EXPECT_EQ(At(found, 30, 50), nullptr) << "an ending outside the foreground";

  const MinutiaCandidate* fork = At(found, 80, 50);
  ASSERT_NE(fork, nullptr);
  ASSERT_EQ(fork->branchCount, 3);
  int lost = 0, ended = 0, ranOn = 0;
  for (const BranchTrace& t : fork->branches) {
    if (t.stop == TraceStop::kLost) {
      ++lost;
      EXPECT_EQ(t.endX, 69) << "lost where the foreground ends";
    } else if (t.stop == TraceStop::kEnd) {
      ++ended;
      EXPECT_EQ(t.steps, 6);
      EXPECT_EQ(t.endX, 86);
      EXPECT_EQ(t.endY, 56);
    } else if (t.stop == TraceStop::kLength) {
      ++ranOn;
      EXPECT_LT(t.endX, 200) << "a long branch is traced only as far as the filter looks";
    }
  }
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(ranOn, 1);

  // The short arm's ending leads back into the fork, where the filter finds its partner.
  const MinutiaCandidate* tip = At(found, 86, 56);
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(tip->branches[0].stop, TraceStop::kFork);
  EXPECT_EQ(tip->branches[0].steps, 6);
  EXPECT_EQ(tip->branches[0].endX, 80);
  EXPECT_EQ(tip->branches[0].endY, 50);
}

TEST(MinutiaeDetection, ReliabilityFollowsRidgeStrengthAndCoherence) {
  // One ridge whose left end lies in strong response and whose right end in faint response.
  for (int coherence : {1000, 500}) {
    Scene scene(0, coherence);
    scene.Draw({{30, 50, 210, 50}});
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 120; x < kWidth; ++x) scene.response.at(x, y) = 10;
    }
    const std::vector<MinutiaCandidate> found = scene.Detect();
    const MinutiaCandidate *strong = At(found, 30, 50), *faint = At(found, 210, 50);
    ASSERT_NE(strong, nullptr);
    ASSERT_NE(faint, nullptr);
    // Ridges stronger than the print's mean count as fully clear: only the coherence scales them.
    EXPECT_NEAR(strong->minutia.reliability, 63 * coherence / 1000, 1) << "coherence " << coherence;
    EXPECT_LT(faint->minutia.reliability * 3, strong->minutia.reliability) << "coherence " << coherence;
  }
}

}  // namespace
}  // namespace vek
