// The extraction's trace: asking for it changes no template, each stage's output it keeps is
// consistent with the next (skeletons inside the ridge map they came from, candidates on the
// skeleton inside the foreground, the template's minutiae among them, the refined mask inside the
// first), and it stays empty without a
// print. Through it, the refined orientation field of a synthetic print follows its rings.
#include "extractor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "fixed_math.h"
#include "template_codec.h"
#include "test_images.h"

namespace vek {
namespace {

// Every set pixel of `inner` is set in `outer`.
bool Inside(const BinaryImage& inner, const BinaryImage& outer) {
  if (inner.width != outer.width || inner.height != outer.height) return false;
  for (size_t i = 0; i < inner.cells.size(); ++i) {
    if (inner.cells[i] && !outer.cells[i]) return false;
  }
  return true;
}

TEST(ExtractionTrace, KeepsConsistentStagesAndChangesNoTemplate) {
  std::vector<std::pair<std::string, testing::Image>> prints;
  for (uint32_t seed : {1u, 2u, 3u}) {
    prints.emplace_back("seed " + std::to_string(seed),
                        testing::SyntheticPrint(120 + 5 * seed, 150, 9.0f, seed));
  }
  if (auto sample = testing::Sample("FVC2002_DB1_B", 101, 1)) prints.emplace_back("sample 101_1", *sample);
  for (const auto& [name, pixels] : prints) {
    const GreyImage image = ImageFromBytes(pixels.data());
    ExtractionTrace trace;
    const ExtractionResult traced = ExtractFeatures(image, kParameters, &trace);
    const ExtractionResult plain = ExtractFeatures(image, kParameters);
    ASSERT_FALSE(traced.features.minutiae.empty()) << name;
    EXPECT_EQ(EncodeTemplate(traced.features), EncodeTemplate(plain.features)) << name;

    EXPECT_TRUE(Inside(trace.thinned, trace.cleanedRidges)) << name;
    EXPECT_TRUE(Inside(trace.skeleton, trace.thinned)) << name;
    EXPECT_TRUE(Inside(trace.refinedMask, traced.analysis.mask)) << name;
    for (const MinutiaCandidate& c : trace.candidates) {
      EXPECT_TRUE(trace.skeleton.at(c.minutia.x, c.minutia.y) &&
                  trace.foreground.at(c.minutia.x, c.minutia.y))
          << name << ": a candidate off the skeleton or outside the foreground";
    }
    EXPECT_GT(trace.candidates.size(), traced.features.minutiae.size()) << name;
    EXPECT_LE(trace.candidates.size(), trace.detected.size()) << name;
    for (const MinutiaCandidate& c : trace.candidates) {
      const bool detected = std::any_of(trace.detected.begin(), trace.detected.end(),
                                        [&](const MinutiaCandidate& d) { return d.minutia == c.minutia; });
      EXPECT_TRUE(detected) << name << ": candidate at " << c.minutia.x << "," << c.minutia.y
                            << " never detected";
    }
    for (const Minutia& m : traced.features.minutiae) {
      const bool candidate = std::any_of(trace.candidates.begin(), trace.candidates.end(),
                                         [&](const MinutiaCandidate& c) { return c.minutia == m; });
      EXPECT_TRUE(candidate) << name << ": minutia at " << m.x << "," << m.y << " is no candidate";
    }
  }
  ExtractionTrace empty;
  ExtractFeatures(ImageFromBytes(testing::Uniform(255).data()), kParameters, &empty);
  EXPECT_TRUE(empty.candidates.empty());
  EXPECT_TRUE(empty.skeleton.cells.empty());
}

TEST(ExtractionTrace, RefinedOrientationFollowsTheRings) {
  const int cx = 128, cy = 150;
  const GreyImage image = ImageFromBytes(testing::SyntheticPrint(cx, cy, 9.0f, 4).data());
  ExtractionTrace trace;
  ExtractFeatures(image, kParameters, &trace);
  const int b = kParameters.blockSize;
  int blocks = 0, off = 0, worst = 0;
  for (int by = 0; by < trace.refinedMask.height; ++by) {
    for (int bx = 0; bx < trace.refinedMask.width; ++bx) {
      const int dx = bx * b + b / 2 - cx, dy = by * b + b / 2 - cy;
      if (!trace.refinedMask.at(bx, by) || dx * dx + dy * dy < 24 * 24) continue;
      // Ridges run round the centre: a quarter turn from the radius, as a half-turn byte.
      const uint8_t tangent = static_cast<uint8_t>(2 * (DirectionOfInt(dx, dy) + 64));
      const int d = DirectionDistance(trace.orientation.at(bx, by).orientation, tangent);
      ++blocks;
      off += d > 8;
      worst = std::max(worst, d);
    }
  }
  ASSERT_GT(blocks, 100);
  EXPECT_LT(off * 20, blocks) << off << " of " << blocks << " blocks off by more than 8 steps, worst "
                              << worst;
}

}  // namespace
}  // namespace vek
