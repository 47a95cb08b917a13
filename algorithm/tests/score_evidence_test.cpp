// The score's evidence on synthetic prints whose true motion is known: a turned and shifted copy
// pairs completely, with the turn measured exactly, no spread in the pairs' own turns and every pair
// where the pairing's motion puts it; so does a jittered or stretched copy (skin distorted between
// pressings); a copy turned by more than the plausible rotation scores like an impostor.
#include <gtest/gtest.h>

#include <vector>

#include "fixed_math.h"
#include "matcher.h"
#include "vek_algorithm.h"

namespace vek {
namespace {

FingerprintTemplate ScatteredPrint(int count, uint32_t seed) {
  FingerprintTemplate t;
  t.coarseMask.fill(0xFF);
  for (int k = 0; k < count; ++k) {
    seed = seed * 1664525u + 1013904223u;
    Minutia m;
    m.x = static_cast<int16_t>(60 + (seed >> 8) % 136);
    m.y = static_cast<int16_t>(70 + (seed >> 16) % 164);
    m.direction = static_cast<uint8_t>(seed >> 3);
    m.type = (seed >> 30) & 1 ? MinutiaType::kBifurcation : MinutiaType::kEnding;
    m.reliability = 40;
    t.minutiae.push_back(m);
  }
  return t;
}

// The print turned by `turn` direction steps about the plate's centre, shifted, each minutia moved
// by up to `jitter` px more and the whole stretched by `stretchPercent` about the centre.
FingerprintTemplate Moved(const FingerprintTemplate& t, uint8_t turn, int dx, int dy, int jitter,
                          int stretchPercent = 0) {
  FingerprintTemplate out = t;
  uint32_t seed = 99;
  for (Minutia& m : out.minutiae) {
    seed = seed * 1664525u + 1013904223u;
    const int jx = jitter ? static_cast<int>((seed >> 8) % (2 * jitter + 1)) - jitter : 0;
    const int jy = jitter ? static_cast<int>((seed >> 16) % (2 * jitter + 1)) - jitter : 0;
    const int vx = (m.x - 128) * (100 + stretchPercent) / 100,
              vy = (m.y - 152) * (100 + stretchPercent) / 100;
    m.x = static_cast<int16_t>(((CosQ14(turn) * vx - SinQ14(turn) * vy + 8192) >> 14) + 128 + dx + jx);
    m.y = static_cast<int16_t>(((SinQ14(turn) * vx + CosQ14(turn) * vy + 8192) >> 14) + 152 + dy + jy);
    m.direction = static_cast<uint8_t>(m.direction + turn);
  }
  return out;
}

struct Outcome {
  int score = 0;
  MatchDetails details;
  ScoreEvidence evidence{};
  std::vector<MinutiaPair> pairs;
};

Outcome Compare(const FingerprintTemplate& a, const FingerprintTemplate& b) {
  PreparedTemplate pa, pb;
  PrepareFeatures(a, true, pa, kParameters);
  PrepareFeatures(b, false, pb, kParameters);
  MatchScratch scratch;
  Outcome o;
  o.score = CompareTemplates(pa, pb, scratch, kParameters, &o.details, nullptr, &o.pairs);
  o.evidence = EvidenceOf(o.details, kParameters);
  return o;
}

TEST(ScoreEvidence, MeasuresTheMotionOfAKnownCopy) {
  const FingerprintTemplate print = ScatteredPrint(36, 5);
  struct Case {
    int turn, dx, dy;
  };
  for (const Case c : {Case{0, 0, 0}, Case{20, 7, -5}, Case{-30, -12, 9}}) {
    const Outcome o = Compare(print, Moved(print, static_cast<uint8_t>(c.turn), c.dx, c.dy, 0));
    EXPECT_EQ(o.details.paired, 36) << c.turn;
    // The copy keeps the minutiae's order: the reported pairs join each minutia to itself.
    ASSERT_EQ(o.pairs.size(), 36u) << c.turn;
    for (size_t k = 0; k < o.pairs.size(); ++k) {
      EXPECT_EQ(o.pairs[k].probe, k) << c.turn;
      EXPECT_EQ(o.pairs[k].candidate, k) << c.turn;
    }
    EXPECT_FLOAT_EQ(o.evidence[kTermRotation], (c.turn < 0 ? -c.turn : c.turn) / 64.0f) << c.turn;
    EXPECT_FLOAT_EQ(o.evidence[kTermRotationSpread], 0.0f) << c.turn;
    EXPECT_FLOAT_EQ(o.evidence[kTermConsistentShare], 1.0f) << c.turn;
    // A faithful copy clears the strictest false-match threshold by a wide margin.
    EXPECT_GE(o.score, VEK_THRESHOLD_FMR_0_01_PERCENT + 200) << c.turn;
  }
}

TEST(ScoreEvidence, DistortedCopiesKeepTheirPairsConsistent) {
  const FingerprintTemplate print = ScatteredPrint(36, 5);
  struct Case {
    const char* what;
    int jitter, stretchPercent;
  };
  // 6% stretch moves a minutia 100 px from the centre by 6 px: rigidly off, but within the tolerance
  // that grows with the distance.
  for (const Case c : {Case{"3 px of jitter", 3, 0}, Case{"6% stretch", 0, 6}, Case{"both", 2, 5}}) {
    const Outcome o = Compare(print, Moved(print, 20, 7, -5, c.jitter, c.stretchPercent));
    EXPECT_GE(o.details.paired, 30) << c.what;
    EXPECT_FLOAT_EQ(o.evidence[kTermConsistentShare], 1.0f) << c.what;
    EXPECT_GE(o.score, VEK_THRESHOLD_FMR_0_01_PERCENT) << c.what;
  }
}

TEST(ScoreEvidence, CopiesTurnedBeyondThePlausibleRotationScoreLikeImpostors) {
  const FingerprintTemplate print = ScatteredPrint(36, 5);
  const int beyond = kParameters.maxRootRotation + 8;
  for (const int turn : {beyond, -beyond}) {
    const Outcome o = Compare(print, Moved(print, static_cast<uint8_t>(turn), 0, 0, 0));
    EXPECT_LT(o.details.paired, 12) << turn << ": only chance pairs";
    EXPECT_LT(o.score, VEK_THRESHOLD_FMR_1_PERCENT) << turn;
  }
}

TEST(ScoreEvidence, UnpairedReliableMinutiaeLowerTheReliabilityWeightedShare) {
  const FingerprintTemplate print = ScatteredPrint(36, 5);
  // The copy lacks the probe's last 8 minutiae: they lie in the common area (the whole plate) unpaired.
  FingerprintTemplate copy = Moved(print, 20, 7, -5, 0);
  copy.minutiae.resize(28);
  struct Case {
    int unpairedReliability;
  };
  float plainShare = -1.0f;
  for (const Case c : {Case{5}, Case{40}, Case{60}}) {
    FingerprintTemplate probe = print;
    for (size_t k = 28; k < probe.minutiae.size(); ++k)
      probe.minutiae[k].reliability = static_cast<uint8_t>(c.unpairedReliability);
    const Outcome o = Compare(probe, copy);
    ASSERT_EQ(o.details.paired, 28) << c.unpairedReliability;
    // Paired reliability over the common area's, in each print: 28 x 40 over 28 x 40 + 8 x r, and 1.
    const float expected = 28.0f * 40 / (28.0f * 40 + 8.0f * c.unpairedReliability);
    EXPECT_NEAR(o.evidence[kTermReliableFraction], expected, 1e-5f) << c.unpairedReliability;
    // The unweighted share does not see the difference.
    if (plainShare < 0) plainShare = o.evidence[kTermFraction];
    EXPECT_FLOAT_EQ(o.evidence[kTermFraction], plainShare) << c.unpairedReliability;
  }
}

}  // namespace
}  // namespace vek
