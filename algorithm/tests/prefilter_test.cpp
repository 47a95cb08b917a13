// Prefilter signatures: a template's signature against itself, or against a shifted copy (edge
// shapes do not depend on where the finger lies), scores the maximum, and a turned copy nearly so;
// an unrelated template scores far lower, either way round; an empty signature matches nothing.
#include "prefilter.h"

#include <gtest/gtest.h>

#include <vector>

#include "../tools/synthetic_images.h"

namespace vek {
namespace {

// `count` minutiae spread over the middle of the plate, placed by `seed`.
std::vector<Minutia> Scattered(uint32_t seed, int count) {
  std::vector<Minutia> out;
  for (int i = 0; i < count; ++i) {
    const uint32_t h = synthetic::Hash(seed * 1000u + static_cast<uint32_t>(i));
    Minutia m;
    m.x = static_cast<int16_t>(40 + h % 170);
    m.y = static_cast<int16_t>(40 + (h >> 8) % 220);
    m.direction = static_cast<uint8_t>(h >> 16);
    m.type = (h >> 24) & 1 ? MinutiaType::kBifurcation : MinutiaType::kEnding;
    m.reliability = 40;
    out.push_back(m);
  }
  return out;
}

Signature SignatureOf(const std::vector<Minutia>& minutiae) {
  return ComputeSignature(BuildEdgeTable(minutiae, kParameters));
}

TEST(Prefilter, SameShapesScoreHighUnrelatedLow) {
  const std::vector<Minutia> print = Scattered(1, 40);
  std::vector<Minutia> shifted = print, turned = print;
  for (Minutia& m : shifted) {
    m.x = static_cast<int16_t>(m.x - 17);
    m.y = static_cast<int16_t>(m.y + 11);
  }
  // A quarter turn about (128, 150): (x, y) -> (128 + 150 - y, 150 - 128 + x).
  for (Minutia& m : turned) {
    const int x = m.x, y = m.y;
    m.x = static_cast<int16_t>(278 - y);
    m.y = static_cast<int16_t>(22 + x);
    m.direction = static_cast<uint8_t>(m.direction + 64);
  }
  const Signature s = SignatureOf(print);
  const Signature unrelated = SignatureOf(Scattered(2, 40));
  EXPECT_EQ(PrefilterScore(s, s), 65536u);
  EXPECT_EQ(PrefilterScore(s, SignatureOf(shifted)), 65536u);
  const uint32_t turnedScore = PrefilterScore(s, SignatureOf(turned));
  const uint32_t unrelatedScore = PrefilterScore(s, unrelated);
  EXPECT_GT(turnedScore, 65536u * 9 / 10);
  EXPECT_LT(unrelatedScore, 65536u / 2);
  EXPECT_EQ(unrelatedScore, PrefilterScore(unrelated, s));
  EXPECT_EQ(PrefilterScore(Signature{}, Signature{}), 0u);
  EXPECT_EQ(PrefilterScore(s, Signature{}), 0u);
}

}  // namespace
}  // namespace vek
