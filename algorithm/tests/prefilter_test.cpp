// Prefilter signatures: a template's signature against itself, or against a shifted copy (edge
// shapes do not depend on where the finger lies), scores the maximum, and a turned copy nearly so;
// an unrelated template scores far lower, either way round; an empty signature matches nothing.
// Weighed by a gallery's shape rarity, each halving of a shape's share adds a step of weight, and a
// shared rare shape counts for more than a shared common one.
#include "prefilter.h"

#include <gtest/gtest.h>

#include <initializer_list>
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

Signature Bits(std::initializer_list<int> bits) {
  Signature s{};
  for (const int b : bits) s[static_cast<size_t>(b / 64)] |= uint64_t{1} << (b % 64);
  return s;
}

bool Has(const Signature& s, int b) { return (s[static_cast<size_t>(b / 64)] >> (b % 64)) & 1; }

TEST(ShapeRarity, HalvingShareAddsAWeightStep) {
  // 16 templates: shape 5 in all of them, 70 in 8, 300 in 4, 1000 in 2, 777 in none.
  ShapeCounter counter;
  for (int t = 0; t < 16; ++t) {
    std::vector<int> bits = {5};
    if (t < 8) bits.push_back(70);
    if (t < 4) bits.push_back(300);
    if (t < 2) bits.push_back(1000);
    Signature s{};
    for (const int b : bits) s[static_cast<size_t>(b / 64)] |= uint64_t{1} << (b % 64);
    counter.Add(s);  // through the bit-sliced counter, carries across several planes
  }
  const ShapeRarity r = counter.Rarity();
  // Share (count + 1) / 17: rarer[k] holds the shapes at most 1 / 2^(k + 1).
  struct Case {
    int bit;
    int steps;  // how many of rarer[0..2] hold it
  };
  for (const Case c : {Case{5, 0}, Case{70, 0}, Case{300, 1}, Case{1000, 2}, Case{777, 3}}) {
    int steps = 0;
    for (const Signature& level : r.rarer) steps += Has(level, c.bit) ? 1 : 0;
    EXPECT_EQ(steps, c.steps) << "shape " << c.bit;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(Has(r.rarer[k], c.bit), k < c.steps) << c.bit << " " << k;
  }
}

TEST(ShapeRarity, SharedRareShapesOutweighSharedCommonOnes) {
  // Shape 1 is in every template of the gallery, shape 900 in one of 16.
  ShapeCounter counter;
  for (int t = 0; t < 16; ++t) counter.Add(t == 0 ? Bits({1, 900}) : Bits({1, 2 + t}));
  const ShapeRarity rarity = counter.Rarity();
  const WeightedProbe probe = WeighProbe(Bits({1, 900}), rarity);
  const uint32_t sharesRare = WeightedPrefilterScore(probe, Bits({900, 400}), rarity);
  const uint32_t sharesCommon = WeightedPrefilterScore(probe, Bits({1, 400}), rarity);
  // Unweighted, both share one of three shapes.
  EXPECT_EQ(PrefilterScore(Bits({1, 900}), Bits({900, 400})), PrefilterScore(Bits({1, 900}), Bits({1, 400})));
  EXPECT_GT(sharesRare, sharesCommon);
  EXPECT_EQ(WeightedPrefilterScore(probe, Bits({1, 900}), rarity), 65536u) << "the probe itself";
  EXPECT_EQ(WeightedPrefilterScore(WeighProbe(Signature{}, rarity), Signature{}, rarity), 0u);
}

}  // namespace
}  // namespace vek
